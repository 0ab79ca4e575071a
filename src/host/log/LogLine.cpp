#include "host/log/LogLine.h"

#include <charconv>

#include "host/Cp437.h"

namespace orvix {

namespace {

void AppendSeconds(std::string& out, uint64_t millis)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, millis / 1000).ptr;
    out.append(digits, end);
    const unsigned fraction = unsigned(millis % 1000);
    out += '.';
    out += char('0' + fraction / 100);
    out += char('0' + fraction / 10 % 10);
    out += char('0' + fraction % 10);
}

// The row's characters as UTF-8; for JSON, '"' and '\\' escaped (the code
// page has no control characters). Code page 437 agrees with ASCII from
// 20h to 7Eh: such stretches, most of a row, are copied whole.
void AppendText(std::string& out, std::span<const uint8_t> chars, bool json)
{
    std::size_t i = 0;
    while (i < chars.size()) {
        std::size_t ascii = i;
        while (ascii < chars.size() && chars[ascii] >= 0x20 && chars[ascii] < 0x7F &&
               !(json && (chars[ascii] == '"' || chars[ascii] == '\\')))
            ++ascii;
        out.append(reinterpret_cast<const char*>(chars.data() + i), ascii - i);
        if (ascii == chars.size())
            return;
        const char32_t cp = Cp437ToUnicode(chars[ascii]);
        if (json && (cp == U'"' || cp == U'\\'))
            out += '\\';
        AppendUtf8(out, cp);
        i = ascii + 1;
    }
}

} // namespace

void AppendLogLine(std::string& out, LogFormat format, uint64_t millis, Pane pane, std::span<const uint8_t> chars)
{
    std::size_t end = chars.size();
    while (end > 0 && Cp437ToUnicode(chars[end - 1]) == U' ')
        --end;
    chars = chars.first(end);
    if (format == LogFormat::Json) {
        out += "{\"t\": ";
        AppendSeconds(out, millis);
        out += ", \"pane\": \"";
        out += PaneName(pane);
        out += "\", \"text\": \"";
        AppendText(out, chars, true);
        out += "\"}\n";
        return;
    }
    AppendSeconds(out, millis);
    out += ' ';
    out += PaneName(pane);
    if (!chars.empty()) {
        out += ' ';
        AppendText(out, chars, false);
    }
    out += '\n';
}

} // namespace orvix
