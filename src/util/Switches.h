#pragma once
// One-letter command-line switches: a parameter that begins with "-" or "/"
// followed by the letter (either case); its value is the rest of the
// parameter. A text value may be quoted with '...', "..." or [...] so that it
// can hold blanks: the parameters up to the one that ends with the closing
// character are joined with single blanks.

#include <cstdint>
#include <string_view>

#include "platform/Platform.h"
#include "util/Text.h"

namespace orvix {

class Switches {
public:
    // Reads the platform's command-line parameters 1 to ParamCount() at each
    // question, so it always sees the parameters of the running program.
    explicit Switches(Platform& platform);

    // Whether the switch is given.
    bool SwitchPresent(char letter);
    // The switch's value as a signed 32-bit integer (decimal, or "$" and
    // hexadecimal digits, with an optional sign); 0 when the switch is
    // absent, has no value or the value is not a valid integer.
    int32_t SwitchInt(char letter);
    // The switch's value as text, quotes removed; empty when it is absent.
    Text SwitchStr(char letter);
    // The number of the first parameter that is the switch, 0 when none is.
    uint16_t FindSwitch(char letter);

    // 1 to 3: the quote pair (' ', " ", [ ]) whose opening character begins
    // the text; 0 when none does.
    static uint8_t QuoteIndex(std::string_view text);
    // "A" to "Z" in lower case; every other character unchanged.
    static char LoCase(char c);

private:
    Platform& platform_;
};

} // namespace orvix
