#include "host/terminal/View.h"

#include <gtest/gtest.h>

namespace orvix {
namespace {

struct ViewCase {
    unsigned screenRows, screenCols, termRows, termCols;
    unsigned rows, cols;
    bool enough, spareRow;
    unsigned neededRows;
};

TEST(TerminalView, ScreenOnTerminalsOfEachSize)
{
    const ViewCase cases[] = {
        // 25 rows: whole with a row to spare, whole, all but the bottom row
        {25, 80, 26, 80, 25, 80, true, true, 24},
        {25, 80, 25, 80, 25, 80, true, false, 24},
        {25, 80, 24, 80, 24, 80, true, false, 24},
        {25, 80, 24, 132, 24, 80, true, false, 24},
        // below 80x24: the part that fits above the notice
        {25, 80, 23, 80, 22, 80, false, false, 24},
        {25, 80, 24, 79, 23, 79, false, false, 24},
        {25, 80, 30, 60, 25, 60, false, false, 24},
        {25, 80, 1, 80, 0, 80, false, false, 24},
        {25, 80, 0, 0, 0, 0, false, false, 24},
        // taller screens need their full height, as chosen by hand
        {50, 80, 51, 80, 50, 80, true, true, 50},
        {50, 80, 50, 80, 50, 80, true, false, 50},
        {50, 80, 49, 80, 48, 80, false, false, 50},
        {50, 80, 30, 60, 28, 60, false, false, 50}, // a notice of two lines
        {43, 80, 42, 80, 41, 80, false, false, 43},
        // a 40-column screen one row short
        {25, 40, 24, 80, 24, 40, true, false, 24},
    };
    for (const ViewCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screenCols << 'x' << c.screenRows << " on " << c.termCols << 'x'
                                        << c.termRows);
        const ScreenView view = ViewOf(c.screenRows, c.screenCols, c.termRows, c.termCols);
        EXPECT_EQ(view.rows, c.rows);
        EXPECT_EQ(view.cols, c.cols);
        EXPECT_EQ(view.enough, c.enough);
        EXPECT_EQ(view.spareRow, c.spareRow);
        EXPECT_EQ(view.neededRows, c.neededRows);
        EXPECT_EQ(view.neededCols, c.screenCols);
    }
}

TEST(TerminalView, TheNoticeIsWrappedToTheTerminalsWidth)
{
    const ScreenView at80 = ViewOf(25, 80, 23, 80);
    EXPECT_EQ(at80.notice,
              std::vector<std::string>{" The screen needs a terminal of 80x24 or larger; this one is 80x23. "});
    const ScreenView at60 = ViewOf(25, 80, 20, 60);
    EXPECT_EQ(at60.notice, (std::vector<std::string>{" The screen needs a terminal of 80x24 or larger; this one ",
                                                     " is 60x20. "}));
    EXPECT_EQ(at60.rows, 18u);
    const ScreenView narrow = ViewOf(25, 80, 3, 20);
    ASSERT_EQ(narrow.notice.size(), 3u); // as many lines as there are rows
    for (const std::string& line : narrow.notice)
        EXPECT_LE(line.size(), 20u) << line;
    EXPECT_EQ(narrow.rows, 0u);
    EXPECT_TRUE(ViewOf(25, 80, 24, 80).notice.empty());
}

} // namespace
} // namespace orvix
