/*
 * Checks the hex helpers in both directions, from numbers to digits and from text back to values
 * or bytes. Most tests walk a table of inputs and expected results, and print the failing input
 * with the mismatch. The PutHexByte test instead takes HexStr as its reference, so it relies on
 * the HexStr table being right.
 */
#include "util/Hex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvix {
namespace {

struct HexStrCase {
    uint16_t value;
    int16_t bytes;
    std::string_view expected;
};

TEST(HexStr, GivesTheLowDigitsWithLeadingZeros)
{
    // A count of n bytes gives 2n digits: 0xABCD with 3 gives 00ABCD, while 0x1234 with 1 keeps
    // only the low byte, 34.
    const HexStrCase cases[] = {
        {0x0000, 1, "00"},       {0x00FF, 1, "FF"},       {0x2000, 2, "2000"},
        {0x3FFF, 2, "3FFF"},     {0x1234, 1, "34"},       {0x000A, 2, "000A"},
        {0xABCD, 3, "00ABCD"},   {0xABCD, 4, "0000ABCD"}, {0xFFFF, 2, "FFFF"},
        {0x1234, 0, ""},         {0xFFFF, 0, ""},
        // Counts outside 0..4 are clamped.
        {0x1234, -1, ""},        {0x1234, INT16_MIN, ""}, {0xABCD, 5, "0000ABCD"},
        {0xABCD, INT16_MAX, "0000ABCD"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexStr(c.value, c.bytes).view(), c.expected)
            << "value " << c.value << " bytes " << c.bytes;
}

TEST(PutHexByte, StoresWhatHexStrGivesForEveryByteAndNothingBeside)
{
    // The counter is wider than a byte, since a uint8_t would wrap from 255 to 0 and never end the
    // loop.
    for (unsigned b = 0; b < 256; ++b) {
        // The brackets are guards: a third character or a terminating null written after the two
        // digits would change the closing one.
        char line[] = "<..>";
        PutHexByte(line + 1, uint8_t(b));
        EXPECT_EQ(std::string_view(line), "<" + std::string(HexStr(uint16_t(b), 1).view()) + ">") << b;
    }
}

struct HexValCase {
    std::string_view text;
    uint16_t value;
    int16_t error;
};

TEST(HexVal, GathersDigitsAndFlagsStrayCharacters)
{
    // Only the last four digits count, so 12345 gives 0x2345. A stray character sets the error but
    // takes no digit's place: 33G0 still gives 0x0330.
    const HexValCase cases[] = {
        {"", 0x0000, 0},      {"330", 0x0330, 0},   {"0330", 0x0330, 0},
        {"00330", 0x0330, 0}, {"3e8", 0x03E8, 0},   {"3E8", 0x03E8, 0},
        {"aBcD", 0xABCD, 0},  {"FFFF", 0xFFFF, 0},  {"12345", 0x2345, 0},
        {"$330", 0x0330, 1},  {"330h", 0x0330, 1},  {"0x330", 0x0330, 1},
        {"33G0", 0x0330, 1},  {"   ", 0x0000, 1},   {"-1", 0x0001, 1},
        {"g", 0x0000, 1},
    };
    for (const auto& c : cases) {
        // Neither start value is expected in any row, so an output left unwritten fails, even for
        // empty text.
        uint16_t value = 0xDEAD;
        int16_t error = 7;
        HexVal(c.text, value, error);
        EXPECT_EQ(value, c.value) << '"' << c.text << '"';
        EXPECT_EQ(error, c.error) << '"' << c.text << '"';
    }
}

struct HexBytesCase {
    std::string_view text;
    std::vector<uint8_t> bytes; // those read before the fault
    HexBytesFault::Kind kind;
    // Offsets into text, with runEnd one past the run. In 12G3 5 the run is 0 to 4 and the G is at
    // 2; for an odd run, at equals runEnd.
    std::size_t runBegin, runEnd, at;
};

// Each fault is the first in the text, and names its run and character.
TEST(ReadHexBytes, ReadsPairsBetweenSeparatorsAndStopsAtTheFirstFault)
{
    using Kind = HexBytesFault::Kind;
    const HexBytesCase cases[] = {
        {"", {}, Kind::None, 0, 0, 0},
        {" ,\t", {}, Kind::None, 0, 0, 0},
        {"903c64", {0x90, 0x3C, 0x64}, Kind::None, 0, 0, 0},
        {"90, 3C\t64", {0x90, 0x3C, 0x64}, Kind::None, 0, 0, 0},
        {"90 3 C", {0x90}, Kind::OddRun, 3, 4, 4},
        {"90 123", {0x90, 0x12}, Kind::OddRun, 3, 6, 6},
        {"12G3 5", {0x12}, Kind::NotDigit, 0, 4, 2},
        {"123G", {0x12}, Kind::NotDigit, 0, 4, 3},
        {"1,2", {}, Kind::OddRun, 0, 1, 1},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes;
        const HexBytesFault fault = ReadHexBytes(c.text, [&bytes](uint8_t b) { bytes.push_back(b); });
        EXPECT_EQ(bytes, c.bytes) << '"' << c.text << '"';
        EXPECT_EQ(fault.kind, c.kind) << '"' << c.text << '"';
        // Rows without a fault leave their zero offsets unchecked.
        if (fault) {
            EXPECT_EQ(fault.runBegin, c.runBegin) << '"' << c.text << '"';
            EXPECT_EQ(fault.runEnd, c.runEnd) << '"' << c.text << '"';
            EXPECT_EQ(fault.at, c.at) << '"' << c.text << '"';
        }
    }
}

} // namespace
} // namespace orvix
