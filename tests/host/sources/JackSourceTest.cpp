// The JACK source end to end: the real binary against a JACK server of the
// test's own, fed by the test sender. Each screen must be the one a lossless
// replay of the same bytes shows.

#include <gtest/gtest.h>

#include "host/OrvixRun.h"
#include "host/framing/MidiFramer.h"
#include "host/sources/LiveHarness.h"

namespace orvix::live {
namespace {

using Messages = std::vector<std::vector<uint8_t>>;

std::vector<uint8_t> Sysex(std::size_t size, unsigned step)
{
    std::vector<uint8_t> m{0xF0, 0x7D};
    for (std::size_t i = 0; m.size() + 1 < size; ++i)
        m.push_back(uint8_t(i * step % 128));
    m.push_back(0xF7);
    return m;
}

// Notes and controllers on a few channels, timing clock, a 1,000-byte and
// a 16,000-byte sysex, and a program change to end with.
Messages Script(uint8_t program)
{
    Messages m;
    for (uint8_t i = 0; i < 24; ++i) {
        m.push_back({uint8_t(0x90 | i % 3), uint8_t(0x30 + i), 0x64});
        m.push_back({0xF8});
        m.push_back({uint8_t(0x80 | i % 3), uint8_t(0x30 + i), 0x00});
    }
    for (uint8_t i = 0; i < 12; ++i)
        m.push_back({uint8_t(0xB0 | i % 4), uint8_t(7 + i), uint8_t(i * 10)});
    m.push_back(Sysex(1000, 1));
    m.push_back({0x91, 0x40, 0x50});
    m.push_back(Sysex(16000, 7));
    m.push_back({0xC5, program});
    return m;
}

Messages Joined(Messages first, const Messages& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// A few messages after a gap.
const Messages kAfter = {{0x92, 0x3C, 0x7F}, {0xB2, 0x07, 0x55}, {0xC3, 0x07}};

struct Screen {
    int exitCode = -1;
    nlohmann::json dump;
    std::string err;
};

// Runs orvix headless with `args` until its timeout, dumping its screen.
class Orvix {
public:
    Orvix(const std::string& args, double timeout)
        : out_("orvix.json"),
          err_("orvix.err"),
          child_("exec " + Binary() + " --headless --display vga --dump json --dump-at exit --stats --timeout " +
                 std::to_string(timeout) + " " + args + " </dev/null >" + out_.path() + " 2>" + err_.path())
    {
    }

    Screen Finish()
    {
        Screen s;
        s.exitCode = child_.Wait(60s);
        s.dump = test::ScreenOfDump(out_.Read());
        s.err = err_.Read();
        return s;
    }

    void Signal(int sig) { child_.Signal(sig); }

private:
    TempFile out_;
    TempFile err_;
    Child child_;
};

void ExpectShown(const Screen& run, const Messages& sent)
{
    const std::string bytes = Bytes(sent);
    EXPECT_EQ(run.exitCode, 124) << run.err;
    EXPECT_NE(run.err.find("received: " + std::to_string(bytes.size()) + "\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("dropped: 0\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.dump, ReplayScreen(bytes, "vga"));
    // The big sysex ends the sysex pane, whole (the count leaves out F0).
    ASSERT_TRUE(run.dump.is_object());
    EXPECT_NE(run.dump["text"].dump().find("F7  (15999 byt"), std::string::npos);
}

class JackSourceTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!OnPath("jackd") || !OnPath("jack_wait"))
            GTEST_SKIP() << "jackd2 is not installed";
        ASSERT_TRUE(server_.Start()) << "no JACK server " << server_.name();
    }

    // The sender `client` with its arguments, sending `messages`; it waits
    // until its port is connected.
    std::unique_ptr<Child> StartSender(const std::string& client, const Messages& messages, const std::string& args,
                                       const TempFile& out)
    {
        files_.push_back(std::make_unique<TempFile>(client + ".hex"));
        WriteFile(files_.back()->path(), HexLines(messages));
        return std::make_unique<Child>("exec " + Sender() + " " + client + " " + files_.back()->path() + " " + args +
                                       " >" + out.path() + " 2>&1");
    }

    // orvix with `in`, the sender started first with `senderArgs`.
    void ExpectWholeRun(const std::string& in, const std::string& senderArgs)
    {
        const Messages sent = Script(42);
        TempFile said("sender.out");
        const auto sender = StartSender("e2e-send", sent, senderArgs, said);
        ASSERT_TRUE(WaitForJackPort("e2e-send:out"));
        Orvix orvix(in, 6);
        EXPECT_EQ(sender->Wait(), 0) << said.Read();
        ExpectShown(orvix.Finish(), sent);
    }

    JackServer server_;
    std::vector<std::unique_ptr<TempFile>> files_;
};

TEST_F(JackSourceTest, PortNamedByPartOfItsNameShowsEveryMessage)
{
    ExpectWholeRun("--in jack:E2E-SEN", "");
}

TEST_F(JackSourceTest, OwnPortShowsWhatIsSentToIt)
{
    ExpectWholeRun("--in jack", "--to orvix:in");
}

TEST_F(JackSourceTest, WithoutInItListensOnJackConnectedToTheHardware)
{
    if (HasAlsaSequencer())
        GTEST_SKIP() << "this machine has an ALSA sequencer, which comes first";
    ExpectWholeRun("", "--physical");
}

// In a terminal, a run on orvix's own port says on its line what the port
// is connected to, and that nothing is when nothing is.
TEST_F(JackSourceTest, TheLineSaysWhatOurOwnPortIsConnectedTo)
{
    if (!OnPath("tmux"))
        GTEST_SKIP() << "tmux is not installed";
    const std::string tmux = "tmux -L orvix-jack-line-" + std::to_string(::getpid()) + " ";
    // orvix is asked to quit, and waited for, before the tmux server and
    // then the JACK server go: a JACK client that the server leaves while
    // it closes may never finish closing.
    struct Server {
        std::string tmux;
        pid_t orvix = -1;
        ~Server()
        {
            if (orvix > 0) {
                [[maybe_unused]] const int sent = std::system((tmux + "send-keys q >/dev/null 2>&1").c_str());
                Eventually([&] { return ::kill(orvix, 0) != 0; }, 20s);
                if (::kill(orvix, 0) == 0)
                    ::kill(orvix, SIGKILL);
            }
            [[maybe_unused]] const int ignored = std::system((tmux + "kill-server >/dev/null 2>&1").c_str());
        }
    } server{tmux};
    // The tmux server inherits this process's JACK_DEFAULT_SERVER.
    ASSERT_EQ(std::system((tmux + "-f /dev/null new-session -d -x 80 -y 51 'exec " + Binary() + " --in jack'").c_str()), 0);
    TempFile pane("pane");
    ASSERT_EQ(std::system((tmux + "display -p '#{pane_pid}' >" + pane.path()).c_str()), 0);
    server.orvix = pid_t(std::stol(pane.Read()));
    TempFile row("row");
    const auto lineHas = [&](const std::string& text) {
        return Eventually([&] {
            if (std::system((tmux + "capture-pane -p | sed -n 51p >" + row.path()).c_str()) != 0)
                return false;
            return row.Read().find(text) != std::string::npos;
        });
    };
    EXPECT_TRUE(lineHas("jack no port connected to orvix:in")) << row.Read();
    TempFile said("sender.out");
    const auto sender = StartSender("e2e-link", {{0x90, 0x3C, 0x40}}, "--physical --hold", said);
    EXPECT_TRUE(lineHas("jack connected to 'e2e-link:out'")) << row.Read() << said.Read();
}

// JACK hands over a 16 KB sysex at once, more than the program's receive
// buffer holds; the program must still see it whole.
// Also through a filter, which the thread that fetches from JACK's ring
// runs: the wire must have room for what the filter may make of it.
TEST_F(JackSourceTest, SysexBiggerThanTheProgramsBufferArrivesWhole)
{
    const Messages sent = {{0x90, 0x40, 0x40}, Sysex(16384, 3), {0x80, 0x40, 0x00}};
    for (const std::string filter : {"", " --ignore sensing"}) {
        SCOPED_TRACE("filter:" + filter);
        TempFile said("sender.out");
        const auto sender = StartSender("e2e-big", sent, "", said);
        ASSERT_TRUE(WaitForJackPort("e2e-big:out"));
        Orvix orvix("--in jack:e2e-big" + filter, 5);
        EXPECT_EQ(sender->Wait(), 0) << said.Read();
        const Screen run = orvix.Finish();
        EXPECT_NE(run.err.find("dropped: 0\n"), std::string::npos) << run.err;
        EXPECT_EQ(run.dump, ReplayScreen(Bytes(sent), "vga"));
    }
}

// A clock sent at 120 BPM, one every 1,000 frames at 48 kHz: JACK hands
// over a period's messages at once, so only their frame times tell the
// tempo exactly.
TEST_F(JackSourceTest, AClockTellsItsTempoByItsFrameTimes)
{
    const Messages sent(73, std::vector<uint8_t>{0xF8});
    TempFile said("sender.out");
    const auto sender = StartSender("e2e-clock", sent, "--every 1000", said);
    ASSERT_TRUE(WaitForJackPort("e2e-clock:out"));
    Orvix orvix("--in jack:e2e-clock", 5);
    EXPECT_EQ(sender->Wait(), 0) << said.Read();
    const Screen run = orvix.Finish();
    EXPECT_NE(run.err.find("received: 73\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("clock-bpm: 120.0\n"), std::string::npos) << run.err;
}

// JACK's own threads start when its client opens, before the run begins:
// a SIGTERM must still end the run the usual way, screen and counts shown.
TEST_F(JackSourceTest, SigtermEndsTheRunWithItsScreenAndStats)
{
    const Messages sent = Script(7);
    Orvix orvix("--in jack", 30);
    ASSERT_TRUE(WaitForJackPort("orvix:in"));
    TempFile said("sender.out");
    EXPECT_EQ(StartSender("e2e-term", sent, "--to orvix:in", said)->Wait(), 0) << said.Read();
    std::this_thread::sleep_for(500ms); // for the program to show what came
    orvix.Signal(SIGTERM);
    const Screen run = orvix.Finish();
    EXPECT_EQ(run.exitCode, 128 + SIGTERM) << run.err;
    EXPECT_NE(run.err.find("received: " + std::to_string(Bytes(sent).size()) + "\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("dropped: 0\n"), std::string::npos) << run.err;
    ASSERT_TRUE(run.dump.is_object()) << run.err;
    EXPECT_NE(run.dump["text"].dump().find("F7  (15999 byt"), std::string::npos);
}

TEST_F(JackSourceTest, ListAndPortErrorsNameThePorts)
{
    TempFile saidA("a.out"), saidB("b.out");
    const auto a = StartSender("e2e-list-a", {}, "", saidA);
    ASSERT_TRUE(WaitForJackPort("e2e-list-a:out"));
    const auto b = StartSender("e2e-list-b", {}, "", saidB);
    ASSERT_TRUE(WaitForJackPort("e2e-list-b:out"));
    const std::string ports = "  jack:1  e2e-list-a:out\n  jack:2  e2e-list-b:out\n";

    struct Case {
        std::string args;
        int exitCode;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {"--list", 0, "jack:1  e2e-list-a:out\njack:2  e2e-list-b:out\n", ""},
        {"--in jack:drums", 2, "",
         "orvix: --in jack:drums: no JACK port matches 'drums'; the JACK ports are:\n" + ports},
        {"--in jack:E2E-list", 2, "",
         "orvix: --in jack:E2E-list: 'E2E-list' matches 2 JACK ports; name one of them:\n" + ports},
        {"--in jack:3", 2, "", "orvix: --in jack:3: there is no JACK port '3'; the JACK ports are:\n" + ports},
    };
    for (const Case& c : cases) {
        TempFile out("list.out"), err("list.err");
        const int status = std::system((Binary() + " --headless " + c.args + " </dev/null >" + out.path() + " 2>" +
                                        err.path())
                                           .c_str());
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.exitCode) << c.args;
        std::string shown = out.Read();
        if (c.args == "--list") {
            // The ALSA line comes first, whatever this machine has.
            const std::size_t jack = shown.find("jack:");
            shown = jack == std::string::npos ? shown : shown.substr(jack);
        }
        EXPECT_EQ(shown, c.out) << c.args;
        EXPECT_EQ(err.Read(), c.err) << c.args;
    }
    // Nobody connected to them: they close their clients and leave.
    for (const auto& sender : {a.get(), b.get()}) {
        sender->Signal(SIGTERM);
        EXPECT_EQ(sender->Wait(), 1);
    }
}

TEST_F(JackSourceTest, PortThatGoesAwayIsWaitedForAndConnectedToWhenItIsBack)
{
    const Messages before = Script(1);
    TempFile saidFirst("first.out"), saidSecond("second.out");
    const auto first = StartSender("e2e-again", before, "", saidFirst); // it leaves once it has sent
    ASSERT_TRUE(WaitForJackPort("e2e-again:out"));
    Orvix orvix("--in jack:e2e-again", 8);
    EXPECT_EQ(first->Wait(), 0) << saidFirst.Read();
    const auto second = StartSender("e2e-again", kAfter, "", saidSecond);
    EXPECT_EQ(second->Wait(), 0) << saidSecond.Read(); // orvix has connected to it again

    const Screen run = orvix.Finish();
    ExpectShown(run, Joined(before, kAfter));
    EXPECT_NE(run.err.find("orvix: JACK port 'e2e-again:out' went away; waiting for it to come back\n"
                           "orvix: JACK port 'e2e-again:out' is back\n"),
              std::string::npos)
        << run.err;
}

TEST_F(JackSourceTest, ServerThatStopsIsWaitedForAndConnectedToWhenItIsBack)
{
    const Messages before = Script(1);
    TempFile saidFirst("first.out"), saidSecond("second.out");
    const auto first = StartSender("e2e-back", before, "--hold", saidFirst);
    ASSERT_TRUE(WaitForJackPort("e2e-back:out"));
    Orvix orvix("--in jack:e2e-back", 15);
    ASSERT_TRUE(Eventually([&] { return saidFirst.Read().find("sent") != std::string::npos; })) << saidFirst.Read();

    server_.Stop();
    EXPECT_EQ(first->Wait(), 0) << saidFirst.Read(); // it leaves with the server
    ASSERT_TRUE(server_.Start());
    const auto second = StartSender("e2e-back", kAfter, "", saidSecond);
    EXPECT_EQ(second->Wait(), 0) << saidSecond.Read(); // orvix has connected to it again

    const Screen run = orvix.Finish();
    ExpectShown(run, Joined(before, kAfter));
    const std::string server = "orvix: JACK server '" + server_.name() + "'";
    const std::size_t gone = run.err.find(server + " went away; waiting for it to come back\n");
    EXPECT_NE(gone, std::string::npos) << run.err;
    const std::size_t back = run.err.find(server + " is back", gone);
    EXPECT_NE(back, std::string::npos) << run.err;
    EXPECT_TRUE(run.err.find("listening to 'e2e-back:out'", back) != std::string::npos ||
                run.err.find("orvix: JACK port 'e2e-back:out' is back\n", back) != std::string::npos)
        << run.err;
}

// The messages of a byte stream, each whole (a running status one with its
// status byte put back), and its real-time bytes apart.
std::pair<Messages, std::vector<uint8_t>> Framed(const std::string& bytes)
{
    Messages messages;
    std::vector<uint8_t> realTime, current;
    MidiFramer framer;
    for (const char c : bytes) {
        const uint8_t byte = uint8_t(c);
        const MidiFramed f = framer.Feed(byte);
        if (f.role == MidiRole::RealTime) {
            realTime.push_back(byte);
            continue;
        }
        if (f.starts && f.role == MidiRole::Data)
            current.push_back(f.status);
        current.push_back(byte);
        if (f.completes) {
            messages.push_back(current);
            current.clear();
        }
    }
    return {messages, realTime};
}

// JACK's port merged with a hex: stream under running status with a sysex
// of its own, paced slowly so that the two overlap: the capture holds every
// message of each, whole and in its order, JACK's 16 KB sysex unbroken.
TEST_F(JackSourceTest, MergedWithAnotherSourceEveryMessageArrivesWhole)
{
    const Messages sent = Script(42);
    TempFile said("sender.out"), capture("merged.raw");
    const auto sender = StartSender("e2e-merge", sent, "", said);
    ASSERT_TRUE(WaitForJackPort("e2e-merge:out"));
    const std::string hex = "9F0101 0202 0303 F07E0102030405F7 9F0404 0505";
    Orvix orvix("--in jack:e2e-merge --in 'hex:" + hex + "' --rate 100 --force --capture " + capture.path(), 6);
    EXPECT_EQ(sender->Wait(), 0) << said.Read();
    const Screen run = orvix.Finish();
    EXPECT_EQ(run.exitCode, 124) << run.err;
    EXPECT_NE(run.err.find("dropped: 0\n"), std::string::npos) << run.err;

    const Messages others = {{0x9F, 1, 1}, {0x9F, 2, 2}, {0x9F, 3, 3}, {0xF0, 0x7E, 1, 2, 3, 4, 5, 0xF7},
                             {0x9F, 4, 4}, {0x9F, 5, 5}};
    const auto [jack, jackRealTime] = Framed(Bytes(sent));
    const auto [merged, realTime] = Framed(capture.Read());
    std::size_t nextJack = 0, nextOther = 0;
    for (const auto& message : merged) {
        if (nextJack < jack.size() && message == jack[nextJack])
            ++nextJack;
        else if (nextOther < others.size() && message == others[nextOther])
            ++nextOther;
        else
            ADD_FAILURE() << "a message out of order or of neither source, after " << nextJack << "/" << nextOther;
    }
    EXPECT_EQ(nextJack, jack.size());
    EXPECT_EQ(nextOther, others.size());
    EXPECT_EQ(realTime, jackRealTime);
}

} // namespace
} // namespace orvix::live
