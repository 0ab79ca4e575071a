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

void AppendJsonText(std::string& out, std::span<const uint8_t> chars)
{
    for (uint8_t code : chars) {
        const char32_t cp = Cp437ToUnicode(code);
        if (cp == U'"' || cp == U'\\')
            out += '\\';
        AppendUtf8(out, cp); // the code page has no control characters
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
        AppendJsonText(out, chars);
        out += "\"}\n";
        return;
    }
    AppendSeconds(out, millis);
    out += ' ';
    out += PaneName(pane);
    if (!chars.empty()) {
        out += ' ';
        for (uint8_t code : chars)
            AppendCp437Utf8(out, code);
    }
    out += '\n';
}

} // namespace orvix
