/*
 * Checks which cells must be sent again when one screen snapshot follows another. Blank builds a
 * screen, Put alters a copy of it, and ChangedRuns compares the two within the given rows and
 * columns. Its result is a list of runs, each a row, a first column and a length.
 */
#include "host/terminal/Diff.h"

#include <gtest/gtest.h>

namespace orvix {
namespace {

ScreenSnapshot Blank(unsigned rows, unsigned cols)
{
    ScreenSnapshot s;
    s.rows = rows;
    s.cols = cols;
    s.cells.assign(std::size_t(rows) * cols * 2, 0);
    for (std::size_t i = 0; i < s.cells.size(); i += 2) {
        s.cells[i] = ' ';
        s.cells[i + 1] = 0x07;
    }
    return s;
}

// Cells are character and attribute pairs in row order: row 3, column 79 of 80 starts at byte 638.
// The position must lie on the screen, as nothing checks it.
void Put(ScreenSnapshot& s, unsigned row, unsigned col, uint8_t ch, uint8_t attr)
{
    s.cells[(row * s.cols + col) * 2] = ch;
    s.cells[(row * s.cols + col) * 2 + 1] = attr;
}

TEST(TerminalDiff, NothingChangedSendsNothing)
{
    const ScreenSnapshot a = Blank(25, 80);
    // The stale run shows that ChangedRuns replaces what the list held and does not append to it.
    std::vector<CellRun> runs{{1, 1, 1}};
    ChangedRuns(&a, a, 25, 80, runs);
    EXPECT_TRUE(runs.empty());
}

TEST(TerminalDiff, ChangedCellsBecomeRunsOnTheirRows)
{
    const ScreenSnapshot before = Blank(25, 80);
    ScreenSnapshot after = before;
    Put(after, 0, 49, 'M', 0x07);
    Put(after, 0, 50, 'i', 0x07);
    Put(after, 0, 52, 'd', 0x07);
    Put(after, 3, 79, ' ', 0x60); // only the attribute changed
    Put(after, 24, 0, 'x', 0x07);
    std::vector<CellRun> runs;
    ChangedRuns(&before, after, 25, 80, runs);
    // Column 51 did not change, so it splits row 0 into two runs instead of being sent along.
    EXPECT_EQ(runs, (std::vector<CellRun>{{0, 49, 2}, {0, 52, 1}, {3, 79, 1}, {24, 0, 1}}));
}

TEST(TerminalDiff, OnlyThePartTheTerminalShowsCounts)
{
    const ScreenSnapshot before = Blank(50, 80);
    ScreenSnapshot after = before;
    Put(after, 10, 70, 'x', 0x07); // right of a 60-column terminal
    Put(after, 40, 5, 'y', 0x07);  // below a 30-row one
    Put(after, 10, 59, 'z', 0x07);
    std::vector<CellRun> runs;
    ChangedRuns(&before, after, 29, 60, runs);
    EXPECT_EQ(runs, (std::vector<CellRun>{{10, 59, 1}}));
}

TEST(TerminalDiff, NoEarlierFrameOrOtherSizeRepaintsAll)
{
    const ScreenSnapshot small = Blank(25, 80);
    const ScreenSnapshot large = Blank(50, 80);
    std::vector<CellRun> runs;
    ChangedRuns(nullptr, small, 25, 80, runs);
    EXPECT_EQ(runs.size(), 25u);
    EXPECT_EQ(runs.front(), (CellRun{0, 0, 80}));
    ChangedRuns(&small, large, 50, 80, runs);
    EXPECT_EQ(runs.size(), 50u);
}

} // namespace
} // namespace orvix
