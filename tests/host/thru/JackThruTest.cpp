// --thru jack end to end: the real binary against a JACK server of the
// test's own, with jack_midi_dump on the far side. Every message the
// source delivers must come out whole, a 16 KB sysex in one event.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "host/OrvixRun.h"
#include "host/sources/LiveHarness.h"

namespace orvix::live {
namespace {

using Messages = std::vector<std::vector<uint8_t>>;

std::vector<uint8_t> Sysex(std::size_t size)
{
    std::vector<uint8_t> m{0xF0, 0x7D};
    for (std::size_t i = 0; m.size() + 1 < size; ++i)
        m.push_back(uint8_t(i * 5 % 128));
    m.push_back(0xF7);
    return m;
}

// Notes, clock, controllers, a sysex between them (jack_midi_dump shows
// up to 4 KB), a program change.
Messages Script(std::size_t sysex = 4000)
{
    Messages m;
    for (uint8_t i = 0; i < 16; ++i) {
        m.push_back({uint8_t(0x90 | i % 3), uint8_t(0x30 + i), 0x64});
        m.push_back({0xF8});
        m.push_back({uint8_t(0x80 | i % 3), uint8_t(0x30 + i), 0x00});
    }
    m.push_back({0xB1, 0x07, 0x50});
    m.push_back(Sysex(sysex));
    m.push_back({0xC5, 0x2A});
    return m;
}

// The messages jack_midi_dump printed ("   0: 90 40 7f note on ..."): the
// two-digit hex words after the colon; or the receiver's lines of hex.
Messages Dumped(const std::string& text)
{
    Messages out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.size() % 2 == 0 &&
            line.find_first_not_of("0123456789abcdef") == std::string::npos) {
            std::vector<uint8_t> message;
            for (std::size_t i = 0; i < line.size(); i += 2)
                message.push_back(uint8_t(std::stoul(line.substr(i, 2), nullptr, 16)));
            out.push_back(std::move(message));
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::istringstream words(line.substr(colon + 1));
        std::vector<uint8_t> message;
        for (std::string word;
             words >> word && word.size() == 2 && word.find_first_not_of("0123456789abcdef") == std::string::npos;)
            message.push_back(uint8_t(std::stoul(word, nullptr, 16)));
        if (!message.empty())
            out.push_back(std::move(message));
    }
    return out;
}

class JackThruTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!OnPath("jackd") || !OnPath("jack_wait") || !OnPath("jack_midi_dump"))
            GTEST_SKIP() << "jackd2 and its example clients are not installed";
        ASSERT_TRUE(server_.Start()) << "no JACK server " << server_.name();
    }

    // The far side: jack_midi_dump as thru-dump:input, or the receiver that
    // prints any event whole as thru-recv:in.
    void StartDump()
    {
        dump_ = std::make_unique<Child>("exec jack_midi_dump thru-dump >" + dumped_.path() + " 2>/dev/null");
        ASSERT_TRUE(WaitForJackPort("thru-dump:input"));
    }
    // With `times`, each line starts with the event's frame time.
    void StartReceiver(bool times = false)
    {
        const std::string sender = Sender();
        const std::string receiver = sender.substr(0, sender.rfind('/') + 1) + "orvix_jack_receiver";
        dump_ = std::make_unique<Child>("exec " + receiver + " thru-recv" + (times ? " --times" : "") + " >" +
                                        dumped_.path() + " 2>&1");
        ASSERT_TRUE(WaitForJackPort("thru-recv:in"));
    }

    // What the far side said besides the messages (the receiver's xruns).
    std::string FarSideSaid()
    {
        std::istringstream lines(dumped_.Read());
        std::string said;
        for (std::string line; std::getline(lines, line);)
            if (line.find_first_not_of("0123456789abcdef") != std::string::npos && line.size() < 200)
                said += line + "\n";
        return said;
    }

    // Waits until jack_midi_dump has printed `count` messages.
    Messages DumpedMessages(std::size_t count)
    {
        Eventually([&] { return Dumped(dumped_.Read()).size() >= count; });
        return Dumped(dumped_.Read());
    }

    // orvix headless with `args`; its exit code, standard error in `err`.
    int Run(const std::string& args, std::string& err)
    {
        TempFile errFile("orvix.err");
        Child orvix("exec " + Binary() + " --headless --stats " + args + " </dev/null >/dev/null 2>" +
                    errFile.path());
        const int code = orvix.Wait(60s);
        err = errFile.Read();
        return code;
    }

    // Periods of 21 ms: the thru frames a message byte by byte in JACK's
    // cycle, which a sanitizer slows down many times over.
    JackServer server_{1024};
    TempFile dumped_{"thru-dump.txt"};
    std::unique_ptr<Child> dump_;
};

TEST_F(JackThruTest, BytesOfARawFileGoOutAsWholeMessages)
{
    StartDump();
    const Messages sent = Script();
    TempFile in("thru-in.raw");
    // A data byte with no status first, which no event can carry; then
    // running status on the wire: JACK's events carry the status.
    std::string bytes = "\x40" + Bytes(sent) + std::string("\x90\x3c\x7f\x3c\x00", 5);
    WriteFile(in.path(), bytes);
    std::string err;
    EXPECT_EQ(Run("--in raw:" + in.path() + " --thru jack:DUMP", err), 0) << err;
    Messages expected = sent;
    expected.push_back({0x90, 0x3C, 0x7F});
    expected.push_back({0x90, 0x3C, 0x00});
    EXPECT_EQ(DumpedMessages(expected.size()), expected);
    EXPECT_NE(err.find("thru-sent: " + std::to_string(bytes.size() - 1) + "\nthru-dropped: 1\n"), std::string::npos)
        << err;
    EXPECT_NE(err.find("orvix: --thru jack:DUMP: 1 bytes that made no whole message were not sent\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("could not keep up"), std::string::npos) << err;
}

TEST_F(JackThruTest, JackInputGoesOutOnAPortOfItsOwn)
{
    StartDump();
    const Messages sent = Script();
    TempFile script("thru-send.hex"), said("thru-send.out");
    WriteFile(script.path(), HexLines(sent));
    Child sender("exec " + Sender() + " thru-send " + script.path() + " >" + said.path() + " 2>&1");
    ASSERT_TRUE(WaitForJackPort("thru-send:out"));
    TempFile errFile("orvix.err");
    Child orvix("exec " + Binary() +
                " --headless --stats --timeout 8 --in jack:thru-send --thru jack:thru-dump:input"
                " </dev/null >/dev/null 2>" +
                errFile.path());
    EXPECT_EQ(sender.Wait(), 0) << said.Read();
    EXPECT_EQ(DumpedMessages(sent.size()), sent);
    EXPECT_EQ(orvix.Wait(60s), 124) << errFile.Read();
    const std::string err = errFile.Read();
    EXPECT_NE(err.find("thru-sent: " + std::to_string(Bytes(sent).size()) + "\nthru-dropped: 0\n"), std::string::npos)
        << err;
}

// A sysex bigger than the program's receive buffer, from bytes that come
// in pieces, goes out as one event. JACK loses what a client late for its
// cycle would have read (an xrun), which a loaded machine can cause at any
// moment; a run in which the receiver saw one is made again, twice at most.
TEST_F(JackThruTest, SixteenKilobyteSysexGoesOutWhole)
{
    const Messages sent = {{0x90, 0x40, 0x40}, Sysex(16384), {0xF8}, Sysex(16384), {0x80, 0x40, 0x00}};
    TempFile in("thru-big.raw");
    WriteFile(in.path(), Bytes(sent));
    for (int run = 1;; ++run) {
        StartReceiver();
        std::string err;
        EXPECT_EQ(Run("--in raw:" + in.path() + " --thru jack:thru-recv", err), 0) << err;
        const auto ended = std::chrono::steady_clock::now();
        const auto late = [&] { return FarSideSaid().find("xruns") != std::string::npos; };
        Eventually([&] {
            return Dumped(dumped_.Read()).size() >= sent.size() ||
                   (late() && std::chrono::steady_clock::now() - ended > 3s);
        });
        const Messages got = Dumped(dumped_.Read());
        if (got != sent && late() && run < 3) {
            dump_.reset();
            continue;
        }
        EXPECT_EQ(got, sent) << err << FarSideSaid();
        EXPECT_NE(err.find("thru-dropped: 0\n"), std::string::npos) << err;
        break;
    }
}

// The far side leaves while the input goes on, and comes back: the thru
// says so, drops what came meanwhile and connects to it again.
TEST_F(JackThruTest, PortThatGoesAwayIsWaitedForAndConnectedToWhenItIsBack)
{
    StartReceiver();
    TempFile fifo("thru-in.fifo"), errFile("orvix.err");
    ASSERT_EQ(::mkfifo(fifo.path().c_str(), 0600), 0);
    Child orvix("exec " + Binary() + " --headless --stats --timeout 40 --in raw:" + fifo.path() +
                " --thru jack:thru-recv </dev/null >/dev/null 2>" + errFile.path());
    const int writer = ::open(fifo.path().c_str(), O_WRONLY | O_CLOEXEC); // not held by the receiver
    ASSERT_GE(writer, 0);
    const auto send = [&](std::initializer_list<uint8_t> bytes) {
        const std::vector<uint8_t> b(bytes);
        ASSERT_EQ(::write(writer, b.data(), b.size()), ssize_t(b.size()));
    };
    send({0x90, 0x40, 0x7F});
    EXPECT_TRUE(Eventually([&] { return Dumped(dumped_.Read()).size() == 1; })) << dumped_.Read();

    dump_.reset(); // the receiver leaves
    std::this_thread::sleep_for(500ms);
    send({0x91, 0x41, 0x7F}); // to nobody
    StartReceiver();
    // Until the thru has connected again, what is sent is lost.
    EXPECT_TRUE(Eventually([&] {
        send({0x80, 0x40, 0x00});
        std::this_thread::sleep_for(50ms);
        return !Dumped(dumped_.Read()).empty();
    }));
    ::close(writer); // the input ends, and so does the run
    EXPECT_EQ(orvix.Wait(60s), 0) << errFile.Read();
    EXPECT_EQ(Dumped(dumped_.Read()).front(), (std::vector<uint8_t>{0x80, 0x40, 0x00}));
    const std::string err = errFile.Read();
    EXPECT_NE(err.find("orvix: --thru jack:thru-recv: JACK port 'thru-recv:in' went away; waiting for it to come "
                       "back\norvix: --thru jack:thru-recv: JACK port 'thru-recv:in' is back\n"),
              std::string::npos)
        << err;
}

// Whether frames can be timed here: under ThreadSanitizer every process
// callback of orvix runs many times slower, JACK's cycles overrun (the
// receiver loses what came in them), and no spacing says anything of the
// thru's. Its paths still run in the other thru tests.
bool TimingHolds()
{
#if defined(__SANITIZE_THREAD__)
    return false;
#else
    return true;
#endif
}

// The receiver's frame times ("FRAME HEX" lines), in order.
std::vector<int64_t> FrameTimes(const std::string& text)
{
    std::vector<int64_t> frames;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t space = line.find(' ');
        if (space != std::string::npos && space > 0 &&
            line.find_first_not_of("0123456789") == space)
            frames.push_back(std::stoll(line.substr(0, space)));
    }
    return frames;
}

// How far the spacing of received messages is from `want` frames at the
// worst, over the first `count`.
int64_t WorstSpacing(const std::vector<int64_t>& frames, std::size_t count, double want)
{
    double worst = 0;
    for (std::size_t i = 1; i < count && i < frames.size(); ++i)
        worst = std::max(worst, std::abs(double(frames[i] - frames[i - 1]) - want));
    return int64_t(worst + 0.5);
}

// Each message goes out at its own frame, a period late, as its source
// time says: JACK messages sent at any offset in their periods keep their
// spacing (before, all went out at the start of a period: 4,096 or 5,120
// frames apart here, for 4,837).
TEST_F(JackThruTest, JackMessagesKeepTheirSpacingAtEveryOffset)
{
    if (!TimingHolds())
        GTEST_SKIP() << "JACK's cycles overrun under ThreadSanitizer";
    constexpr int kEvery = 4837;
    constexpr std::size_t kNotes = 8;
    Messages notes;
    for (uint8_t i = 0; i < kNotes; ++i)
        notes.push_back({0x90, uint8_t(0x30 + i), 0x64});
    TempFile script("thru-send.hex");
    WriteFile(script.path(), HexLines(notes));
    StartReceiver(true);
    // One client to look for the sender's port with, for the whole test: a
    // loaded server may refuse a client now and then, which a run made
    // again gets past.
    std::string error;
    const JackClientPtr watcher = OpenJackClient("thru-watch", error);
    ASSERT_TRUE(watcher) << error;
    const auto portUp = [&](const char* name) {
        return Eventually([&] { return jack_port_by_name(watcher.get(), name) != nullptr; });
    };
    for (const int at : {0, 37, 255}) {
        SCOPED_TRACE("first message at frame " + std::to_string(at));
        for (int run = 1;; ++run) {
            const std::size_t before = FrameTimes(dumped_.Read()).size();
            TempFile said("thru-send.out"), errFile("orvix.err");
            Child sender("exec " + Sender() + " thru-send " + script.path() + " --every " + std::to_string(kEvery) +
                         " --at " + std::to_string(at) + " >" + said.path() + " 2>&1");
            const bool senderUp = portUp("thru-send:out");
            Child orvix("exec " + Binary() +
                        " --headless --stats --timeout 4 --in jack:thru-send --thru jack:thru-recv"
                        " </dev/null >/dev/null 2>" + errFile.path());
            const int sent = senderUp ? sender.Wait() : -1;
            Eventually([&] { return FrameTimes(dumped_.Read()).size() >= before + kNotes; });
            const int ended = orvix.Wait(60s);
            std::vector<int64_t> frames = FrameTimes(dumped_.Read());
            frames.erase(frames.begin(), frames.begin() + std::ptrdiff_t(std::min(before, frames.size())));
            const int64_t worst = WorstSpacing(frames, kNotes, kEvery);
            // A host held up longer than a period (a sanitizer's, a loaded
            // machine's) shifts what follows once; such a run is made
            // again, twice at most.
            const bool whole = sent == 0 && ended == 124 && frames.size() == kNotes;
            if ((!whole || worst > 1) && run < 3)
                continue;
            EXPECT_EQ(sent, 0) << said.Read();
            EXPECT_EQ(ended, 124) << errFile.Read();
            ASSERT_EQ(frames.size(), kNotes) << dumped_.Read();
            EXPECT_LE(worst, 1) << dumped_.Read();
            break;
        }
    }
}

// Bytes whose time is a line's spacing (hex: at --rate wire) go out spaced
// as the trace shows them: a note every 0.96 ms, 46 frames at 48 kHz.
TEST_F(JackThruTest, ALinesSpacingIsKeptAtRateWire)
{
    if (!TimingHolds())
        GTEST_SKIP() << "JACK's cycles overrun under ThreadSanitizer";
    constexpr std::size_t kNotes = 40;
    std::string hex;
    for (std::size_t i = 0; i < kNotes; ++i) {
        char note[8];
        std::snprintf(note, sizeof note, "90%02X64", unsigned(0x20 + i));
        hex += note;
    }
    StartReceiver(true);
    for (int run = 1;; ++run) {
        const std::size_t before = FrameTimes(dumped_.Read()).size();
        std::string err;
        const int code = Run("--in hex:" + hex + " --rate wire --thru jack:thru-recv", err);
        Eventually([&] { return FrameTimes(dumped_.Read()).size() >= before + kNotes; });
        std::vector<int64_t> frames = FrameTimes(dumped_.Read());
        frames.erase(frames.begin(), frames.begin() + std::ptrdiff_t(std::min(before, frames.size())));
        const int64_t worst = WorstSpacing(frames, kNotes, 0.96 * 48);
        if ((code != 0 || frames.size() != kNotes || worst > 2) && run < 3)
            continue;
        EXPECT_EQ(code, 0) << err;
        ASSERT_EQ(frames.size(), kNotes) << dumped_.Read();
        EXPECT_LE(worst, 2) << dumped_.Read();
        break;
    }
}

TEST_F(JackThruTest, PortThatNamesNoneIsRefusedWithThePorts)
{
    StartDump();
    std::string err;
    EXPECT_EQ(Run("--in hex:90407f --thru jack:synth", err), 2);
    EXPECT_EQ(err, "orvix: --thru jack:synth: no JACK port matches 'synth'; the JACK ports are:\n"
                   "  jack:1  thru-dump:input\n");
}

TEST_F(JackThruTest, WithNoPortToSendToTheRefusalSaysSo)
{
    std::string err;
    EXPECT_EQ(Run("--in hex:90407f --thru jack:synth", err), 2);
    EXPECT_EQ(err, "orvix: --thru jack:synth: no JACK port matches 'synth' (JACK has no MIDI ports to send to)\n");
}

} // namespace
} // namespace orvix::live
