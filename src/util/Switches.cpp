#include "util/Switches.h"

#include "util/Hex.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace orvix {

namespace {

constexpr std::string_view SwitchChars = "-/";

struct QuotePair {
    char opening;
    char closing;
};
// Numbered 1 to 3 by QuoteIndex.
constexpr QuotePair QuotePairs[] = {{'\'', '\''}, {'"', '"'}, {'[', ']'}};

// The value of a digit in the given base, or -1.
int DigitValue(char c, int base)
{
    const int digit = HexDigitValue(c);
    return digit < base ? digit : -1;
}

// Converts a whole text to a signed 32-bit integer: blanks, an optional
// sign, then decimal digits or "$" and hexadecimal digits. False when a
// character is left over, there is no digit or the number does not fit.
bool ParseInteger(std::string_view text, int32_t& result)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    }
    if (i == text.size())
        return false; // no digit at all
    // The magnitude may reach 2^31 for the most negative number.
    const uint32_t limit = negative ? uint32_t(std::numeric_limits<int32_t>::max()) + 1u
                                    : uint32_t(std::numeric_limits<int32_t>::max());
    uint32_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const int digit = DigitValue(text[i], base);
        if (digit < 0)
            return false;
        if (magnitude > (limit - uint32_t(digit)) / uint32_t(base))
            return false; // does not fit 32 bits
        magnitude = magnitude * uint32_t(base) + uint32_t(digit);
    }
    result = negative ? int32_t(0u - magnitude) : int32_t(magnitude);
    return true;
}

// The value of a switch parameter: everything behind prefix and letter.
std::string_view ValueOf(std::string_view parameter)
{
    return parameter.size() > 2 ? parameter.substr(2) : std::string_view{};
}

} // namespace

Switches::Switches(Platform& platform) : platform_(platform) {}

char Switches::LoCase(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c + 0x20) : c;
}

uint8_t Switches::QuoteIndex(std::string_view text)
{
    if (text.empty())
        return 0;
    for (uint8_t index = 1; index <= std::size(QuotePairs); ++index)
        if (text.front() == QuotePairs[index - 1].opening)
            return index;
    return 0;
}

uint16_t Switches::FindSwitch(char letter)
{
    letter = LoCase(letter);
    // The result is a 16-bit parameter number: later parameters cannot be named.
    const int count = std::min(platform_.ParamCount(), int(std::numeric_limits<uint16_t>::max()));
    for (int index = 1; index <= count; ++index) {
        const std::string_view parameter = platform_.ParamStr(index);
        if (parameter.size() >= 2 && SwitchChars.find(parameter[0]) != std::string_view::npos &&
            LoCase(parameter[1]) == letter)
            return uint16_t(index);
    }
    return 0;
}

bool Switches::SwitchPresent(char letter)
{
    return FindSwitch(letter) != 0;
}

int32_t Switches::SwitchInt(char letter)
{
    const uint16_t index = FindSwitch(letter);
    if (index == 0)
        return 0;
    int32_t result = 0;
    if (!ParseInteger(ValueOf(platform_.ParamStr(index)), result))
        return 0;
    return result;
}

Text Switches::SwitchStr(char letter)
{
    const uint16_t index = FindSwitch(letter);
    if (index == 0)
        return {};
    std::string_view value = ValueOf(platform_.ParamStr(index));
    const uint8_t quote = QuoteIndex(value);
    if (quote == 0)
        return Text(value);
    const char closing = QuotePairs[quote - 1].closing;
    value.remove_prefix(1);
    if (!value.empty() && value.back() == closing) {
        value.remove_suffix(1);
        return Text(value);
    }

    // The value goes on in the following parameters, up to the one that
    // ends with the closing character.
    Text result(value);
    const int count = platform_.ParamCount();
    for (int next = index + 1; next <= count; ++next) {
        const std::string_view parameter = platform_.ParamStr(next);
        const bool fits = result.size() + 1 + parameter.size() <= Text::kCapacity;
        result += ' ';
        result += parameter;
        if (!parameter.empty() && parameter.back() == closing) {
            // A value cut at the capacity does not hold the closing
            // character: then nothing is dropped.
            if (fits)
                result.DropLast();
            break;
        }
    }
    return result;
}

} // namespace orvix
