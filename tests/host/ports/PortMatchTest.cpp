/*
 * Checks how the text a user gives for a port becomes an index into a list of ports, or an error
 * that lists them. The tests call MatchPort with one port system, whose names and verb go into the
 * messages. The first two share a list in which some names contain the same words, so that one
 * text can fit several ports.
 */
#include <gtest/gtest.h>

#include "host/ports/PortMatch.h"

namespace orvix {
namespace {

constexpr PortSystem kJack{"jack", "JACK", "listen to"};

// The order counts: cases expect positions in this list, while messages number the ports from one,
// so index 3 is shown as jack:4.
const std::vector<PortEntry> kPorts = {
    {"system:midi_capture_1", ""},
    {"system:midi_capture_10", ""},
    {"Keystation:out", ""},
    {"a2j:Keystation [24] (capture): MIDI 1", "24:0"},
};

TEST(PortMatch, NumbersNamesAndPartsPickOnePort)
{
    struct Case {
        const char* wanted;
        std::size_t index;
    };
    // "04" is read as the number 4 and gives index 3. Names and parts of names match whatever
    // their case.
    const Case cases[] = {
        {"1", 0},
        {"04", 3},
        {"system:midi_capture_1", 0}, // whole name, though also a part of _10
        {"SYSTEM:MIDI_CAPTURE_10", 1},
        {"keystation:OUT", 2},
        {"capture): midi", 3},
        {"24:0", 3}, // an address given whole
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(MatchPort(kJack, kPorts, c.wanted, error), c.index) << c.wanted << ": " << error;
    }
}

TEST(PortMatch, NoMatchOrSeveralListTheCandidates)
{
    struct Case {
        const char* wanted;
        // Null where only the heading of the list is checked, not the whole text.
        const char* error;
    };
    // Numbers outside 1 to 4 fail like unknown names; the one of twenty digits does not even fit
    // 64 bits.
    const Case cases[] = {
        {"capture_", "'capture_' matches 2 JACK ports; name one of them:\n"
                     "  jack:1  system:midi_capture_1\n"
                     "  jack:2  system:midi_capture_10"},
        {"keystation", "'keystation' matches 2 JACK ports; name one of them:\n"
                       "  jack:3  Keystation:out\n"
                       "  jack:4  a2j:Keystation [24] (capture): MIDI 1  (24:0)"},
        {"drum", "no JACK port matches 'drum'; the JACK ports are:\n"
                 "  jack:1  system:midi_capture_1\n"
                 "  jack:2  system:midi_capture_10\n"
                 "  jack:3  Keystation:out\n"
                 "  jack:4  a2j:Keystation [24] (capture): MIDI 1  (24:0)"},
        {"5", "there is no JACK port '5'; the JACK ports are:\n"
              "  jack:1  system:midi_capture_1\n"
              "  jack:2  system:midi_capture_10\n"
              "  jack:3  Keystation:out\n"
              "  jack:4  a2j:Keystation [24] (capture): MIDI 1  (24:0)"},
        {"0", nullptr},
        {"99999999999999999999", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(MatchPort(kJack, kPorts, c.wanted, error)) << c.wanted;
        if (c.error)
            EXPECT_EQ(error, c.error);
        else
            EXPECT_NE(error.find("the JACK ports are:"), std::string::npos) << c.wanted << ": " << error;
    }
}

TEST(PortMatch, NamesAreQuotedSafely)
{
    // Control characters must come out as visible escapes, here \e and \x07, or a port's name
    // could send commands to the terminal that shows the error.
    const std::vector<PortEntry> ports = {{"evil:\x1b]2;x\a", ""}};
    std::string error;
    EXPECT_FALSE(MatchPort(kJack, ports, "\x1b[31m", error));
    EXPECT_EQ(error, "no JACK port matches '\\e[31m'; the JACK ports are:\n  jack:1  evil:\\e]2;x\\x07");
    // With no ports there is nothing to list, so the message ends with the system's own verb
    // instead.
    EXPECT_FALSE(MatchPort(kJack, {}, "x", error));
    EXPECT_EQ(error, "no JACK port matches 'x' (JACK has no MIDI ports to listen to)");
}

} // namespace
} // namespace orvix
