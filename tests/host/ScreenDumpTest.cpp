#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "host/Cp437.h"
#include "host/ScreenDump.h"
#include "host/ScreenSnapshot.h"
#include "pc/Machine.h"
#include "screen/Console.h"

namespace orvix {
namespace {

ScreenSnapshot Screen(unsigned rows, unsigned cols)
{
    ScreenSnapshot s;
    s.rows = rows;
    s.cols = cols;
    s.cells.assign(std::size_t(rows) * cols * 2, 0);
    return s;
}

void Put(ScreenSnapshot& s, unsigned row, unsigned col, uint8_t code, uint8_t attr)
{
    s.cells[(row * s.cols + col) * 2] = code;
    s.cells[(row * s.cols + col) * 2 + 1] = attr;
}

// Control characters in UTF-8 output: C0 (other than the line end), DEL and C1.
std::string ControlCharacters(const std::string& out)
{
    std::string found;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto b = static_cast<unsigned char>(out[i]);
        if ((b < 0x20 && b != '\n') || b == 0x7F)
            found += "byte " + std::to_string(b) + " at " + std::to_string(i) + "; ";
        if (b == 0xC2 && i + 1 < out.size() && static_cast<unsigned char>(out[i + 1]) < 0xA0)
            found += "C1 at " + std::to_string(i) + "; ";
    }
    return found;
}

// Every cell code, each with its own number as the attribute too.
ScreenSnapshot EveryCode()
{
    ScreenSnapshot s = Screen(4, 80);
    for (unsigned code = 0; code < 256; ++code)
        Put(s, code / 80, code % 80, uint8_t(code), uint8_t(code));
    return s;
}

TEST(ScreenDump, EveryCellCodeRendersWithoutControlCharacters)
{
    const ScreenSnapshot s = EveryCode();
    EXPECT_EQ(ControlCharacters(DumpText(s)), "");
    EXPECT_EQ(ControlCharacters(DumpJson(s)), "");
    EXPECT_EQ(ControlCharacters(DumpHtml(s)), "");
    // ANSI: once our own colour sequences are taken out, nothing is left.
    const std::string ansi = DumpAnsi(s);
    const std::string stripped = std::regex_replace(ansi, std::regex("\x1b\\[[0-9;]*m"), "");
    EXPECT_EQ(ControlCharacters(stripped), "");

    // The text of all three is the code page mapping of each cell.
    std::string row0;
    for (unsigned code = 0; code < 80; ++code)
        AppendCp437Utf8(row0, uint8_t(code));
    EXPECT_EQ(stripped.substr(0, row0.size() + 1), row0 + "\n");
    EXPECT_EQ(DumpText(s).substr(0, row0.size() + 1), row0 + "\n");
}

TEST(ScreenDump, TextTrimsTrailingBlanksRowByRow)
{
    ScreenSnapshot s = Screen(3, 6);
    for (unsigned col = 0; col < 6; ++col)
        Put(s, 0, col, ' ', 0x07);
    Put(s, 0, 0, 'a', 0x07);
    Put(s, 0, 2, 'b', 0x07); // blank inside a row stays
    Put(s, 1, 5, 0xDB, 0x07);
    EXPECT_EQ(DumpText(s), "a b\n     \u2588\n\n");
}

TEST(ScreenDump, AnsiColours)
{
    ScreenSnapshot s = Screen(2, 4);
    Put(s, 0, 0, 'r', 0x14); // PC red on PC blue
    Put(s, 0, 1, 'r', 0x14);
    Put(s, 0, 2, 'y', 0x9E); // blinking yellow on blue
    Put(s, 0, 3, 'g', 0x08); // dark grey
    Put(s, 1, 0, 'w', 0x71);
    Put(s, 1, 1, 'c', 0x63);
    Put(s, 1, 2, 'm', 0x2D);
    Put(s, 1, 3, 'k', 0x00);
    EXPECT_EQ(DumpAnsi(s), "\x1b[0;31;44mrr\x1b[0;93;44;5my\x1b[0;90;40mg\x1b[0m\n"
                           "\x1b[0;34;47mw\x1b[0;36;43mc\x1b[0;95;42mm\x1b[0;30;40mk\x1b[0m\n");
}

TEST(ScreenDump, JsonLayout)
{
    ScreenSnapshot s = Screen(2, 3);
    s.cursorCol = 2;
    s.cursorRow = 1;
    Put(s, 0, 0, 'a', 0x07);
    Put(s, 0, 1, '"', 0x17);
    Put(s, 0, 2, '\\', 0x1F);
    Put(s, 1, 0, 0x01, 0x8F);
    Put(s, 1, 1, 0x00, 0x70);
    Put(s, 1, 2, 0x7F, 0x00);
    EXPECT_EQ(DumpJson(s), "{\"rows\": 2, \"cols\": 3, \"cursor\": [3, 2], \"text\": [\"a\\\"\\\\\", "
                           "\"\u263A \u2302\"], \"attr\": [\"07171f\", \"8f7000\"]}\n");
}

TEST(ScreenDump, HtmlPageInThePcsColours)
{
    ScreenSnapshot s = Screen(2, 4);
    Put(s, 0, 0, '<', 0x14); // PC red on PC blue
    Put(s, 0, 1, '&', 0x14);
    Put(s, 0, 2, 0xC9, 0x9E); // a box corner, blinking yellow on blue
    Put(s, 0, 3, '>', 0x07);
    Put(s, 1, 0, 0xCD, 0x07);
    Put(s, 1, 1, ' ', 0x07);
    Put(s, 1, 2, ' ', 0x07);
    Put(s, 1, 3, ' ', 0x70);
    const std::string html = DumpHtml(s);
    EXPECT_EQ(html.rfind("<!DOCTYPE html>\n", 0), 0u);
    EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
    // Self-contained: no link, script or image of anywhere else.
    EXPECT_EQ(html.find("<link"), std::string::npos);
    EXPECT_EQ(html.find("<script"), std::string::npos);
    EXPECT_EQ(html.find("http"), std::string::npos);
    EXPECT_NE(html.find("monospace"), std::string::npos);
    // The classes are the PC's own colours.
    EXPECT_NE(html.find(".f4{color:#aa0000}"), std::string::npos);
    EXPECT_NE(html.find(".f14{color:#ffff55}"), std::string::npos);
    EXPECT_NE(html.find(".b1{background:#0000aa}"), std::string::npos);
    EXPECT_NE(html.find(".b7{background:#aaaaaa}"), std::string::npos);
    const std::size_t pre = html.find("<pre>");
    ASSERT_NE(pre, std::string::npos);
    EXPECT_EQ(html.substr(pre, html.find("</pre>") - pre),
              "<pre><span class=\"f4 b1\">&lt;&amp;</span><span class=\"f14 b1 k\">\u2554</span>"
              "<span class=\"f7 b0\">&gt;</span>\n"
              "<span class=\"f7 b0\">\u2550  </span><span class=\"f0 b7\"> </span>\n");
}

// The snapshot of every display profile after the monitor's text mode: rows,
// segment and cursor come from the modelled BIOS.
TEST(ScreenDump, SnapshotsOfEveryProfile)
{
    struct Case {
        DisplayKind kind;
        unsigned rows;
    };
    const Case cases[] = {{DisplayKind::Vga, 50},      {DisplayKind::Ega, 43},  {DisplayKind::Cga, 25},
                          {DisplayKind::Mda, 25},      {DisplayKind::Hercules, 25}, {DisplayKind::Mcga, 25},
                          {DisplayKind::Pcjr, 25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(DisplayKindName(c.kind)));
        MachineConfig config;
        config.card = CardKind::None;
        config.display = DisplayProfile::For(c.kind);
        Machine machine(config);
        Console console(machine);
        console.Start();
        console.SetTextMode(259);
        console.MoveCursor(3, uint8_t(c.rows));
        console.WriteText("bottom");
        ScreenSnapshot shot;
        CaptureScreen(machine, shot);
        EXPECT_EQ(shot.rows, c.rows);
        const std::string text = DumpText(shot);
        EXPECT_EQ(text, std::string(c.rows - 1, '\n') + "  bottom\n");
        EXPECT_NE(DumpJson(shot).find("\"rows\": " + std::to_string(c.rows) + ", \"cols\": 80, \"cursor\": [9, " +
                                      std::to_string(c.rows) + "]"),
                  std::string::npos);
    }
}

} // namespace
} // namespace orvix
