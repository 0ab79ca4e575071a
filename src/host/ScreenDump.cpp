/*
 * Renders a snapshot row by row into a string, in one of four formats. CharAt and AttrAt fetch the
 * cells, and each character is turned into Unicode before the escaping its format needs. The ANSI
 * and HTML forms write colours only where the attribute differs from the cell to the left, and
 * start afresh on every row. The JSON form with a report is built on the plain JSON form and
 * relies on its exact ending.
 */
#include "host/ScreenDump.h"

#include <array>

#include "host/Cp437.h"
#include "host/terminal/Colours.h"

namespace orvix {

namespace {

// PC colour numbers 0-7 as ANSI colour numbers: the red and blue bits swap.
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

// Asks the table instead of comparing with 20h, so whatever code it shows as a space is trimmed
// too.
bool BlankCell(uint8_t code) { return Cp437ToUnicode(code) == U' '; }

// Cells a snapshot does not hold read as code 0 in attribute 0.
uint8_t CharAt(const ScreenSnapshot& s, unsigned row, unsigned col)
{
    // Two bytes a cell: with 80 columns, row 1, column 2 has its character at 164 and its
    // attribute at 165.
    const std::size_t i = (std::size_t(row) * s.cols + col) * 2;
    return i < s.cells.size() ? s.cells[i] : 0;
}
uint8_t AttrAt(const ScreenSnapshot& s, unsigned row, unsigned col)
{
    const std::size_t i = (std::size_t(row) * s.cols + col) * 2 + 1;
    return i < s.cells.size() ? s.cells[i] : 0;
}

// Attribute 1Eh is foreground 14 on background 1 and gives "0;93;44". The leading 0 resets first,
// so the blink of an earlier cell does not carry over.
void AppendSgr(std::string& out, uint8_t attr)
{
    const unsigned fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    out += "\x1b[0;";
    out += std::to_string((fg < 8 ? 30 : 90) + kAnsiColour[fg & 7]);
    out += ';';
    out += std::to_string(40 + kAnsiColour[bg]);
    // Bit 7 means blink here, which is why the background has only three bits and no bright
    // colours.
    if (attr & 0x80)
        out += ";5";
    out += 'm';
}

void AppendJsonChar(std::string& out, uint8_t code)
{
    const char32_t cp = Cp437ToUnicode(code);
    if (cp == U'"' || cp == U'\\') {
        out += '\\';
        out += char(cp);
    } else if (cp < 0x20 || cp == 0x7F) {
        // Cannot come from the code page table; kept safe all the same.
        static constexpr char kHex[] = "0123456789abcdef";
        out += "\\u00";
        out += kHex[cp >> 4];
        out += kHex[cp & 15];
    } else {
        AppendUtf8(out, cp);
    }
}

// Quotes need no escape, as the characters go between tags and not into an attribute value.
void AppendHtmlChar(std::string& out, uint8_t code)
{
    const char32_t cp = Cp437ToUnicode(code);
    switch (cp) {
    case U'&': out += "&amp;"; break;
    case U'<': out += "&lt;"; break;
    case U'>': out += "&gt;"; break;
    default: AppendUtf8(out, cp); break;
    }
}

void AppendRgb(std::string& out, unsigned pc)
{
    static constexpr char kHex[] = "0123456789abcdef";
    const uint32_t rgb = PcRgb(pc);
    out += '#';
    // Six digits, the highest first and zeros kept: a value of 00AA00h becomes #00aa00.
    for (int shift = 20; shift >= 0; shift -= 4)
        out += kHex[(rgb >> shift) & 15];
}

// The class names must match those DumpHtml writes: f0 to f15, b0 to b7, and k for blink. steps(1)
// makes the text switch between shown and transparent each half second instead of fading.
std::string HtmlStyle()
{
    std::string css = "body{margin:0;background:#000}"
                      "pre{display:inline-block;margin:0;padding:8px;font-family:\"DejaVu Sans Mono\","
                      "\"Liberation Mono\",Menlo,Consolas,monospace;font-size:16px;line-height:1.2}"
                      ".k{animation:k 1s steps(1) infinite}@keyframes k{50%{color:transparent}}";
    for (unsigned c = 0; c < 16; ++c) {
        css += ".f" + std::to_string(c) + "{color:";
        AppendRgb(css, c);
        css += '}';
    }
    for (unsigned c = 0; c < 8; ++c) {
        css += ".b" + std::to_string(c) + "{background:";
        AppendRgb(css, c);
        css += '}';
    }
    return css;
}

} // namespace

std::string DumpText(const ScreenSnapshot& screen)
{
    std::string out;
    for (unsigned row = 0; row < screen.rows; ++row) {
        unsigned end = screen.cols;
        // Leaves `end` one past the last cell that is not blank. A row with "AB" at its left stops
        // at 2; a blank row stops at 0 and yields just a line end.
        while (end > 0 && BlankCell(CharAt(screen, row, end - 1)))
            --end;
        for (unsigned col = 0; col < end; ++col)
            AppendCp437Utf8(out, CharAt(screen, row, col));
        out += '\n';
    }
    return out;
}

std::string DumpAnsi(const ScreenSnapshot& screen)
{
    std::string out;
    for (unsigned row = 0; row < screen.rows; ++row) {
        // No attribute equals -1, so the first cell of each row writes its colours; it has to,
        // because the previous row ended with a reset.
        int current = -1;
        for (unsigned col = 0; col < screen.cols; ++col) {
            const uint8_t attr = AttrAt(screen, row, col);
            if (attr != current) {
                AppendSgr(out, attr);
                current = attr;
            }
            AppendCp437Utf8(out, CharAt(screen, row, col));
        }
        out += "\x1b[0m\n";
    }
    return out;
}

std::string DumpJson(const ScreenSnapshot& screen)
{
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "{\"rows\": " + std::to_string(screen.rows) + ", \"cols\": " + std::to_string(screen.cols) +
                      ", \"cursor\": [" + std::to_string(screen.cursorCol + 1) + ", " +
                      std::to_string(screen.cursorRow + 1) + "], \"text\": [";
    for (unsigned row = 0; row < screen.rows; ++row) {
        out += row ? ", \"" : "\"";
        // Trailing blanks stay, so positions agree between the arrays: column 3 of a row has its
        // attribute in hex digits 6 and 7.
        for (unsigned col = 0; col < screen.cols; ++col)
            AppendJsonChar(out, CharAt(screen, row, col));
        out += '"';
    }
    out += "], \"attr\": [";
    for (unsigned row = 0; row < screen.rows; ++row) {
        out += row ? ", \"" : "\"";
        for (unsigned col = 0; col < screen.cols; ++col) {
            const uint8_t attr = AttrAt(screen, row, col);
            out += kHex[attr >> 4];
            out += kHex[attr & 15];
        }
        out += '"';
    }
    out += "]}\n";
    return out;
}

std::string DumpJson(const ScreenSnapshot& screen, std::string_view report)
{
    std::string out = DumpJson(screen);
    // Depends on the other DumpJson ending in exactly these two characters; change both together.
    // The report goes in as it is, so the caller must pass a complete JSON value.
    out.resize(out.size() - 2); // the closing "}\n"
    out.append(", \"report\": ").append(report).append("}\n");
    return out;
}

std::string DumpHtml(const ScreenSnapshot& screen)
{
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                      "<title>orvix screen</title>\n<style>" +
                      HtmlStyle() + "</style>\n</head>\n<body><pre>";
    for (unsigned row = 0; row < screen.rows; ++row) {
        int current = -1;
        for (unsigned col = 0; col < screen.cols; ++col) {
            const uint8_t attr = AttrAt(screen, row, col);
            if (attr != current) {
                if (current >= 0)
                    out += "</span>";
                // Attribute 9Eh gives the classes "f14 b1 k": low four bits, the next three, then
                // the blink bit.
                out += "<span class=\"f" + std::to_string(attr & 0x0F) + " b" + std::to_string((attr >> 4) & 7);
                out += (attr & 0x80) ? " k\">" : "\">";
                current = attr;
            }
            AppendHtmlChar(out, CharAt(screen, row, col));
        }
        // Each row closes its own span before the line end; `current` is still -1 only when the
        // screen has no columns.
        if (current >= 0)
            out += "</span>";
        out += '\n';
    }
    out += "</pre></body>\n</html>\n";
    return out;
}

} // namespace orvix
