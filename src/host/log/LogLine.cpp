#include "host/log/LogLine.h"

#include <array>
#include <bit>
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

// Whether all eight codes of a word are held as they are: none below 20h,
// none from 7Fh up and, for JSON, no '"' or '\\' (presence tests on the
// whole word).
bool AllAsIs(uint64_t eight, bool json)
{
    constexpr uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
    auto hasZero = [](uint64_t v) { return ((v - kOnes) & ~v & kHighs) != 0; };
    if (((eight - 0x20 * kOnes) & ~eight & kHighs) != 0 || ((eight + kOnes) | eight) & kHighs)
        return false;
    return !json || (!hasZero(eight ^ ('"' * kOnes)) && !hasZero(eight ^ ('\\' * kOnes)));
}

// The row's characters as UTF-8; for JSON, '"' and '\\' escaped (the code
// page has no control characters). Stretches held as they are, most of a
// row, are copied whole.
char* PutText(char* at, std::span<const uint8_t> chars, bool json)
{
    const uint8_t asIs = json ? kAsIsJson : kAsIsText;
    std::size_t i = 0;
    // Eight at a time while they are all held as they are.
    for (uint64_t eight; i + 8 <= chars.size(); i += 8, at += 8) {
        std::memcpy(&eight, chars.data() + i, 8);
        if (!AllAsIs(eight, json))
            break;
        std::memcpy(at, &eight, 8);
    }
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

// How many of the codes are left once the trailing blanks (cells that show
// as a space: 20h and 00h) are trimmed.
std::size_t TrimmedLength(std::span<const uint8_t> chars)
{
    // A blank has no bit but 20h. Eight codes at a time, then one by one.
    constexpr uint64_t kBlanks = 0x2020202020202020;
    std::size_t end = chars.size();
    for (; end >= 8; end -= 8) {
        uint64_t eight;
        std::memcpy(&eight, chars.data() + end - 8, 8);
        if (const uint64_t marks = (eight | kBlanks) ^ kBlanks) {
            // The last code that is not a blank ends the text.
            const unsigned last = std::endian::native == std::endian::little ? (63 - std::countl_zero(marks)) / 8
                                                                              : 7 - std::countr_zero(marks) / 8;
            return end - 8 + last + 1;
        }
    }
    while (end > 0 && (chars[end - 1] | 0x20) == 0x20)
        --end;
    return end;
}

} // namespace

void AppendLogLine(std::string& out, LogFormat format, uint64_t millis, Pane pane, std::span<const uint8_t> chars)
{
    const std::size_t at = out.size();
    out.resize(at + LongestLogLine(chars.size()));
    out.resize(std::size_t(PutLogLine(out.data() + at, format, millis, pane, chars) - out.data()));
}

char* PutLogLine(char* p, LogFormat format, uint64_t millis, Pane pane, std::span<const uint8_t> chars)
{
    chars = chars.first(TrimmedLength(chars));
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
    return p;
}

} // namespace orvix
