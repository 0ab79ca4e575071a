#include "host/terminal/PaneHistory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace orvix {
namespace {

// A screen whose panes scroll as the monitor's do: a line is written on a
// pane's last row, handed to the observer, and the pane moves up a row.
// Before each scroll the screen is kept, so that a view n lines back can be
// checked against what the pane really showed then.
class PaneScreen {
public:
    explicit PaneScreen(unsigned rows) : rows_(rows)
    {
        screen_.rows = rows;
        screen_.cols = 80;
        screen_.cursorRow = rows - 1;
        screen_.cells.assign(std::size_t(rows) * 80 * 2, 0);
        for (std::size_t i = 0; i < screen_.cells.size(); i += 2) {
            screen_.cells[i] = ' ';
            screen_.cells[i + 1] = 0x07;
        }
        // Something outside the panes that must stay put: the status row.
        Put(0, 0, "Act", 0x20);
    }

    // Writes line `number` on the pane's last row in its own colour and
    // ends it, as the dispatcher does.
    void Line(Pane pane, unsigned number, ScrollObserver& observer)
    {
        const PaneWindow w = *WindowOf(pane, rows_);
        char text[48];
        std::snprintf(text, sizeof text, "%s line %u", std::string(PaneName(pane)).c_str(), number);
        const unsigned bottom = w.top + w.rows - 1;
        Put(bottom, w.left, text, uint8_t(0x10 + number % 0x60));
        before_[unsigned(pane)].push_back(screen_);
        ScrolledRow row;
        row.top = uint8_t(w.top);
        row.left = uint8_t(w.left);
        row.bottom = uint8_t(bottom);
        row.right = uint8_t(w.left + w.cols - 1);
        row.screenRows = uint8_t(rows_);
        row.width = uint8_t(w.cols);
        row.cells = std::span<const uint8_t>(screen_.cells).subspan(Offset(bottom, w.left));
        observer.RowScrolled(row);
        for (unsigned r = w.top; r < bottom; ++r)
            std::copy_n(screen_.cells.begin() + long(Offset(r + 1, w.left)), w.cols * 2,
                        screen_.cells.begin() + long(Offset(r, w.left)));
        for (unsigned c = 0; c < w.cols; ++c) {
            screen_.cells[Offset(bottom, w.left + c)] = ' ';
            screen_.cells[Offset(bottom, w.left + c) + 1] = 0x07;
        }
    }

    const ScreenSnapshot& screen() const { return screen_; }
    // The screen just before the pane's line `index` (0-based) scrolled.
    const ScreenSnapshot& Before(Pane pane, std::size_t index) const { return before_[unsigned(pane)][index]; }

private:
    std::size_t Offset(unsigned row, unsigned col) const { return (std::size_t(row) * 80 + col) * 2; }
    void Put(unsigned row, unsigned col, const char* text, uint8_t attribute)
    {
        for (; *text; ++text, ++col) {
            screen_.cells[Offset(row, col)] = uint8_t(*text);
            screen_.cells[Offset(row, col) + 1] = attribute;
        }
    }

    unsigned rows_;
    ScreenSnapshot screen_;
    std::vector<ScreenSnapshot> before_[4];
};

// The cells of a pane's window, with their attributes.
std::vector<uint8_t> PaneCells(const ScreenSnapshot& s, Pane pane)
{
    const PaneWindow w = *WindowOf(pane, s.rows);
    std::vector<uint8_t> cells;
    for (unsigned r = w.top; r < w.top + w.rows; ++r)
        for (unsigned c = w.left; c < w.left + w.cols; ++c) {
            cells.push_back(s.Char(r, c));
            cells.push_back(s.Attr(r, c));
        }
    return cells;
}

struct Counter : ScrollObserver {
    unsigned rows = 0;
    void RowScrolled(const ScrolledRow&) override { ++rows; }
};

constexpr Pane kPanes[] = {Pane::Note, Pane::Control, Pane::System, Pane::Sysex};

TEST(PaneHistory, WindowsAreThePanesPaneOfKnows)
{
    for (unsigned rows : {25u, 43u, 50u})
        for (Pane pane : kPanes) {
            const PaneWindow w = *WindowOf(pane, rows);
            ScrolledRow row;
            row.top = uint8_t(w.top);
            row.left = uint8_t(w.left);
            row.bottom = uint8_t(w.top + w.rows - 1);
            row.right = uint8_t(w.left + w.cols - 1);
            row.screenRows = uint8_t(rows);
            EXPECT_EQ(PaneOf(row), pane) << rows << " rows, " << PaneName(pane);
            EXPECT_LE(w.rows, PaneHistory::kPaneRowsMost);
            EXPECT_LE(w.cols, PaneHistory::kRowCells);
        }
    EXPECT_FALSE(WindowOf(Pane::Note, 3));
}

// Each pane, any number of lines back, shows what it showed that many of
// its own lines earlier, in its colours; a pane stops at its oldest row
// kept; the rest of the screen stands; every row reaches the next observer.
TEST(PaneHistory, ViewsBackAreWhatEachPaneShowedThen)
{
    struct Case {
        unsigned screenRows, keep;
        unsigned lines[4]; // per pane
    };
    const Case cases[] = {
        {25, 100, {60, 5, 0, 30}},   // kept whole; a pane that has not filled; one never used
        {25, 20, {200, 13, 12, 11}}, // the ring has turned; lower panes of 13 rows
        {50, 7, {90, 40, 24, 25}},   // taller panes; a small history
        {43, 1, {30, 30, 30, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screenRows << " rows, --history " << c.keep);
        PaneHistory history(c.keep);
        Counter next;
        history.SetNext(&next);
        PaneScreen screen(c.screenRows);
        unsigned total = 0;
        // Lines of the panes interleaved, as a stream gives them.
        for (unsigned i = 0; i < 200; ++i)
            for (unsigned p = 0; p < 4; ++p)
                if (i < c.lines[p]) {
                    screen.Line(kPanes[p], i, history);
                    ++total;
                }
        EXPECT_EQ(next.rows, total);

        EXPECT_FALSE(history.TakeFrozen());
        history.CaptureIfAsked(screen.screen()); // not asked: nothing copied
        EXPECT_FALSE(history.TakeFrozen());
        history.AskFreeze();
        history.CaptureIfAsked(screen.screen());
        EXPECT_TRUE(history.TakeFrozen());
        EXPECT_FALSE(history.TakeFrozen());
        // Rows that come after the freeze do not move the frozen view.
        const ScreenSnapshot frozen = screen.screen();
        screen.Line(Pane::Note, 999, history);

        unsigned deepest = 0;
        for (unsigned p = 0; p < 4; ++p) {
            const unsigned above = WindowOf(kPanes[p], c.screenRows)->rows - 1;
            deepest = std::max(deepest, c.lines[p] > above ? std::min(c.lines[p] - above, c.keep) : 0u);
        }
        EXPECT_EQ(history.Deepest(), deepest);
        EXPECT_EQ(history.PageRows(), WindowOf(Pane::Note, c.screenRows)->rows);

        ScreenSnapshot view;
        for (unsigned back : {0u, 1u, 2u, 5u, 19u, 20u, 21u, 150u, deepest, deepest + 10}) {
            history.Compose(back, view);
            SCOPED_TRACE(testing::Message() << back << " lines back");
            ASSERT_EQ(view.rows, c.screenRows);
            EXPECT_EQ(view.cursorRow, view.rows); // hidden
            EXPECT_EQ(view.Char(0, 0), 'A');
            EXPECT_EQ(view.Attr(0, 0), 0x20);
            for (unsigned p = 0; p < 4; ++p) {
                const unsigned above = WindowOf(kPanes[p], c.screenRows)->rows - 1;
                const unsigned most = c.lines[p] > above ? std::min(c.lines[p] - above, c.keep) : 0u;
                const unsigned n = std::min(back, most);
                SCOPED_TRACE(PaneName(kPanes[p]));
                if (n == 0)
                    EXPECT_EQ(PaneCells(view, kPanes[p]), PaneCells(frozen, kPanes[p]));
                else
                    EXPECT_EQ(PaneCells(view, kPanes[p]), PaneCells(screen.Before(kPanes[p], c.lines[p] - n), kPanes[p]));
            }
        }
    }
}

} // namespace
} // namespace orvix
