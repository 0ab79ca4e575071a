/*
 * Turns 16-bit values into hexadecimal text and back, four bits per digit in both directions; the
 * two conversions share no state, and the test of a single digit also stands alone.
 */
#include "util/Hex.h"

namespace orvix {

namespace {

constexpr std::string_view HexDigits = "0123456789ABCDEF";
constexpr int16_t kMaxBytes = 4;

} // namespace

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

Text HexStr(uint16_t value, int16_t bytes)
{
    if (bytes < 0)
        bytes = 0;
    if (bytes > kMaxBytes)
        bytes = kMaxBytes;
    const int n = 2 * bytes;
    char digits[2 * kMaxBytes];
    uint32_t rest = value;
    // Filled from the right: value 0x2A with 2 bytes gives A, 2, 0, 0 and so "002A".
    for (int position = n - 1; position >= 0; --position) {
        digits[position] = HexDigits[rest & 0x0F];
        rest >>= 4;
    }
    return Text(std::string_view(digits, std::size_t(n)));
}

void HexVal(std::string_view text, uint16_t& value, int16_t& error)
{
    uint16_t result = 0;
    int16_t failed = 0;
    for (char c : text) {
        const int digit = HexDigitValue(c);
        // There is no early exit: "1G2" yields 0x12 with error 1.
        if (digit < 0)
            failed = 1;
        else
            result = uint16_t(result * 16 + digit);
    }
    value = result;
    error = failed;
}

} // namespace orvix
