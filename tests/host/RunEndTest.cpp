// How a headless run ends when something outside the program ends it: a
// signal, an output that cannot take the dump, a replay faster than the
// program can show. The real binary, as a child process.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "host/Child.h"

namespace orvix {
namespace {

// A FIFO for a raw: source that never ends: the test holds it open for
// writing and writes nothing, so the monitor waits for input meanwhile.
class Fifo {
public:
    Fifo() : path_(testing::TempDir() + "orvix-runend-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++))
    {
        std::remove(path_.c_str());
        EXPECT_EQ(::mkfifo(path_.c_str(), 0600), 0);
        fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    }
    ~Fifo()
    {
        ::close(fd_);
        std::remove(path_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    static inline int counter_ = 0;
    std::string path_;
    int fd_ = -1;
};

TEST(RunEnd, SignalsEndTheProgramThroughItsExitProceduresWithDumpAndStats)
{
    // SIGINT is Ctrl-Break (255); every signal that would end the process
    // ends the run with 128 + its number, the screen and statistics printed.
    // SIGUSR1 is one of them: it must not switch the handling off, so a
    // SIGTERM after it is never needed.
    struct Case {
        int signal;
        int code;
    };
    for (const Case c : {Case{SIGINT, 255}, Case{SIGTERM, 143}, Case{SIGHUP, 129}, Case{SIGQUIT, 131},
                         Case{SIGUSR1, 138}, Case{SIGUSR2, 140}, Case{SIGALRM, 142}}) {
        SCOPED_TRACE(strsignal(c.signal));
        Fifo fifo;
        Child child({"--headless", "--display", "cga", "--in", "raw:" + fifo.path(), "--dump", "text", "--dump-at",
                     "exit", "--stats"});
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(child.WaitBlocked(c.signal));
        ASSERT_TRUE(child.WaitIdle());
        ::kill(child.pid(), c.signal);
        EXPECT_EQ(child.Wait(), c.code);
        EXPECT_NE(child.out().find("Midi Orvix ... (press any key to quit)"), std::string::npos) << child.out();
        EXPECT_NE(child.err().find("received: 0\n"), std::string::npos) << child.err();
    }
}

TEST(RunEnd, ASignalIgnoredAtTheStartStaysIgnored)
{
    // As under nohup: a hang-up does not end the run; SIGTERM still does.
    Fifo fifo;
    Child child({"--headless", "--in", "raw:" + fifo.path()}, Child::Stdout::File, "/dev/null", {SIGHUP});
    ASSERT_TRUE(child.WaitBlocked(SIGTERM));
    // Idle first: a sanitizer's runtime blocks every signal for a moment
    // while it starts a thread.
    ASSERT_TRUE(child.WaitIdle());
    EXPECT_TRUE(child.InMask("SigIgn", SIGHUP));
    EXPECT_FALSE(child.InMask("SigBlk", SIGHUP));
    ::kill(child.pid(), SIGHUP);
    ::kill(child.pid(), SIGTERM);
    EXPECT_EQ(child.Wait(), 143);
}

TEST(RunEnd, OutputThatCannotBeWritten)
{
    // A dump or a capture that cannot be written is a host error (exit 2,
    // one message); a reader that has gone away ends the output quietly, the
    // run keeps its own exit code, and the statistics are still printed.
    struct Case {
        const char* what;
        Child::Stdout stdoutKind;
        std::vector<std::string> args;
        int code;
        const char* message; // on standard error; null: no message at all
        bool stats = true;   // the run started, so --stats was printed
    };
    const std::vector<std::string> dump = {"--headless", "--in", "hex:903C64", "--dump", "text", "--dump-at", "exit",
                                           "--stats"};
    // A MIDI file capture (named .mid) on a disk that is full.
    const std::string fullMidi = testing::TempDir() + "orvix-full-" + std::to_string(::getpid()) + ".mid";
    std::remove(fullMidi.c_str());
    ASSERT_EQ(::symlink("/dev/full", fullMidi.c_str()), 0);
    const Case cases[] = {
        {"disk full", Child::Stdout::Full, dump, 2,
         "orvix: cannot write the dump to standard output: No space left on device\n"},
        {"closed", Child::Stdout::Closed, dump, 2, "orvix: --dump: standard output is closed\n", false},
        {"reader gone", Child::Stdout::ReaderGone, dump, 0, nullptr},
        {"reader gone at idle", Child::Stdout::ReaderGone,
         {"--headless", "--card", "none", "--in", "hex:", "--dump", "json", "--dump-at", "idle", "--keys", "esc",
          "--stats"},
         1, nullptr},
        {"help, disk full", Child::Stdout::Full, {"--help"}, 2,
         "orvix: cannot write to standard output: No space left on device\n"},
        {"help, reader gone", Child::Stdout::ReaderGone, {"--help"}, 0, nullptr},
        {"raw capture, disk full", Child::Stdout::File,
         {"--headless", "--in", "hex:903C64", "--capture", "/dev/full", "--force", "--stats"}, 2,
         "orvix: cannot write the capture /dev/full: No space left on device\n"},
        // The file's header is written first: the run does not start.
        {"MIDI file capture, disk full", Child::Stdout::File,
         {"--headless", "--in", "hex:903C64", "--capture", fullMidi, "--force", "--stats"}, 2,
         "orvix: --capture: cannot write ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Child child(c.args, c.stdoutKind);
        ASSERT_TRUE(child.started());
        EXPECT_EQ(child.Wait(), c.code);
        const std::string err = child.err();
        if (c.message) {
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
        } else {
            EXPECT_EQ(err.find("orvix:"), std::string::npos) << err;
        }
        if (c.stats && c.args.back() == "--stats") {
            EXPECT_NE(err.find("received: "), std::string::npos) << err;
        }
    }
    std::remove(fullMidi.c_str());
}

TEST(RunEnd, AReplayFasterThanTheProgramSaysWhatWasDropped)
{
    // 200 kB of notes under running status at a rate no program keeps up with.
    const std::string path = testing::TempDir() + "orvix-overrun-" + std::to_string(::getpid()) + ".raw";
    {
        std::ofstream out(path, std::ios::binary);
        out << char(0x90);
        for (int i = 0; i < 100'000; ++i)
            out << char(0x30 + i % 32) << char(i % 2 ? 0 : 0x64);
    }
    for (const char* rate : {"100000000", "max"}) {
        SCOPED_TRACE(rate);
        Child child({"--headless", "--in", "raw:" + path, "--rate", rate, "--stats"});
        EXPECT_EQ(child.Wait(), 0);
        const std::string err = child.err();
        const std::size_t at = err.find("\ndropped: ");
        ASSERT_NE(at, std::string::npos) << err;
        const std::string dropped = err.substr(at + 10, err.find('\n', at + 1) - at - 10);
        const std::string message = "orvix: " + dropped +
                                    " bytes dropped: the program could not keep up with --rate 100000000; "
                                    "--rate max replays without loss\n";
        if (std::string(rate) == "max") {
            EXPECT_EQ(dropped, "0");
            EXPECT_EQ(err.find("bytes dropped"), std::string::npos) << err;
        } else {
            EXPECT_NE(dropped, "0");
            EXPECT_NE(err.find(message), std::string::npos) << err;
        }
    }
    std::remove(path.c_str());
}

} // namespace
} // namespace orvix
