// --send through the real binary: what the far side of a pseudo-terminal
// receives from an input's own device (raw: and serial:) and from
// --send-to, an answer that comes back shown in the trace beside the
// question marked as sent, and the runs refused for want of a way back.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "host/LiveChild.h"
#include "host/OrvixRun.h"
#include "host/sources/PseudoTerminal.h"

namespace orvix::test {
namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kIdentity{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
// An identity reply: manufacturer 43h, family 0041h, model 3412h, version 1.2.3.4.
const Bytes kReply{0xF0, 0x7E, 0x00, 0x06, 0x02, 0x43, 0x41, 0x00, 0x12, 0x34, 0x01, 0x02, 0x03, 0x04, 0xF7};

bool HasLine(const std::string& text, const std::string& line)
{
    return text.find(line + "\n") != std::string::npos;
}

// The device the input reads is asked, and its answer is in the trace.
TEST(SendEndToEnd, TheInputsOwnDeviceIsAskedAndItsAnswerTraced)
{
    for (const char* form : {"raw:", "serial:"}) {
        SCOPED_TRACE(form);
        PseudoTerminal device;
        ASSERT_FALSE(device.path().empty());
        const std::string in = std::string(form) + device.path() + (form[0] == 's' ? "@31250" : "");
        testing_support::LiveChild orvix({"--headless", "--timeout", "60", "--in", in, "--send", "identity", "--send",
                                          "90 3C 64", "--trace", "-"});
        Bytes want = kIdentity;
        want.insert(want.end(), {0x90, 0x3C, 0x64});
        EXPECT_EQ(testing_support::ReadUpTo(device.writer(), want.size()), want);
        ASSERT_EQ(::write(device.writer(), kReply.data(), kReply.size()), ssize_t(kReply.size()));
        const std::string reply = "F0 7E 00 06 02 43 41 00 12 34 01 02 03 04 F7  sysex 15 universal non-real-time "
                                  "device 0: identity reply Yamaha, family 41 00, model 12 34, version 01 02 03 04\n";
        EXPECT_TRUE(orvix.ReadUntil([&](const std::string& out) { return out.find(reply) != std::string::npos; }))
            << orvix.out;
        orvix.Signal(SIGTERM);
        EXPECT_EQ(orvix.Wait(), 128 + SIGTERM) << orvix.err;
        EXPECT_TRUE(HasLine(orvix.out,
                            "F0 7E 7F 06 01 F7  sysex 6 universal non-real-time device all: identity request  (sent)"))
            << orvix.out;
        EXPECT_TRUE(HasLine(orvix.out, "90 3C 64    note-on 1 C4 (60) 100  (sent)")) << orvix.out;
        EXPECT_EQ(orvix.err, "") << orvix.err;
    }
}

// --send-to: another device is sent to, in order; the run ends as usual.
TEST(SendEndToEnd, SendToNamesAnotherTarget)
{
    PseudoTerminal target;
    ASSERT_FALSE(target.path().empty());
    const OrvixRun run = RunOrvix("--in hex:903C64 --send gm-on --send all-notes-off --send-to raw:" + target.path() +
                                  " --trace - --trace-format json",
                                  false);
    Bytes want{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    for (uint8_t channel = 0; channel < 16; ++channel)
        want.insert(want.end(), {uint8_t(0xB0 | channel), 0x7B, 0x00});
    EXPECT_EQ(testing_support::ReadUpTo(target.writer(), want.size()), want);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Each sent line marked, the received one not.
    std::size_t marked = 0;
    for (std::size_t at = 0; (at = run.out.find(R"(, "sent": true})" "\n", at)) != std::string::npos; ++at)
        ++marked;
    EXPECT_EQ(marked, 17u) << run.out;
    const std::size_t note = run.out.find(R"("bytes": "90 3C 64", )");
    ASSERT_NE(note, std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(note, run.out.find('\n', note) - note).find("sent"), std::string::npos) << run.out;
}

// No way back and no --send-to: exit 2 with one line that says why.
TEST(SendEndToEnd, WithoutAWayBackTheRunIsRefused)
{
    TempPath file(".raw");
    file.Write({0x90, 0x3C, 0x64});
    const struct {
        std::string args;
        std::string line;
    } cases[] = {
        {"--in demo --send identity",
         "orvix: --send: --in demo has no way back to a device; name a target with --send-to\n"},
        {"--in hex:903C64 --send identity",
         "orvix: --send: --in hex:903C64 has no way back to a device; name a target with --send-to\n"},
        {"--in raw:" + file.path() + " --send identity",
         "orvix: --send: --in raw:" + file.path() + " has no way back to a device; name a target with --send-to\n"},
        {"--in demo --in hex:903C64 --send identity",
         "orvix: --send: with more than one --in there is no one device to send to; name a target with --send-to\n"},
        {"--in demo --send-to raw:/dev/null",
         "orvix: --send-to names where --send's bytes go: give --send BYTES too\n"},
        {"--in demo --send identity --send-to raw:" + file.path(),
         "orvix: --send-to raw:" + file.path() +
             ": " + file.path() + " is a regular file, not a device or FIFO (--capture writes files)\n"},
        {"--in demo --send 903C", "orvix: --send: '903C': the last message is not whole (90h takes 2 data bytes) "
                                  "(see --help)\n"},
        {"--in demo --send identity --send-to nowhere",
         "orvix: --send-to: unknown target 'nowhere' (jack[:PORT], alsa[:PORT], raw:DEVICE or "
         "serial:DEVICE[@BAUD]) (see --help)\n"},
    };
    for (const auto& c : cases) {
        const OrvixRun run = RunOrvix(c.args, false);
        EXPECT_EQ(run.exitCode, 2) << c.args;
        EXPECT_EQ(run.err, c.line) << c.args;
    }
}

} // namespace
} // namespace orvix::test
