// --in parsed once: what each kind reads, and what it refuses before any
// source is opened.

#include <gtest/gtest.h>

#include "host/sources/InputPlan.h"

namespace orvix {
namespace {

// Checks how ParseInputPlan turns the text of one --in into an InputPlan, or into an error and no
// plan. Each accepted text is compared field by field, so a kind that fills a field it has no use
// for fails as well. InputPathOf is then asked, on the same plan, which file the input reads.
TEST(InputPlan, EachKindKeepsWhatItReads)
{
    struct Case {
        const char* text;
        EndpointKind kind;
        std::vector<uint8_t> bytes;
        const char* path;
        unsigned baud;
        std::optional<std::string> port;
    };
    // The devices and files named here are not set up by the test, so a plan must come from the
    // text alone. "alsa" has no port while "alsa:" has an empty one, and the two must stay
    // distinct. Only the first colon splits, so jack:synth:in keeps the port synth:in. A serial
    // device without @BAUD gets 31250, and the other kinds keep 0.
    const Case cases[] = {
        {"demo", EndpointKind::Demo, {}, "", 0, std::nullopt},
        {"hex:90 3C,64", EndpointKind::Hex, {0x90, 0x3C, 0x64}, "", 0, std::nullopt},
        {"hex:", EndpointKind::Hex, {}, "", 0, std::nullopt},
        {"raw:/tmp/a b", EndpointKind::Raw, {}, "/tmp/a b", 0, std::nullopt},
        {"raw:-", EndpointKind::Raw, {}, "-", 0, std::nullopt},
        {"smf:song.mid", EndpointKind::Smf, {}, "song.mid", 0, std::nullopt},
        {"serial:/dev/ttyUSB0@115200", EndpointKind::Serial, {}, "/dev/ttyUSB0", 115200, std::nullopt},
        {"serial:/dev/ttyS0", EndpointKind::Serial, {}, "/dev/ttyS0", 31250, std::nullopt},
        {"rawmidi:1,0", EndpointKind::RawMidi, {}, "1,0", 0, std::nullopt},
        {"alsa", EndpointKind::Alsa, {}, "", 0, std::nullopt},
        {"alsa:", EndpointKind::Alsa, {}, "", 0, ""},
        {"jack:synth:in", EndpointKind::Jack, {}, "", 0, "synth:in"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const std::optional<InputPlan> input = ParseInputPlan(c.text, error);
        // Must stop the test here on failure, since the lines below dereference the plan.
        ASSERT_TRUE(input) << error;
        EXPECT_EQ(input->text, c.text);
        EXPECT_EQ(input->kind, c.kind);
        EXPECT_EQ(input->bytes, c.bytes);
        EXPECT_EQ(input->path, c.path);
        EXPECT_EQ(input->baud, c.baud);
        EXPECT_EQ(input->port, c.port);
        // The file it reads is the path of a file kind, nothing otherwise.
        const bool file = c.kind == EndpointKind::Raw || c.kind == EndpointKind::Smf ||
                          c.kind == EndpointKind::Serial;
        // rawmidi:1,0 shows the difference: its path field holds "1,0", yet it names no file, so
        // the answer is empty.
        EXPECT_EQ(InputPathOf(*input), file ? c.path : "");
    }
}

TEST(InputPlan, WhatNoSourceCanReadIsRefusedWithItsReason)
{
    struct Case {
        const char* text;
        const char* error;
    };
    // A bare prefix is refused where a path or device is needed, although "hex:" alone is accepted
    // as no bytes. "demo:" is unknown because demo is matched without a colon. For serial,
    // "@31250" leaves nothing before the @, so the device is what is missing, not the rate.
    const Case cases[] = {
        {"tape:x", "--in: unknown source 'tape:x' (demo, hex:BYTES, raw:PATH, smf:PATH, serial:DEVICE[@BAUD], "
                   "rawmidi:DEVICE, alsa[:PORT] or jack[:PORT])"},
        {"demo:", "--in: unknown source 'demo:' (demo, hex:BYTES, raw:PATH, smf:PATH, serial:DEVICE[@BAUD], "
                  "rawmidi:DEVICE, alsa[:PORT] or jack[:PORT])"},
        {"hex:9", "hex: source: odd number of hex digits"},
        {"hex:zz", "hex: source: 'z' is not a hex digit"},
        {"hex:1,2", "hex: source: a lone digit before ','; each byte is two hex digits together"},
        {"raw:", "raw: source needs a path (or - for standard input)"},
        {"smf:", "smf: source needs the path of a MIDI file"},
        {"serial:", "serial: source needs a device (such as serial:/dev/ttyUSB0)"},
        {"serial:@31250", "serial: source needs a device (such as serial:/dev/ttyUSB0)"},
        {"serial:/dev/null@fast", "serial:/dev/null@fast: 'fast' is not a baud rate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        EXPECT_FALSE(ParseInputPlan(c.text, error));
        // The whole message is compared, so a change to its wording has to be made here too.
        EXPECT_EQ(error, c.error);
    }
}

} // namespace
} // namespace orvix
