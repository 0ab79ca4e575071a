#include "host/log/LogLine.h"

#include <array>
#include <charconv>
#include <cstring>
#include <string_view>

#include "host/Cp437.h"

namespace orvix {

namespace {

// Writers into a buffer that the caller sized for the longest line.
char* Put(char* at, std::string_view text)
{
    std::memcpy(at, text.data(), text.size());
    return at + text.size();
}

char* PutSeconds(char* at, uint64_t millis)
{
    at = std::to_chars(at, at + 20, millis / 1000).ptr;
    const unsigned fraction = unsigned(millis % 1000);
    at[0] = '.';
    at[1] = char('0' + fraction / 100);
    at[2] = char('0' + fraction / 10 % 10);
    at[3] = char('0' + fraction % 10);
    return at + 4;
}

// Which cell codes a line holds as they are: code page 437 agrees with
// ASCII from 20h to 7Eh; JSON escapes '"' and '\\'.
constexpr uint8_t kAsIsText = 1, kAsIsJson = 2;
constexpr std::array<uint8_t, 256> kAsIs = [] {
    std::array<uint8_t, 256> table{};
    for (unsigned c = 0x20; c < 0x7F; ++c)
        table[c] = uint8_t(kAsIsText | (c == '"' || c == '\\' ? 0 : kAsIsJson));
    return table;
}();

// The row's characters as UTF-8; for JSON, '"' and '\\' escaped (the code
// page has no control characters). Stretches held as they are, most of a
// row, are copied whole.
char* PutText(char* at, std::span<const uint8_t> chars, bool json)
{
    const uint8_t asIs = json ? kAsIsJson : kAsIsText;
    std::size_t i = 0;
    while (i < chars.size()) {
        std::size_t ascii = i;
        while (ascii < chars.size() && (kAsIs[chars[ascii]] & asIs))
            ++ascii;
        std::memcpy(at, chars.data() + i, ascii - i);
        at += ascii - i;
        if (ascii == chars.size())
            break;
        const char32_t cp = Cp437ToUnicode(chars[ascii]);
        if (json && (cp == U'"' || cp == U'\\'))
            *at++ = '\\';
        at = EncodeUtf8(at, cp);
        i = ascii + 1;
    }
    return at;
}

} // namespace

void AppendLogLine(std::string& out, LogFormat format, uint64_t millis, Pane pane, std::span<const uint8_t> chars)
{
    // Blanks are the cells that show as a space: 20h, and 00h; a code is
    // one of them when it has no bit but 20h. Eight at a time, then one.
    constexpr uint64_t kBlanks = 0x2020202020202020;
    std::size_t end = chars.size();
    for (uint64_t eight; end >= 8; end -= 8) {
        std::memcpy(&eight, chars.data() + end - 8, 8);
        if ((eight | kBlanks) != kBlanks)
            break;
    }
    while (end > 0 && (chars[end - 1] | 0x20) == 0x20)
        --end;
    chars = chars.first(end);
    // The line is written in place: at most three bytes a character (an
    // escape and an ASCII one, or one of up to three UTF-8 bytes), and the
    // frame, seconds and pane in 64.
    const std::size_t at = out.size();
    out.resize(at + 64 + 3 * chars.size());
    char* p = out.data() + at;
    if (format == LogFormat::Json) {
        p = Put(p, "{\"t\": ");
        p = PutSeconds(p, millis);
        p = Put(p, ", \"pane\": \"");
        p = Put(p, PaneName(pane));
        p = Put(p, "\", \"text\": \"");
        p = PutText(p, chars, true);
        p = Put(p, "\"}\n");
    } else {
        p = PutSeconds(p, millis);
        *p++ = ' ';
        p = Put(p, PaneName(pane));
        if (!chars.empty()) {
            *p++ = ' ';
            p = PutText(p, chars, false);
        }
        *p++ = '\n';
    }
    out.resize(std::size_t(p - out.data()));
}

} // namespace orvix
