#pragma once
// Conversions between numbers and hexadecimal text: HexStr for everything
// the program shows in hexadecimal, HexVal for the value of the port switch.

#include <cstdint>
#include <string_view>

#include "util/Text.h"

namespace orvix {

// The lowest 2 x bytes upper-case hexadecimal digits of value, with leading
// zeros (digits above the value's 16 bits are "0"). A byte count below 0
// gives the empty text, one above 4 is taken as 4: the result never holds
// more than 8 characters.
Text HexStr(uint16_t value, int16_t bytes);

// Gathers the hexadecimal digits of text (either case) into value, modulo
// 65536. error is 1 when the text holds any other character (those are
// skipped), 0 otherwise. Both outputs are always written.
void HexVal(std::string_view text, uint16_t& value, int16_t& error);

// The value of one hexadecimal digit of either case, or -1.
int HexDigitValue(char c);

} // namespace orvix
