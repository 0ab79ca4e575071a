/*
 * Checks the text console by what it leaves in the simulated machine: characters and attributes in
 * video memory, the cursor, the bell count, the keyboard and the exit code of a run. Fixture tests
 * begin with a started console, while the plain tests build their own machine because they need
 * another display, two consoles side by side or a program run. Several window tests first fill a
 * corner with dots in attribute 1Eh, so a stray write shows up as a missing dot. Console positions
 * are 1-based and relative to the window, whereas memory offsets and the BIOS cursor are 0-based
 * and count from the screen's corner.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "screen/Console.h"
#include "ScreenFixture.h"

namespace orvix {
namespace {

using test::Attr;
using test::Chars;
using test::ScreenConfig;

// Fills the top-left 10 x 6 cells with '.' in attribute 1Eh, so that a test
// sees which cells the console touched.
void Dots(Machine& machine)
{
    for (unsigned row = 1; row <= 6; ++row)
        for (unsigned col = 1; col <= 10; ++col) {
            // Each cell takes two bytes, the character and then its attribute, with 80 cells to a
            // row: row 2, column 3 is (80 + 2) * 2 = 164, and its attribute is at 165.
            const uint16_t offset = uint16_t(((row - 1) * 80 + col - 1) * 2);
            machine.WriteMemory(0xB800, offset, '.');
            machine.WriteMemory(0xB800, uint16_t(offset + 1), 0x1E);
        }
}

// Reads back the same 10 x 6 cells that Dots fills, one string per row, so that a whole picture is
// compared at once.
std::vector<std::string> Corner(Machine& machine)
{
    std::vector<std::string> rows;
    for (unsigned row = 1; row <= 6; ++row)
        rows.push_back(Chars(machine, row, 1, 10));
    return rows;
}

// Members are built in the order they are declared, so the machine must stay above the console
// that is constructed from it.
struct ConsoleTest : ::testing::Test {
    Machine machine{ScreenConfig()};
    Console console{machine};
    void SetUp() override { console.Start(); }
};

TEST_F(ConsoleTest, WrapsAtTheWindowEdgeAndScrollsOnlyTheWindow)
{
    Dots(machine);
    // Left, top, right, bottom: columns 3 to 6 and rows 2 to 4 make 4 x 3 = 12 cells, which the
    // twelve letters fill exactly. ABCD is the row that scrolls out.
    console.SetWindow(3, 2, 6, 4);
    console.currentAttr = 0x4F;
    console.WriteText("ABCDEFGHIJKL");
    // The L in the last cell of the last row scrolled the window at once.
    EXPECT_EQ(console.WhereX(), 1);
    EXPECT_EQ(console.WhereY(), 3);
    console.WriteText("MN");
    const std::vector<std::string> expected{
        "..........",
        "..EFGH....",
        "..IJKL....",
        "..MN  ....",
        "..........",
        "..........",
    };
    EXPECT_EQ(Corner(machine), expected);
    // MN covers only columns 3 and 4 of this row, so the attribute at column 5 can only come from
    // the blanking done by the scroll.
    EXPECT_EQ(Attr(machine, 4, 5), 0x4F) << "freed row blanked in currentAttr";
    EXPECT_EQ(Attr(machine, 4, 2), 0x1E) << "cells beside the window untouched";
    EXPECT_EQ(Attr(machine, 5, 3), 0x1E) << "cells below the window untouched";
    // Window column 3, row 3 is screen column 3 + 3 - 1 = 5, row 2 + 3 - 1 = 4, hence 4 and 3 in
    // the BIOS cursor's 0-based count.
    EXPECT_EQ(console.WhereX(), 3);
    EXPECT_EQ(console.WhereY(), 3);
    // The BIOS cursor follows the console (0-based screen position).
    EXPECT_EQ(machine.video().cursorColumn(), 4u);
    EXPECT_EQ(machine.video().cursorRow(), 3u);
}

TEST_F(ConsoleTest, ControlCodesActAtTheCursor)
{
    Dots(machine);
    console.SetWindow(3, 2, 8, 5);
    const uint64_t bells = machine.bells();
    // BS stops at the window's left edge; BEL takes no cell; CR goes to the
    // left edge; LF keeps the column.
    console.WriteText("\b\bAB\x07" "C\rX\nY");
    EXPECT_EQ(machine.bells(), bells + 1);
    // Ends the row as CR and LF together would: from column 2 after the Y to column 1 of window
    // row 3. There the BS steps back onto the Z and W replaces it.
    console.WriteLineEnd();
    console.WriteText("Z\bW");
    const std::vector<std::string> expected{
        "..........",
        "..XBC.....",
        "...Y......",
        "..W.......",
        "..........",
        "..........",
    };
    EXPECT_EQ(Corner(machine), expected);
    EXPECT_EQ(console.WhereX(), 2);
    EXPECT_EQ(console.WhereY(), 3);
    // Reads character bytes only; a BEL stored as a cell would leave code 07h in one of them.
    for (unsigned row = 1; row <= 6; ++row)
        for (unsigned col = 1; col <= 10; ++col)
            EXPECT_NE(machine.ReadMemory(0xB800, uint16_t(((row - 1) * 80 + col - 1) * 2)), 0x07);
}

TEST_F(ConsoleTest, LongTextsStoreEveryCodeButTheFourControls)
{
    // Codes just below and above the controls, NUL and high bytes are
    // stored as they are, wherever they fall in a long text.
    console.SetWindow(1, 1, 40, 5);
    const uint64_t bells = machine.bells();
    // The length is given because the text contains a NUL, at which a plain C string would end.
    // The split before 0123 keeps those digits out of the octal escape \0.
    const std::string text("abcdefghij\x01\x0C\x0E\x1F\xB3\xFFklmnopqr\astuvwxyz\0" "0123\rAB", 41);
    console.WriteText(text);
    EXPECT_EQ(machine.bells(), bells + 1);
    // Of the 41 codes, BEL and CR take no cell and the final AB overwrites the first two letters,
    // which leaves 37 cells and then an untouched blank.
    EXPECT_EQ(Chars(machine, 1, 1, 38),
              std::string("ABcdefghij\x01\x0C\x0E\x1F\xB3\xFFklmnopqrstuvwxyz\0" "0123", 37) + " ");
    EXPECT_EQ(console.WhereX(), 3);

    // Plain runs longer than the window wrap at its edge, row after row.
    console.SetWindow(3, 2, 22, 5);
    // The window is 20 columns wide, so 50 characters make rows of 20, 20 and 10, and the cursor
    // ends in column 11 of row 3.
    console.WriteText("ABCDEFGHIJKLMNOPQRSTabcdefghijklmnopqrst0123456789");
    EXPECT_EQ(Chars(machine, 2, 1, 24), "  ABCDEFGHIJKLMNOPQRST  ");
    EXPECT_EQ(Chars(machine, 3, 3, 20), "abcdefghijklmnopqrst");
    EXPECT_EQ(Chars(machine, 4, 3, 20), "0123456789          ");
    EXPECT_EQ(console.WhereX(), 11);
    EXPECT_EQ(console.WhereY(), 3);
}

TEST_F(ConsoleTest, LineFeedOnTheLastRowScrollsTheWindowInCurrentAttr)
{
    Dots(machine);
    console.SetWindow(2, 2, 5, 3);
    console.WriteText("ab");
    console.WriteLineEnd();
    console.WriteText("cd");
    // Changing the colour just before the line end that scrolls tells the two rows apart: the
    // freed one is blanked in 27h, the moved one still has 07h.
    console.SetBackground(2);
    console.WriteLineEnd();
    EXPECT_EQ(Chars(machine, 2, 1, 6), ".cd...");
    EXPECT_EQ(Chars(machine, 3, 1, 6), ".    .");
    EXPECT_EQ(Attr(machine, 3, 2), 0x27);
    EXPECT_EQ(Attr(machine, 2, 2), 0x07) << "moved row keeps its attributes";
    EXPECT_EQ(Chars(machine, 1, 1, 6), "......");
    EXPECT_EQ(Chars(machine, 4, 1, 6), "......");
}

TEST_F(ConsoleTest, ClearLineEndBlanksToTheWindowEdgeAndKeepsTheCursor)
{
    Dots(machine);
    console.SetWindow(2, 1, 7, 6);
    // Window column 3 is screen column 4, so the blanks run from there to the window's right edge
    // at column 7, four cells.
    console.MoveCursor(3, 2);
    console.currentAttr = 0x30;
    console.ClearLineEnd();
    EXPECT_EQ(Chars(machine, 2, 1, 10), "...    ...");
    EXPECT_EQ(Attr(machine, 2, 4), 0x30);
    EXPECT_EQ(Attr(machine, 2, 8), 0x1E);
    EXPECT_EQ(console.WhereX(), 3);
    EXPECT_EQ(console.WhereY(), 2);
}

TEST_F(ConsoleTest, SetWindowAndMoveCursorIgnoreWhatDoesNotFit)
{
    console.SetWindow(10, 5, 20, 8);
    console.MoveCursor(4, 3);
    struct Window {
        uint8_t left, top, right, bottom;
    };
    // In turn: left 0, top 0, left beyond right, top beyond bottom, right beyond column 80, bottom
    // beyond row 25. A refused window must leave both the old window and the cursor as they were.
    for (Window bad : std::vector<Window>{{0, 1, 5, 5}, {1, 0, 5, 5}, {6, 1, 5, 5}, {1, 6, 5, 5}, {1, 1, 81, 5},
                                          {1, 1, 80, 26}}) {
        console.SetWindow(bad.left, bad.top, bad.right, bad.bottom);
        EXPECT_EQ(console.windowLeft(), 10);
        EXPECT_EQ(console.windowBottom(), 8);
        EXPECT_EQ(console.WhereX(), 4);
    }
    // The window is 20 - 10 + 1 = 11 columns by 8 - 5 + 1 = 4 rows, so column 12 and row 5 are the
    // first that do not fit, and (11, 4) below is the last cell that does.
    for (auto [col, row] : std::vector<std::pair<uint8_t, uint8_t>>{{0, 1}, {1, 0}, {12, 1}, {1, 5}}) {
        console.MoveCursor(col, row);
        EXPECT_EQ(console.WhereX(), 4);
        EXPECT_EQ(console.WhereY(), 3);
    }
    console.MoveCursor(11, 4);
    EXPECT_EQ(console.WhereX(), 11);
    EXPECT_EQ(console.WhereY(), 4);
    // A valid window puts the cursor at its top-left cell.
    console.SetWindow(1, 1, 80, 25);
    EXPECT_EQ(console.WhereX(), 1);
    EXPECT_EQ(console.WhereY(), 1);
}

TEST_F(ConsoleTest, ForegroundAndBackgroundColours)
{
    struct Case {
        uint8_t start, colour, foreground, background;
    };
    // foreground / background: currentAttr after SetForeground / SetBackground
    const Case cases[] = {
        {0x17, 7, 0x17, 0x77},   {0x17, 8, 0x18, 0x07},   {0x17, 15, 0x1F, 0x77},
        {0x17, 16, 0x90, 0x07},  {0x17, 0x1E, 0x9E, 0x67}, {0x97, 0xFF, 0x9F, 0xF7},
        {0x9E, 3, 0x13, 0xBE},   {0x4E, 0, 0x40, 0x0E},
    };
    // SetForeground replaces the low four bits, keeps the background and sets blink (bit 7) only
    // for colours above 15: 17h with 16 gives 90h, and 9Eh with 3 loses its blink, 13h.
    // SetBackground puts the colour's low three bits into bits 4 to 6 and keeps the rest: 17h with
    // 8 gives 07h, 9Eh with 3 gives BEh.
    for (const Case& c : cases) {
        console.currentAttr = c.start;
        console.SetForeground(c.colour);
        EXPECT_EQ(console.currentAttr, c.foreground) << int(c.colour);
        console.currentAttr = c.start;
        console.SetBackground(c.colour);
        EXPECT_EQ(console.currentAttr, c.background) << int(c.colour);
    }
}

TEST_F(ConsoleTest, WriteTextPadsToWidthAndWriteNumberIsDecimal)
{
    console.WriteText("7", 3);
    // A width smaller than the text neither pads nor cuts it.
    console.WriteText("ab", 1);
    // The smallest 32-bit value, whose positive counterpart does not fit the type; it is written
    // as a difference because 2147483648 is no int literal.
    console.WriteNumber(-2147483647 - 1);
    console.WriteChar('|');
    console.WriteNumber(0);
    EXPECT_EQ(Chars(machine, 1, 1, 20), "  7ab-2147483648|0  ");
}

TEST(ConsolePlain, WritePlainLeavesWhatWriteTextLeaves)
{
    // The same plain texts through both writers, from the same start: every
    // cell, the cursor and the BIOS cursor agree, whether a text ends inside
    // the window, on its edge, wraps once or scrolls it.
    struct Case {
        uint8_t left, top, right, bottom, column, row;
        std::string_view text;
    };
    // The second text fills its row exactly, so only the cursor wraps. The third starts in column
    // 2 of the last row and scrolls twice, after ABC and after DEFG. The fourth has 12 cells left
    // for 33 characters on the last row and scrolls once.
    const Case cases[] = {
        {1, 1, 80, 25, 1, 1, "C16 Note On $3C V $64"},
        {3, 2, 6, 4, 1, 1, "ABCD"},
        {3, 2, 6, 4, 2, 3, "ABCDEFGHIJ"},
        {40, 2, 80, 3, 30, 2, " (126) Mono Mode On, all channels"},
        {1, 2, 39, 24, 1, 23, "C1"},
    };
    for (const Case& c : cases) {
        // Each writer gets its own machine with the same configuration, so a difference can only
        // come from the writer.
        Machine viaText{ScreenConfig()}, viaPlain{ScreenConfig()};
        Console text{viaText}, plain{viaPlain};
        for (Console* console : {&text, &plain}) {
            console->Start();
            console->SetWindow(c.left, c.top, c.right, c.bottom);
            console->MoveCursor(c.column, c.row);
            console->currentAttr = 0x3E;
        }
        text.WriteText(c.text);
        plain.WritePlain(c.text);
        for (unsigned row = 1; row <= 25; ++row) {
            EXPECT_EQ(Chars(viaPlain, row, 1, 80), Chars(viaText, row, 1, 80)) << c.text << " row " << row;
            for (unsigned col = 1; col <= 80; ++col)
                ASSERT_EQ(Attr(viaPlain, row, col), Attr(viaText, row, col)) << c.text << " " << row << "," << col;
        }
        EXPECT_EQ(plain.WhereX(), text.WhereX()) << c.text;
        EXPECT_EQ(plain.WhereY(), text.WhereY()) << c.text;
        EXPECT_EQ(viaPlain.video().cursorColumn(), viaText.video().cursorColumn()) << c.text;
        EXPECT_EQ(viaPlain.video().cursorRow(), viaText.video().cursorRow()) << c.text;
    }
}

TEST(ConsoleStart, TakesTheAttributeUnderTheCursorAndFixesTheMode)
{
    Machine machine{ScreenConfig(DisplayKind::Cga)};
    // Cursor at row 3, column 5 over a blinking cell.
    Registers regs;
    // Video BIOS function 02h sets the cursor, with the 0-based row in DH and column in DL: 0204h
    // is row 2, column 4, which the console reports as 3 and 5.
    regs.ax = 0x0200;
    regs.dx = 0x0204;
    machine.VideoBios(regs);
    // This is the attribute byte of the cell under the cursor. Start takes it without the blink
    // bit, so 9Ch becomes 1Ch.
    machine.WriteMemory(0xB800, uint16_t((2 * 80 + 4) * 2 + 1), 0x9C);
    Console console(machine);
    console.Start();
    EXPECT_EQ(console.normalAttr, 0x1C);
    EXPECT_EQ(console.currentAttr, 0x1C);
    EXPECT_EQ(console.WhereX(), 5);
    EXPECT_EQ(console.WhereY(), 3);
    EXPECT_EQ(console.windowRight(), 80);
    EXPECT_EQ(console.windowBottom(), 25);

    // A mode that is not a text mode becomes mode 3.
    machine.memory().SetBios(0x49, 0x13);
    // BIOS data byte 49h holds the current video mode, and 13h is a graphics mode.
    console.Start();
    EXPECT_EQ(machine.memory().Bios(0x49), 3);
}

TEST(ConsoleTextMode, RowsFollowTheAdapter)
{
    struct Case {
        DisplayKind kind;
        uint16_t mode;
        uint8_t rows, mode7;
    };
    // 259 is mode 3 plus 100h, which asks for more rows: 50 on a VGA, 43 on an EGA, still 25 on
    // the others. The monochrome adapters end in mode 7 whatever was asked. In 113h the low byte
    // is no text mode and becomes 3, while the 100h part still counts.
    const Case cases[] = {
        {DisplayKind::Vga, 259, 50, 3}, {DisplayKind::Vga, 3, 25, 3},  {DisplayKind::Ega, 259, 43, 3},
        {DisplayKind::Cga, 259, 25, 3}, {DisplayKind::Mcga, 259, 25, 3}, {DisplayKind::Pcjr, 259, 25, 3},
        {DisplayKind::Mda, 259, 25, 7}, {DisplayKind::Hercules, 259, 25, 7}, {DisplayKind::Vga, 0x113, 50, 3},
    };
    for (const Case& c : cases) {
        Machine machine{ScreenConfig(c.kind)};
        Console console(machine);
        console.Start();
        // The two attributes differ so that 1Eh in currentAttr afterwards shows that SetTextMode
        // copied normalAttr.
        console.normalAttr = 0x1E;
        console.currentAttr = 0x70;
        console.WriteText("old");
        console.SetTextMode(c.mode);
        SCOPED_TRACE(int(c.kind));
        EXPECT_EQ(console.screenRows(), c.rows);
        EXPECT_EQ(machine.video().rows(), c.rows);
        EXPECT_EQ(console.windowBottom(), c.rows);
        EXPECT_EQ(machine.memory().Bios(0x49), c.mode7);
        EXPECT_EQ(console.currentAttr, 0x1E);
        EXPECT_EQ(console.WhereX(), 1);
        // Mode 7 keeps its cells at segment B000h, the colour text modes at B800h.
        const uint16_t segment = c.mode7 == 7 ? 0xB000 : 0xB800;
        EXPECT_EQ(Chars(machine, 1, 1, 3, segment), "   ") << "screen cleared";
        // The last row is reachable and the next line end scrolls.
        console.MoveCursor(1, c.rows);
        console.WriteText("end");
        EXPECT_EQ(Chars(machine, c.rows, 1, 3, segment), "end");
        console.WriteLineEnd();
        EXPECT_EQ(Chars(machine, c.rows - 1u, 1, 3, segment), "end");
    }
}

TEST(ConsoleKeys, ExtendedKeysComeInTwoPartsAndCtrlBreakIsThree)
{
    Machine machine{ScreenConfig()};
    Console console(machine);
    console.Start();
    EXPECT_FALSE(console.KeyAvailable());
    // F1 has no character code: GetKey returns 0 first and its scan code, 3Bh, on the next call.
    // Ctrl-Break is typed here as an ordinary key, without Break(), so it is read as 3 and ends
    // nothing.
    machine.keyboard().Type(keys::Function(1));
    machine.keyboard().Type(keys::kEsc);
    machine.keyboard().Type(keys::kCtrlBreak);
    EXPECT_TRUE(console.KeyAvailable());
    EXPECT_EQ(console.GetKey(), 0);
    EXPECT_TRUE(console.KeyAvailable()) << "the scan code is still waiting";
    EXPECT_EQ(console.GetKey(), 0x3B);
    EXPECT_EQ(console.GetKey(), 27);
    EXPECT_EQ(console.GetKey(), 3);
    EXPECT_FALSE(console.KeyAvailable());
    EXPECT_EQ(console.WhereX(), 1) << "no echo";
}

TEST(ConsoleBreak, NextOutputEmptiesTheKeyboardWritesCaretCAndEndsWith255)
{
    for (bool viaGetKey : {false, true}) {
        Machine machine{ScreenConfig()};
        Console console(machine);
        bool reachedEnd = false;
        const int code = machine.Run([&] {
            console.Start();
            console.WriteText("abc");
            // One key goes in before the break and one after it, and neither may survive or reach
            // the screen.
            machine.keyboard().Type(keys::Char('x'));
            machine.keyboard().Break();
            machine.keyboard().Type(keys::Char('y'));
            if (viaGetKey)
                console.GetKey();
            else
                console.WriteText("def");
            // The break ends the program from inside GetKey or WriteText, so this line must not
            // run.
            reachedEnd = true;
        });
        EXPECT_EQ(code, 255);
        EXPECT_FALSE(reachedEnd);
        // Only ^C follows the earlier text; "def" is never written. The line end after ^C accounts
        // for the cursor in column 1 of row 2.
        EXPECT_EQ(Chars(machine, 1, 1, 6), "abc^C ");
        EXPECT_EQ(console.WhereX(), 1);
        EXPECT_EQ(console.WhereY(), 2);
        EXPECT_FALSE(machine.KeyPressed()) << "keyboard emptied";
    }
}

} // namespace
} // namespace orvix
