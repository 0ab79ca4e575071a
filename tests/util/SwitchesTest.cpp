/*
 * Checks how switches such as /P330 or -I5 are found on a command line and read as text or as
 * integers. Each command line is given to a fresh machine, and the questions are asked of a
 * Switches object built while that machine runs. The static helpers QuoteIndex and LoCase are
 * checked directly, without a machine.
 */
#include "util/Switches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/Machine.h"

namespace orvix {
namespace {

// Runs a question about the switches on a machine given this command line
// (split at blanks, as DOS does).
template <class Question>
void WithCommandLine(const std::vector<std::string>& words, Question question)
{
    Machine machine;
    machine.Run(
        [&] {
            // Lives only as long as the callback, so a question must not keep the reference it is
            // given.
            Switches switches(machine);
            question(switches);
        },
        words);
}

struct StrCase {
    std::string commandLine;
    // The position counts parameters from 1 and 0 means not found: in "/D /I5 -P2a0" the switch is
    // the third.
    uint16_t found; // FindSwitch('P')
    std::string value;
};

TEST(Switches, TextValueOfP)
{
    // An opening quote or bracket makes the value run on over later parameters, joined by one
    // blank each, until a parameter ends in the matching closer; without one it runs to the end of
    // the line. In "/P'a b'c d' e" the quote inside "b'c" ends no parameter, so the value is "a
    // b'c d". When a switch is repeated, the first one counts.
    const StrCase cases[] = {
        {"/p330", 1, "330"},
        {"/P330", 1, "330"},
        {"-p330", 1, "330"},
        {"-P330", 1, "330"},
        {"/Port", 1, "ort"},
        {"/P300 /P330", 1, "300"},
        {"/D /I5 -P2a0", 3, "2a0"},
        {"- / P/ P330 x/P1", 0, ""},
        {"", 0, ""},
        {"/P", 1, ""},
        {"/P'3 30'", 1, "3 30"},
        {"/P'a   b'", 1, "a b"},
        {"/P[330]", 1, "330"},
        {"/P[330] /I5", 1, "330"},
        {"/P[ 330]", 1, " 330"},
        {"/P[330 /I5", 1, "330 /I5"},
        {"/P[330", 1, "330"},
        {"/P''", 1, ""},
        {"/P'", 1, ""},
        {"/P' x'", 1, " x"},
        {"/P[]", 1, ""},
        {"/P]330", 1, "]330"},
        {"/P'a] b'", 1, "a] b"},
        {"/P\"a  b\"", 1, "a b"},
        {"/P\"a' b\"", 1, "a' b"},
        {"/P[a] b]", 1, "a"},
        {"/P'a b'c d' e", 1, "a b'c d"},
    };
    for (const StrCase& c : cases) {
        WithCommandLine({c.commandLine}, [&](Switches& switches) {
            EXPECT_EQ(switches.FindSwitch('P'), c.found) << c.commandLine;
            EXPECT_EQ(switches.FindSwitch('p'), c.found) << c.commandLine;
            EXPECT_EQ(switches.SwitchPresent('P'), c.found != 0) << c.commandLine;
            EXPECT_EQ(switches.SwitchStr('P').view(), c.value) << c.commandLine;
            EXPECT_EQ(switches.SwitchStr('p').view(), c.value) << c.commandLine;
        });
    }
}

TEST(Switches, JoinedParametersAreStillSwitchesOfTheirOwn)
{
    WithCommandLine({"/P[330 /I5"}, [](Switches& switches) {
        EXPECT_EQ(switches.FindSwitch('I'), 2);
        EXPECT_EQ(switches.SwitchInt('I'), 5);
    });
}

struct IntCase {
    std::string commandLine;
    int32_t value;
};

TEST(Switches, IntegerValueOfI)
{
    // The sign comes before the $ of a hex number, so "/I-$10" is -16 but "/I$-3" is invalid. The
    // range is that of a signed 32-bit integer with the sign applied: $80000000 is accepted only
    // when negative.
    const IntCase cases[] = {
        {"/I5", 5},
        {"/i12", 12},
        {"/I05", 5},
        {"/I+7", 7},
        {"/I-3", -3},
        {"/I$A", 10},
        {"/I$a", 10},
        {"/I-$10", -16},
        {"/I5 /I7", 5},
        {"/I2147483647", 2147483647},
        {"/I-2147483648", INT32_MIN},
        {"/I$7FFFFFFF", 2147483647},
        {"/I-$80000000", INT32_MIN},
        // Not a valid integer, no value or no switch: 0.
        {"/I5x", 0},
        {"/I", 0},
        {"", 0},
        {"/P5", 0},
        {"/I+", 0},
        {"/I-", 0},
        {"/I$", 0},
        {"/I--3", 0},
        {"/I$-3", 0},
        {"/I0x10", 0},
        {"/I$G", 0},
        {"/IA", 0},
        {"/I2147483648", 0},
        {"/I-2147483649", 0},
        {"/I$80000000", 0},
        {"/I99999999999", 0},
        {"/I$100000000", 0},
    };
    for (const IntCase& c : cases)
        WithCommandLine({c.commandLine}, [&](Switches& switches) {
            EXPECT_EQ(switches.SwitchInt('I'), c.value) << c.commandLine;
        });
}

TEST(Switches, LongValuesAreCutAt255)
{
    const std::string x250(250, 'x');
    // A closing character that no longer fits is not there to drop: the
    // value keeps every character it holds.
    WithCommandLine({"/P[" + x250, "abcdefgh]"}, [&](Switches& switches) {
        // 250 characters, the joining blank and "abcd" make 255, so "efgh]" is cut.
        EXPECT_EQ(switches.SwitchStr('P').view(), x250 + " abcd");
    });
    // Here the bracket is the 255th character, so it still fits and is dropped, leaving 254.
    WithCommandLine({"/P[" + x250, "abc]"}, [&](Switches& switches) {
        EXPECT_EQ(switches.SwitchStr('P').view(), x250 + " abc");
    });
    WithCommandLine({"/P" + std::string(300, 'y') + "]"}, [&](Switches& switches) {
        EXPECT_EQ(switches.SwitchStr('P').view(), std::string(255, 'y'));
    });
    // The opening bracket does not count towards the limit: 255 characters of the text remain.
    WithCommandLine({"/P[" + std::string(300, 'z') + "]"}, [&](Switches& switches) {
        EXPECT_EQ(switches.SwitchStr('P').view(), std::string(255, 'z'));
    });
}

TEST(Switches, QuoteIndexAndLoCase)
{
    // Only the first character decides, and a closing bracket is no opener.
    EXPECT_EQ(Switches::QuoteIndex(""), 0);
    EXPECT_EQ(Switches::QuoteIndex("'x"), 1);
    EXPECT_EQ(Switches::QuoteIndex("\""), 2);
    EXPECT_EQ(Switches::QuoteIndex("[330"), 3);
    EXPECT_EQ(Switches::QuoteIndex("]"), 0);
    EXPECT_EQ(Switches::QuoteIndex("x'"), 0);

    EXPECT_EQ(Switches::LoCase('A'), 'a');
    EXPECT_EQ(Switches::LoCase('Z'), 'z');
    EXPECT_EQ(Switches::LoCase('a'), 'a');
    // '@' and '[' are the ASCII neighbours of 'A' and 'Z', so they catch a range that is one too
    // wide.
    EXPECT_EQ(Switches::LoCase('@'), '@');
    EXPECT_EQ(Switches::LoCase('['), '[');
    EXPECT_EQ(Switches::LoCase('\xC4'), '\xC4');
}

} // namespace
} // namespace orvix
