/*
 * Checks the two steps that turn a scrolled screen row into a line of the log: telling from its
 * window which pane it belongs to, and writing its time, pane name and characters as text or JSON.
 * The window tests use geometry alone, the line tests characters alone, so neither needs a running
 * machine. Expected lines are UTF-8, while the characters given are code page 437.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/Cp437.h"
#include "host/log/LogLine.h"
#include "host/log/PaneOf.h"

namespace orvix {
namespace {

// Sets only the screen height and the window's edges. The cells keep their defaults, so PaneOf has
// to decide by geometry. Values must fit in a byte.
ScrolledRow Window(unsigned rows, unsigned top, unsigned left, unsigned bottom, unsigned right)
{
    ScrolledRow row;
    row.screenRows = uint8_t(rows);
    row.top = uint8_t(top);
    row.left = uint8_t(left);
    row.bottom = uint8_t(bottom);
    row.right = uint8_t(right);
    return row;
}

// Row 0 belongs to no pane. Columns 0 to 38 are the left panes and 39 to 79 the right ones, 39 and
// 41 wide. The height matters as much as the window: rows 1 to 11 are the upper half on 25 rows
// but match nothing on 50, where the upper half ends at row 24.
TEST(PaneOf, TheFourPanesOfEachScreenHeightAndNothingElse)
{
    struct Case {
        unsigned rows, top, left, bottom, right; // 0-based
        std::optional<Pane> pane;
    };
    const Case cases[] = {
        {25, 1, 0, 11, 38, Pane::Note},     {25, 1, 39, 11, 79, Pane::Control},
        {25, 12, 0, 24, 38, Pane::System},  {25, 12, 39, 24, 79, Pane::Sysex},
        {43, 1, 0, 20, 38, Pane::Note},     {43, 21, 39, 42, 79, Pane::Sysex},
        {50, 1, 39, 24, 79, Pane::Control}, {50, 25, 0, 49, 38, Pane::System},
        {50, 0, 0, 49, 79, std::nullopt},   // the whole screen
        {50, 1, 0, 11, 38, std::nullopt},   // a 25-row pane on a 50-row screen
        {25, 1, 0, 11, 39, std::nullopt},   // one column too wide
        {25, 0, 0, 11, 38, std::nullopt},   // takes in the status row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + " rows, " + std::to_string(c.top) + "," + std::to_string(c.left) +
                     "-" + std::to_string(c.bottom) + "," + std::to_string(c.right));
        EXPECT_EQ(PaneOf(Window(c.rows, c.top, c.left, c.bottom, c.right)), c.pane);
    }
    EXPECT_EQ(PaneName(Pane::Note), "note");
    EXPECT_EQ(PaneName(Pane::Control), "control");
    EXPECT_EQ(PaneName(Pane::System), "system");
    EXPECT_EQ(PaneName(Pane::Sysex), "sysex");
}

// Pads with blanks to the pane's width, as a row on the screen would be. Text longer than the
// width would be cut.
std::vector<uint8_t> Chars(const std::string& text, std::size_t width)
{
    std::vector<uint8_t> chars(text.begin(), text.end());
    chars.resize(width, ' ');
    return chars;
}

// Puts codes after the padding, where Chars cannot. In its one use FFh lands at index 19 with
// eleven blanks of both kinds behind it, and trimming has to stop there.
std::vector<uint8_t> TrailedBy(std::vector<uint8_t> chars, std::initializer_list<uint8_t> more)
{
    chars.insert(chars.end(), more);
    return chars;
}

TEST(LogLine, TextAndJsonLines)
{
    struct Case {
        LogFormat format;
        uint64_t millis;
        Pane pane;
        std::vector<uint8_t> chars;
        std::string line;
    };
    // Blanks are trimmed at the end only: " a  b" keeps its leading one. A row with nothing left
    // loses the separating space as well in text form, but keeps an empty "text" in JSON. Times
    // are milliseconds shown as seconds with three decimals, so 7 gives 0.007.
    const Case cases[] = {
        {LogFormat::Text, 12345, Pane::Note, Chars("C1 Note On $3C V $64", 39), "12.345 note C1 Note On $3C V $64\n"},
        {LogFormat::Text, 7, Pane::Sysex, Chars("", 41), "0.007 sysex\n"},
        {LogFormat::Text, 3600000, Pane::Control, Chars(" a  b", 41), "3600.000 control  a  b\n"},
        // Code page 437 as UTF-8; code 0 is a blank and is trimmed, FFh is not.
        {LogFormat::Text, 0, Pane::System, {0xC9, 0xCD, 0x01, 0x00, 0x00}, "0.000 system \u2554\u2550\u263A\n"},
        {LogFormat::Text, 0, Pane::System, {'x', 0xFF}, "0.000 system x\u00A0\n"},
        // Blanks of both kinds after the last character, and that character
        // amid blanks.
        {LogFormat::Text, 0, Pane::System, TrailedBy(Chars("x", 19), {0xFF, 0, ' ', 0, 0, ' ', ' ', 0, 0, 0, ' ', ' '}),
         "0.000 system x" + std::string(18, ' ') + "\u00A0\n"},
        {LogFormat::Json, 12345, Pane::Note, Chars("C1 Note On", 39),
         "{\"t\": 12.345, \"pane\": \"note\", \"text\": \"C1 Note On\"}\n"},
        {LogFormat::Json, 1, Pane::Sysex, Chars("", 41), "{\"t\": 0.001, \"pane\": \"sysex\", \"text\": \"\"}\n"},
        {LogFormat::Json, 0, Pane::Control, {'"', '\\', 0x10}, "{\"t\": 0.000, \"pane\": \"control\", \"text\": \"\\\"\\\\\u25BA\"}\n"},
        // One code that is not ASCII, or must be escaped, amid eight or more
        // that are.
        {LogFormat::Text, 0, Pane::Note, Chars("abcdefg\x10hij\x7Fklmnopq~", 39), "0.000 note abcdefg\u25BAhij\u2302klmnopq~\n"},
        {LogFormat::Json, 0, Pane::Note, Chars("abcdefg\"hijklmn\\opqrstuv", 39),
         "{\"t\": 0.000, \"pane\": \"note\", \"text\": \"abcdefg\\\"hijklmn\\\\opqrstuv\"}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Text already in the string shows that the line is appended and does not replace what is
        // there.
        std::string out = "before\n";
        AppendLogLine(out, c.format, c.millis, c.pane, c.chars);
        EXPECT_EQ(out, "before\n" + c.line);
    }
}

TEST(LogLine, EveryCodeAsTheCodePageMapsIt)
{
    // Codes 01h to FFh in a row: the text is each through code page 437.
    std::vector<uint8_t> chars;
    std::string text;
    // Code 0 is left out because it counts as a blank. The row ends in FFh, which is not trimmed,
    // so all 255 codes must appear. The counter is wider than a byte, since a byte would wrap
    // before reaching 256.
    for (unsigned code = 1; code < 256; ++code) {
        chars.push_back(uint8_t(code));
        AppendCp437Utf8(text, uint8_t(code));
    }
    std::string out;
    AppendLogLine(out, LogFormat::Text, 0, Pane::Note, chars);
    EXPECT_EQ(out, "0.000 note " + text + "\n");
}

} // namespace
} // namespace orvix
