// Which raw: paths are a sound card's raw MIDI device node, read through
// the rawmidi interface rather than as a plain device.

#include <gtest/gtest.h>

#include "host/sources/RawMidiSource.h"

namespace orvix {
namespace {

TEST(RawMidiNode, OnlyMidiCxDyNamesACardAndDevice)
{
    struct Case {
        const char* path;
        bool node;
        int card, device;
    };
    const Case cases[] = {
        {"/dev/snd/midiC1D0", true, 1, 0}, {"midiC12D3", true, 12, 3},          {"/dev/snd/midiC1D0x", false, 0, 0},
        {"/dev/snd/midiC1", false, 0, 0},  {"/dev/snd/controlC0", false, 0, 0}, {"/dev/snd/midiC-1D0", false, 0, 0},
        {"/tmp/midiC1D0/x", false, 0, 0},
    };
    for (const Case& c : cases) {
        int card = -7, device = -7;
        EXPECT_EQ(RawMidiNode(c.path, card, device), c.node) << c.path;
        if (c.node) {
            EXPECT_EQ(card, c.card) << c.path;
            EXPECT_EQ(device, c.device) << c.path;
        }
    }
}

} // namespace
} // namespace orvix
