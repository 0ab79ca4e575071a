/*
 * Checks the text that leaves the last screen in the terminal's normal scrollback. The writer goes
 * to the bottom line, then starts each row with a line break so that the terminal scrolls up.
 * Colours are reset before each break, and a style is written only where the attribute changes.
 */
#include "host/terminal/Final.h"

#include <gtest/gtest.h>

namespace orvix {
namespace {

// Readable stand-ins for the terminal's sequences.
FinalScreenWriter Writer()
{
    FinalScreenWriter w;
    w.reset = "<0>";
    // The attribute is promoted to int and so appears as a decimal number: 1Fh shows as <31>.
    w.style = [](uint8_t a) { return "<" + std::to_string(a) + ">"; };
    w.moveTo = [](unsigned r, unsigned c) { return "@" + std::to_string(r) + "," + std::to_string(c); };
    w.glyph = [](std::string& out, uint8_t code) { out += char(code); };
    return w;
}

ScreenSnapshot Screen(unsigned rows, unsigned cols, const char* text)
{
    ScreenSnapshot s;
    s.rows = rows;
    s.cols = cols;
    for (unsigned i = 0; i < rows * cols; ++i) {
        s.cells.push_back(uint8_t(text[i]));
        s.cells.push_back(0x07);
    }
    return s;
}

TEST(TerminalFinal, ScreenEndsOnTheLastLineWithTheCursorWhereTheProgramLeftIt)
{
    ScreenSnapshot s = Screen(3, 4, "abcdefgh    ");
    s.cells[1] = 0x1F; // 'a' in white on blue
    s.cursorRow = 2;
    s.cursorCol = 0;
    EXPECT_EQ(FinalScreenText(s, 5, 10, Writer()),
              "<0>@4,0"
              "\r\n<0><31>a<0><7>bcd<0>"
              "\r\n<0><7>efgh<0>"
              "\r\n<0><7>    <0>"
              "@4,0");
}

TEST(TerminalFinal, NarrowTerminalCutsRowsAndTallScreenLosesItsTop)
{
    ScreenSnapshot s = Screen(3, 4, "abcdefghijkl");
    s.cursorRow = 0; // scrolled off the 2-line terminal: no cursor move
    s.cursorCol = 3;
    EXPECT_EQ(FinalScreenText(s, 2, 2, Writer()),
              "<0>@1,0\r\n<0><7>ab<0>\r\n<0><7>ef<0>\r\n<0><7>ij<0>");
    s.cursorRow = 2;
    EXPECT_EQ(FinalScreenText(s, 2, 2, Writer()),
              "<0>@1,0\r\n<0><7>ab<0>\r\n<0><7>ef<0>\r\n<0><7>ij<0>@1,1");
}

} // namespace
} // namespace orvix
