#include "util/Hex.h"

namespace orvix {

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
