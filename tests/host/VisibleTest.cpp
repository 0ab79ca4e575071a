/*
 * Runs Visible over a table of strings: control characters and invalid UTF-8 must come out as
 * backslash escapes, valid text unchanged.
 */
#include <gtest/gtest.h>

#include "host/Visible.h"

namespace orvix {
namespace {

TEST(Visible, ControlsAndBrokenUtf8BecomeEscapesAndTextStays)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // The C1 literal is split before 31m because a hex escape would also swallow the digits 3 and
    // 1.
    const Case cases[] = {
        {"raw:/dev/snd/midiC1D0", "raw:/dev/snd/midiC1D0"},
        {"raw:/x\x1b]2;PWNED\a\x1b[41mRED", "raw:/x\\e]2;PWNED\\x07\\e[41mRED"},
        {"tab\there\x7f", "tab\\x09here\\x7f"},
        {"Gr\xc3\xbc\xc3\x9f \xe2\x99\xab", "Gr\xc3\xbc\xc3\x9f \xe2\x99\xab"}, // valid UTF-8 stays
        {"csi \xc2\x9b" "31m", "csi \\u009b31m"},                              // a C1 control
        {"bad \xff\xc3 \xe2\x99", "bad \\xff\\xc3 \\xe2\\x99"},                 // invalid and cut short
        {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
    };
    // A failure is labelled with the escaped form, not the raw control bytes.
    for (const Case& c : cases)
        EXPECT_EQ(Visible(c.in), c.out) << c.out;
}

} // namespace
} // namespace orvix
