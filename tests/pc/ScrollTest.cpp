// Window scrolls of the video BIOS against a plain scroll that moves every
// row: the same cells through every way of reading them, the same rows seen
// by the scroll observer, whatever the windows, counts, attributes and the
// reads and writes between.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pc/Machine.h"

namespace orvix {
namespace {

struct Window {
    unsigned top, left, bottom, right;
};

// The reference: one video segment, rows moved one by one.
struct PlainScreen {
    std::vector<uint8_t> cells = std::vector<uint8_t>(0x8000);
    unsigned cols = 80, rows = 25;

    uint8_t* At(unsigned row, unsigned col) { return cells.data() + (row * cols + col) * 2; }
    void Scroll(Window w, unsigned lines, bool up, uint8_t attr)
    {
        w.bottom = std::min(w.bottom, rows - 1);
        w.right = std::min(w.right, cols - 1);
        if (w.top > w.bottom || w.left > w.right)
            return;
        const unsigned height = w.bottom - w.top + 1, width = (w.right - w.left + 1) * 2;
        if (lines == 0 || lines > height)
            lines = height;
        const unsigned kept = height - lines;
        if (up) {
            for (unsigned i = 0; i < kept; ++i)
                std::memmove(At(w.top + i, w.left), At(w.top + i + lines, w.left), width);
        } else {
            for (unsigned i = height; i-- > lines;)
                std::memmove(At(w.top + i, w.left), At(w.top + i - lines, w.left), width);
        }
        for (unsigned i = up ? kept : 0, end = up ? height : lines; i < end; ++i) {
            for (unsigned c = 0; c < width; c += 2) {
                At(w.top + i, w.left)[c] = ' ';
                At(w.top + i, w.left)[c + 1] = attr;
            }
        }
    }
};

struct RowChecker final : ScrollObserver {
    const PlainScreen* plain = nullptr;
    unsigned seen = 0, wrong = 0;
    void RowScrolled(const ScrolledRow& row) override
    {
        ++seen;
        const uint8_t* expected = plain->cells.data() + (row.bottom * plain->cols + row.left) * 2;
        if (row.cells.size() < 2u * row.width || !std::equal(expected, expected + 2 * row.width, row.cells.begin()))
            ++wrong;
    }
};

Registers Call(Machine& machine, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0)
{
    Registers regs;
    regs.ax = ax;
    regs.bx = bx;
    regs.cx = cx;
    regs.dx = dx;
    machine.VideoBios(regs);
    return regs;
}

enum class Windows { Panes, Random, Many };

struct Case {
    const char* name;
    DisplayKind display;
    bool font8x8; // 50 rows on a VGA
    bool fortyColumns;
    Windows windows;
    unsigned seed;
    // Two attributes only, and line ends blanked mostly in a pane's bottom
    // row: the blanks of a row a line feed has just blanked, as the panes
    // make them, between writes into that row and others.
    bool lineEnds = false;
};

TEST(Scroll, MatchesAPlainScrollThroughEveryRead)
{
    const Case cases[] = {
        {"four panes, 50 rows", DisplayKind::Vga, true, false, Windows::Panes, 1},
        {"four panes, monochrome", DisplayKind::Mda, false, false, Windows::Panes, 2},
        {"random windows", DisplayKind::Vga, true, false, Windows::Random, 3},
        {"more windows than are kept turned", DisplayKind::Cga, false, false, Windows::Many, 4},
        {"random windows, monochrome", DisplayKind::Hercules, false, false, Windows::Random, 5},
        {"random windows, 40 columns", DisplayKind::Ega, false, true, Windows::Random, 6},
        {"line ends of panes", DisplayKind::Vga, true, false, Windows::Panes, 7, true},
        {"line ends of random windows", DisplayKind::Cga, false, false, Windows::Random, 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MachineConfig config;
        config.card = CardKind::None;
        config.display = DisplayProfile::For(c.display);
        Machine machine(config);
        if (c.fortyColumns)
            Call(machine, 0x0001);
        if (c.font8x8)
            Call(machine, 0x1112);
        const uint16_t segment = machine.video().segment();
        PlainScreen plain;
        plain.cols = machine.video().columns();
        plain.rows = machine.video().rows();
        const auto boot = machine.memory().VideoSegment(segment);
        std::copy(boot.begin(), boot.end(), plain.cells.begin());
        RowChecker checker;
        checker.plain = &plain;
        machine.video().SetScrollObserver(&checker);

        std::mt19937 random(c.seed);
        auto below = [&](unsigned n) { return unsigned(random() % n); };
        const unsigned rows = plain.rows, cols = plain.cols, half = rows / 2;
        const Window panes[] = {
            {1, 0, half - 1, 38}, {1, 39, half - 1, cols - 1}, {half, 0, rows - 1, 38}, {half, 39, rows - 1, cols - 1}};
        std::vector<Window> many;
        for (unsigned i = 0; i < 6; ++i)
            many.push_back({i * 4, i * 6, i * 4 + 3, i * 6 + 9});
        auto pick = [&]() -> Window {
            switch (c.windows) {
            case Windows::Panes: return panes[below(4)];
            case Windows::Many: return many[below(unsigned(many.size()))];
            case Windows::Random: break;
            }
            if (below(3) == 0)
                return panes[below(4)];
            const unsigned top = below(rows), left = below(cols);
            // Now and then past the screen's edges: the BIOS clips them.
            return {top, left, top + below(rows - top + 3), left + below(cols - left + 3)};
        };

        // The window scrolled last, where line ends are blanked and runs
        // written (the lineEnds cases, half of the time).
        Window scrolled = panes[0];
        auto near = [&]() { return c.lineEnds && below(2) == 0 ? scrolled : pick(); };
        for (int op = 0; op < 20000; ++op) {
            SCOPED_TRACE(op);
            const unsigned kind = below(100);
            if (kind < 45) {
                // A line scroll of a window, as the panes do, or any count.
                const Window w = near();
                scrolled = w;
                const unsigned lines = below(4) == 0 ? below(w.bottom - w.top + 3) : 1;
                const bool up = below(6) != 0;
                const uint8_t attr = c.lineEnds ? (below(2) == 0 ? 0x07 : 0x1F) : uint8_t(random());
                Call(machine, uint16_t((up ? 0x0600 : 0x0700) | lines), uint16_t(attr << 8),
                     uint16_t(w.top << 8 | w.left), uint16_t(w.bottom << 8 | w.right));
                plain.Scroll(w, lines, up, attr);
            } else if (kind < 55) {
                // A line's end blanked: a one-row window inside a pane.
                const Window p = near();
                const bool bottom = c.lineEnds && below(2) == 0;
                const unsigned row = std::min(bottom ? p.bottom : p.top + below(p.bottom - p.top + 1), rows - 1);
                const unsigned from =
                    std::min(p.left + (bottom && below(2) == 0 ? 0 : below(p.right - p.left + 1)), cols - 1);
                const Window w{row, from, row, p.right};
                const uint8_t attr = c.lineEnds ? (below(2) == 0 ? 0x07 : 0x1F) : uint8_t(random());
                Call(machine, 0x0600, uint16_t(attr << 8), uint16_t(w.top << 8 | w.left),
                     uint16_t(w.bottom << 8 | w.right));
                plain.Scroll(w, 0, true, attr);
            } else if (kind < 75) {
                // A run of cells, within a row or across windows and rows.
                char text[200];
                const unsigned count = 1 + below(below(5) == 0 ? 200 : 40);
                for (unsigned i = 0; i < count; ++i)
                    text[i] = char('A' + below(26));
                uint16_t at = uint16_t(2 * below(rows * cols));
                if (c.lineEnds && below(2) == 0) { // into a pane's bottom row
                    const Window p = near();
                    at = uint16_t(2 * (std::min(p.bottom, rows - 1) * cols + std::min(p.left + below(4), cols - 1)));
                }
                const uint8_t attr = c.lineEnds ? (below(2) == 0 ? 0x07 : 0x1F) : uint8_t(random());
                const bool charsOnly = below(3) == 0;
                machine.WriteCells(segment, at, text, count, attr, charsOnly);
                for (unsigned i = 0; i < count && at + 2 * i + 1 < plain.cells.size(); ++i) {
                    plain.cells[at + 2 * i] = uint8_t(text[i]);
                    if (!charsOnly)
                        plain.cells[at + 2 * i + 1] = attr;
                }
            } else if (kind < 85) {
                uint16_t at = uint16_t(below(rows * cols * 2));
                if (c.lineEnds && below(2) == 0) // into the bottom row scrolled last
                    at = uint16_t(2 * (std::min(scrolled.bottom, rows - 1) * cols + std::min(scrolled.left, cols - 1)));
                const uint8_t value = uint8_t(random());
                machine.WriteMemory(segment, at, value);
                plain.cells[at] = value;
            } else if (kind < 93) {
                const uint16_t at = uint16_t(below(rows * cols * 2));
                ASSERT_EQ(machine.ReadMemory(segment, at), plain.cells[at]);
            } else if (kind < 97) {
                // The cell under the cursor, and a character written at it.
                const unsigned row = below(rows), col = below(cols);
                Call(machine, 0x0200, 0, 0, uint16_t(row << 8 | col));
                const Registers cell = Call(machine, 0x0800);
                ASSERT_EQ(cell.al(), *plain.At(row, col));
                ASSERT_EQ(cell.ah(), plain.At(row, col)[1]);
                if (row + 1 < rows || col + 1 < cols) { // no teletype scroll of the screen
                    Call(machine, 0x0E00 | 'q');
                    *plain.At(row, col) = 'q';
                }
            } else if (kind < 99) {
                // Every byte as the program reads it, windows left turned.
                for (unsigned at = 0; at < rows * cols * 2; ++at)
                    ASSERT_EQ(machine.ReadMemory(segment, uint16_t(at)), plain.cells[at]) << "byte " << at;
            } else {
                // A snapshot's span: the windows put in order.
                const auto video = machine.memory().VideoSegment(segment);
                ASSERT_TRUE(std::equal(video.begin(), video.end(), plain.cells.begin()));
            }
        }
        const auto video = machine.memory().VideoSegment(segment);
        EXPECT_TRUE(std::equal(video.begin(), video.end(), plain.cells.begin()));
        EXPECT_GT(checker.seen, 1000u);
        EXPECT_EQ(checker.wrong, 0u);
        machine.video().SetScrollObserver(nullptr);
    }
}

} // namespace
} // namespace orvix
