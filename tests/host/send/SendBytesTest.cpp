// --send's bytes: the names, hex written together or apart, and the
// faults refused with a reason that points at the byte.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/send/SendBytes.h"

namespace orvix {
namespace {

using Bytes = std::vector<uint8_t>;

// Checks ParseSendBytes from both sides, with tables of texts it must turn into exact bytes and of
// texts it must refuse with a given reason. An accepted text yields its bytes just as written; a
// refused one returns false and fills the error string. This helper builds the longest expected
// result, three bytes for each of 16 channels, 48 in all, from B0 7B 00 up to BF 7B 00.
Bytes AllNotesOff()
{
    Bytes b;
    for (uint8_t c = 0; c < 16; ++c)
        b.insert(b.end(), {uint8_t(0xB0 | c), 0x7B, 0x00});
    return b;
}

TEST(SendBytes, NamesAndHexInAnyLayout)
{
    // Bytes are neither added nor reordered: 90 3C 64 3E 64 stays five bytes, with no second 90
    // put in, and the F8 stays between the 3C and the 64.
    const struct {
        const char* text;
        Bytes want;
    } cases[] = {
        {"identity", {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}},
        {"gm-on", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
        {"all-notes-off", AllNotesOff()},
        {"F07E7F0601F7", {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}},
        {"f0 7e 7f 06 01 f7", {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}},
        {"90,3C,64", {0x90, 0x3C, 0x64}},
        {" 903C 64\t", {0x90, 0x3C, 0x64}},
        {"90 3C 64 3E 64", {0x90, 0x3C, 0x64, 0x3E, 0x64}}, // running status
        {"90 3C F8 64", {0x90, 0x3C, 0xF8, 0x64}},          // a clock inside a message
        {"FE", {0xFE}},
        {"F6", {0xF6}},
        {"C0 05", {0xC0, 0x05}},
    };
    for (const auto& c : cases) {
        Bytes bytes;
        std::string error;
        EXPECT_TRUE(ParseSendBytes(c.text, bytes, error)) << c.text << ": " << error;
        EXPECT_EQ(bytes, c.want) << c.text;
    }
}

TEST(SendBytes, RefusesWhatIsNotWholeMessagesInHex)
{
    // Separators end a byte, so "9 0" is two lone digits and not 90. Names match in lower case
    // only: "Identity" is read as hex and fails at its I. Positions count from 1, so in 90 3C 80
    // the byte at fault is byte 3.
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"", "give identity, gm-on or all-notes-off, or bytes in hex"},
        {" , ", "give identity, gm-on or all-notes-off, or bytes in hex"},
        {"1,2", "'1' is an odd number of hex digits: give two for each byte (such as 01)"},
        {"9 0 3C 64", "'9' is an odd number of hex digits"},
        {"903", "'903' is an odd number of hex digits"},
        {"0x90 3C 64", "'x' is not a hex digit"},
        {"90-3C-64", "'-' is not a hex digit"},
        {"Identity", "'I' is not a hex digit"},
        {"3C 64", "byte 1 (3C) is a data byte with no status byte before it"},
        {"F7", "byte 1 (F7) ends no system exclusive"},
        {"90 3C 80 3C 00", "byte 3 (80) cuts the 90h message before it short"},
        {"90 3C", "the last message is not whole (90h takes 2 data bytes)"},
        {"F0 7E 7F 06 01", "the last message is not whole (a system exclusive ends with F7)"},
        {"F0 7E 90 3C 64", "byte 3 (90) cuts the F0h message before it short"},
    };
    for (const auto& c : cases) {
        Bytes bytes;
        std::string error;
        EXPECT_FALSE(ParseSendBytes(c.text, bytes, error)) << c.text;
        // The reason need only occur somewhere in the error, so wording around it may change
        // without breaking the test.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << ": " << error;
    }
}

} // namespace
} // namespace orvix
