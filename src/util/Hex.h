#pragma once
// Conversions between numbers and hexadecimal text: HexStr for everything
// the program shows in hexadecimal, HexVal for the value of the port switch,
// ReadHexBytes for bytes written out in hex.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "util/Text.h"

namespace orvix {

// Upper-case hexadecimal digits, by value.
inline constexpr std::string_view kHexDigits = "0123456789ABCDEF";

// The two digits of every byte, by value.
inline constexpr std::array<std::array<char, 2>, 256> kHexPairs = [] {
    std::array<std::array<char, 2>, 256> pairs{};
    for (std::size_t b = 0; b < pairs.size(); ++b)
        pairs[b] = {kHexDigits[b >> 4], kHexDigits[b & 0x0F]};
    return pairs;
}();

// Appends what HexStr gives, two digits a byte. Inline, as the monitor formats
// a byte or two for every line it writes.
inline void AppendHex(Text& text, uint16_t value, int16_t bytes)
{
    constexpr int16_t kMaxBytes = 4;
    if (bytes < 0)
        bytes = 0;
    if (bytes > kMaxBytes)
        bytes = kMaxBytes;
    // Byte `i` counts from the right; those above the value's two are 0.
    for (int i = bytes - 1; i >= 0; --i) {
        const std::array<char, 2>& pair = kHexPairs[i < 2 ? uint8_t(value >> (8 * i)) : 0];
        text += pair[0];
        text += pair[1];
    }
}

// The lowest 2 x bytes upper-case hexadecimal digits of value, with leading
// zeros (digits above the value's 16 bits are "0"). A byte count below 0
// gives the empty text, one above 4 is taken as 4: the result never holds
// more than 8 characters.
inline Text HexStr(uint16_t value, int16_t bytes)
{
    Text text;
    AppendHex(text, value, bytes);
    return text;
}

// Stores the two digits HexStr(b, 1) gives at `at`, for a line kept in a
// fixed-size buffer: one two-byte copy.
inline void PutHexByte(char* at, uint8_t b)
{
    std::memcpy(at, kHexPairs[b].data(), 2);
}

// Gathers the hexadecimal digits of text (either case) into value, modulo
// 65536. error is 1 when the text holds any other character (those are
// skipped), 0 otherwise. Both outputs are always written.
void HexVal(std::string_view text, uint16_t& value, int16_t& error);

// The value of one hexadecimal digit of either case, or -1.
int HexDigitValue(char c);

// What can go wrong reading bytes in hex, and where: the run of characters
// between separators it is in ([runBegin, runEnd) of the text), and `at`,
// the index of the character that is no hex digit, or for a run that ends
// with a lone digit, runEnd (the separator after it, or the text's end).
struct HexBytesFault {
    enum class Kind { None, NotDigit, OddRun };
    Kind kind = Kind::None;
    std::size_t runBegin = 0;
    std::size_t runEnd = 0;
    std::size_t at = 0;
    explicit operator bool() const { return kind != Kind::None; }
};

// Blanks, tabs and commas go between bytes written in hex.
constexpr bool IsHexSeparator(char c) { return c == ' ' || c == '\t' || c == ','; }

// Reads bytes written in hex, two digits a byte, handing each to `put`
// (a callable taking a uint8_t) as it is read. Separators go between bytes,
// never inside one: "1,2" is no byte 12h. Stops at the first fault, in the
// order of the text: a character that is no hex digit, or a run between
// separators that ends with a lone digit.
template <class Put>
HexBytesFault ReadHexBytes(std::string_view text, Put&& put)
{
    std::size_t i = 0;
    while (i < text.size()) {
        if (IsHexSeparator(text[i])) {
            ++i;
            continue;
        }
        const std::size_t begin = i;
        std::size_t end = begin;
        while (end < text.size() && !IsHexSeparator(text[end]))
            ++end;
        int high = -1;
        for (; i < end; ++i) {
            const int digit = HexDigitValue(text[i]);
            if (digit < 0)
                return {HexBytesFault::Kind::NotDigit, begin, end, i};
            if (high < 0) {
                high = digit;
            } else {
                put(uint8_t(high << 4 | digit));
                high = -1;
            }
        }
        if (high >= 0)
            return {HexBytesFault::Kind::OddRun, begin, end, end};
    }
    return {};
}

} // namespace orvix
