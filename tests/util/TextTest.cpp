/*
 * Checks that Text cuts appended characters at its capacity of 255, and that numbers appended to
 * it read the same as from the standalone formatters.
 */
#include "util/Text.h"

#include <gtest/gtest.h>

#include <string>

#include "util/Hex.h"

namespace orvix {
namespace {

TEST(Text, AppendsWhatFitsAndCutsAt255)
{
    const std::string long300(300, 'x');
    Text text("ab");
    // 2 + 250 makes 252, which leaves room for three more characters.
    text += std::string_view(long300).substr(0, 250);
    EXPECT_EQ(text.size(), 252u);
    text += "cdefg"; // three fit
    EXPECT_EQ(text.size(), Text::kCapacity);
    EXPECT_EQ(text.view().substr(250), "xxcde");
    text += "h";
    text += 'i';
    EXPECT_EQ(text.size(), Text::kCapacity);
    EXPECT_EQ(Text(long300).view(), std::string(255, 'x'));
}

TEST(Text, NumbersAppendOntoTheTextAsDecStrAndHexStrGiveThem)
{
    struct Case {
        int32_t n;
        std::string_view decimal;
    };
    // The lowest int32_t is written as a subtraction because 2147483648 does not fit an int
    // literal.
    const Case cases[] = {
        {0, "0"}, {7, "7"}, {16, "16"}, {9999, "9999"}, {-1, "-1"}, {2147483647, "2147483647"},
        {-2147483647 - 1, "-2147483648"},
    };
    for (const Case& c : cases) {
        Text text("C");
        AppendDec(text, c.n);
        EXPECT_EQ(text.view(), "C" + std::string(c.decimal));
        EXPECT_EQ(DecStr(c.n).view(), c.decimal);
    }
    Text text("$");
    AppendHex(text, 0x3C, 1);
    AppendHex(text, 0xABCD, 3);
    // Zero bytes append nothing, so the text stays as the first two calls left it.
    AppendHex(text, 0x1234, 0);
    EXPECT_EQ(text.view(), "$3C00ABCD");

    // Near the end of the buffer the digits are cut like any character.
    Text full(std::string(253, '.'));
    // 253 dots leave two places: AB fits, CD is dropped, and the 5 after it finds no room.
    AppendHex(full, 0xABCD, 2);
    AppendDec(full, 5);
    EXPECT_EQ(full.view().substr(250), "...AB");
}

} // namespace
} // namespace orvix
