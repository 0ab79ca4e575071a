// --thru TARGET as the command line gives it, and the plan that refuses a
// target that is the input or another output.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "host/HostOptions.h"
#include "host/run/RunPlan.h"
#include "host/sources/ParsedInputs.h"
#include "host/thru/ThruTarget.h"

namespace orvix {
namespace {

// Checks how the text after --thru becomes a target, and when that target may not be used. The
// first test feeds texts straight to the parser, the second goes through the whole command line,
// and the third hands parsed targets to the plan maker together with an input and a capture.
// Syntax errors thus show at parsing, while clashes between files show when the plan is made,
// since that is where the other paths are known.
TEST(ThruTarget, EachKindAndWhatIsRefused)
{
    using Kind = ThruTarget::Kind;
    struct Case {
        const char* text;
        Kind kind;
        const char* port; // null: none
        const char* device;
        unsigned baud;
        const char* error; // empty: parses
    };
    const Case cases[] = {
        {"jack", Kind::Jack, nullptr, "", 0, ""},
        {"jack:synth:in", Kind::Jack, "synth:in", "", 0, ""},
        {"alsa:24:0", Kind::Alsa, "24:0", "", 0, ""},
        {"alsa", Kind::Alsa, nullptr, "", 0, ""},
        {"raw:/dev/midi1", Kind::Raw, nullptr, "/dev/midi1", 0, ""},
        {"serial:/dev/ttyUSB0", Kind::Serial, nullptr, "/dev/ttyUSB0", 31250, ""},
        {"serial:/dev/ttyUSB0@38400", Kind::Serial, nullptr, "/dev/ttyUSB0", 38400, ""},
        {"jack:", Kind::Jack, nullptr, "", 0, "give a port after the colon"},
        {"raw:", Kind::Raw, nullptr, "", 0, "needs a device or FIFO"},
        {"serial:@31250", Kind::Serial, nullptr, "", 0, "needs a device"},
        {"serial:/dev/ttyS0@fast", Kind::Serial, nullptr, "", 0, "'fast' is not a baud rate"},
        {"jackd", Kind::Raw, nullptr, "", 0, "unknown target 'jackd'"},
        {"midi", Kind::Raw, nullptr, "", 0, "unknown target"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ThruTarget target;
        std::string error;
        const bool parsed = ParseThruTarget(c.text, target, error);
        // A refused row is judged by its return value and a piece of the message; its kind and
        // device are not compared, so Kind::Raw beside "jackd" is a filler.
        if (*c.error) {
            EXPECT_FALSE(parsed);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(parsed) << error;
        EXPECT_EQ(target.kind, c.kind);
        EXPECT_EQ(target.port.has_value(), c.port != nullptr);
        if (c.port) {
            EXPECT_EQ(*target.port, c.port);
        }
        EXPECT_EQ(target.device, c.device);
        // The table holds 0 as the rate for the other kinds, and that is not checked. A serial
        // target without "@" must come out as 31250.
        if (c.kind == Kind::Serial) {
            EXPECT_EQ(target.baud, c.baud);
        }
        // The label repeats the text as given, so a rate that was filled in does not show up in
        // it.
        EXPECT_EQ(target.Label(), std::string("--thru ") + c.text);
    }
}

TEST(ThruTarget, CommandLineTakesItAndSaysWhatIsWrong)
{
    HostOptions options;
    const char* good[] = {"orvix", "--thru", "jack:synth"};
    EXPECT_EQ(ParseHostOptions(3, good, options).action, ParseResult::Action::Run);
    ASSERT_TRUE(options.thru);
    EXPECT_EQ(options.thru->kind, ThruTarget::Kind::Jack);
    EXPECT_EQ(options.thru->port, "synth");
    const char* bad[] = {"orvix", "--thru", "midi"};
    const ParseResult result = ParseHostOptions(3, bad, options);
    EXPECT_EQ(result.exitCode, 2);
    // rfind from position 0 matches at the start or not at all, so this pins the beginning of the
    // message and leaves its end free.
    EXPECT_EQ(result.message.rfind("orvix: --thru: unknown target 'midi'", 0), 0u) << result.message;
}

TEST(ThruTarget, PlanRefusesTheInputAndTheOtherOutputs)
{
    const std::string dir = testing::TempDir() + "orvix-thru-plan-" + std::to_string(::getpid());
    ::mkdir(dir.c_str(), 0700);
    // The FIFO serves as input, target or capture, depending on the row.
    const std::string input = dir + "/in.raw", fifo = dir + "/out.fifo";
    std::ofstream(input) << "\x90\x3c\x64";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::string in, thru, capture;
        const char* error; // empty: the plan is made
    };
    // The "/./" in the first row spells the input's path differently, so comparing the texts alone
    // would miss that both are one file.
    const Case cases[] = {
        {"the input's own file", "raw:" + input, "raw:" + dir + "/./in.raw", "", "is the file --in reads"},
        {"the input's FIFO", "raw:" + fifo, "raw:" + fifo, "", "is the file --in reads"},
        {"the capture's file", "demo", "raw:" + fifo, fifo, "names the file of --capture"},
        {"a FIFO of its own", "raw:" + input, "raw:" + fifo, "", ""},
        {"JACK", "raw:" + input, "jack", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostOptions options;
        options.in = test::Inputs({c.in});
        // The parser fills a target that already exists, so the optional must hold one before it
        // is dereferenced.
        options.thru.emplace();
        std::string parsed;
        ASSERT_TRUE(ParseThruTarget(c.thru, *options.thru, parsed)) << parsed;
        options.capture = c.capture;
        std::string error;
        const std::optional<RunPlan> plan = MakeRunPlan(options, TerminalFacts{}, error);
        if (*c.error) {
            EXPECT_FALSE(plan);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        } else {
            ASSERT_TRUE(plan) << error;
            ASSERT_TRUE(plan->thru);
            EXPECT_EQ(plan->thru->text, c.thru);
        }
    }
    // Both entries go first, because rmdir removes only an empty directory.
    std::remove(input.c_str());
    std::remove(fifo.c_str());
    ::rmdir(dir.c_str());
}

} // namespace
} // namespace orvix
