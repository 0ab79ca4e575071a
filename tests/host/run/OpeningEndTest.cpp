// How a run ends while it is still opening what it reads and writes (a
// FIFO with nobody at its other end waits in open), and the outputs a run
// refuses before it opens anything. The real binary, as a child process.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/Child.h"

namespace orvix {
namespace {

using namespace std::chrono_literals;

// A FIFO that nobody opens: an open of it waits for its other end.
struct LonelyFifo {
    // The process id keeps test processes running side by side apart, the counter the FIFOs of one
    // process.
    LonelyFifo() : path(testing::TempDir() + "orvix-lonely-" + std::to_string(::getpid()) + "-" + std::to_string(n++))
    {
        // A FIFO left by an earlier process of the same id would make mkfifo fail.
        std::remove(path.c_str());
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }
    ~LonelyFifo() { std::remove(path.c_str()); }
    static inline int n = 0;
    std::string path;
};

// Ends within this of its time, on a loaded machine with sanitizers.
constexpr auto kSlack = 3s;

// Runs each kind of open against each way of ending, with a new FIFO and a new child each time,
// and checks the exit code, the delay, the message and the statistics.
TEST(OpeningEnd, AnOpenThatWaitsEndsOnEverySignalAndTheTimeout)
{
    struct Open {
        const char* what;
        // For --log and --capture the path becomes an argument of its own; for "smf:" it is joined
        // to the last one.
        std::vector<std::string> args; // FIFO is put after the last
    };
    const Open opens[] = {
        {"the log", {"--in", "hex:90", "--log"}},
        {"the capture", {"--in", "hex:90", "--force", "--capture"}},
        {"an smf: input", {"--in", "smf:"}},
    };
    struct End {
        int signal; // 0: --timeout 1
        // The timeout gives 124. SIGTERM (15) and SIGHUP (1) give 128 plus their number, 143 and
        // 129; SIGINT is expected as 255, not as 130.
        int code;
    };
    for (const Open& open : opens)
        for (const End end : {End{0, 124}, End{SIGTERM, 143}, End{SIGINT, 255}, End{SIGHUP, 129}}) {
            SCOPED_TRACE(std::string(open.what) + ", " + (end.signal ? strsignal(end.signal) : "--timeout"));
            LonelyFifo fifo;
            std::vector<std::string> args{"--headless", "--stats"};
            if (!end.signal)
                args.insert(args.end(), {"--timeout", "1"});
            args.insert(args.end(), open.args.begin(), open.args.end());
            if (args.back() == "smf:")
                args.back() += fifo.path;
            else
                args.push_back(fifo.path);
            // Read before the child starts, so the time it takes to start counts towards the
            // lateness of a timeout.
            const auto start = std::chrono::steady_clock::now();
            Child child(args);
            ASSERT_TRUE(child.started());
            auto due = start + 1s;
            if (end.signal) {
                // A signal sent before the child is ready for it could kill it by the default
                // action, without the message and statistics checked below.
                ASSERT_TRUE(child.WaitBlocked(SIGTERM));
                std::this_thread::sleep_for(200ms); // into the open
                // For a signal the lateness counts from its sending, not from the start.
                due = std::chrono::steady_clock::now();
                ::kill(child.pid(), end.signal);
            }
            EXPECT_EQ(child.Wait(), end.code) << child.err();
            const auto late = std::chrono::steady_clock::now() - due;
            EXPECT_LT(late, kSlack);
            const std::string err = child.err();
            EXPECT_NE(err.find(end.signal ? "while opening" : "--timeout passed while opening"), std::string::npos)
                << err;
            // The statistics are still printed, and they count nothing: the run ended before the
            // byte of hex:90 was taken, or before the smf: input could be read.
            EXPECT_NE(err.find("received: 0\n"), std::string::npos) << err;
        }
}

// Nobody opens the FIFO, so the run can only end by its timeout, with 124; the notice must have
// been written during those two seconds.
TEST(OpeningEnd, AnOpenThatTakesLongIsSaid)
{
    LonelyFifo fifo;
    Child child({"--headless", "--in", "hex:90", "--timeout", "2", "--log", fifo.path});
    EXPECT_EQ(child.Wait(), 124);
    EXPECT_NE(child.err().find("orvix: still opening --log " + fifo.path + "...\n"), std::string::npos)
        << child.err();
}

// The same file is reached by its own path, by a link as the input and by a link as the output.
// Neither --force nor another spelling may get round the refusal.
TEST(OpeningEnd, ACaptureOntoTheInputIsRefusedAndTheInputKept)
{
    const std::string base = testing::TempDir() + "orvix-same-" + std::to_string(::getpid());
    const std::string input = base + ".raw", link = base + "-link.raw";
    const std::string bytes = "\x90\x3c\x64\x80\x3c\x00";
    std::ofstream(input, std::ios::binary) << bytes;
    // A link left from before would make symlink fail.
    std::remove(link.c_str());
    ASSERT_EQ(::symlink(input.c_str(), link.c_str()), 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--in", "raw:" + input, "--capture", input, "--force"},
          std::vector<std::string>{"--in", "raw:" + link, "--capture", input, "--force"},
          std::vector<std::string>{"--in", "raw:" + input, "--log", link}}) {
        SCOPED_TRACE(args[3]);
        std::vector<std::string> all{"--headless", "--stats"};
        all.insert(all.end(), args.begin(), args.end());
        Child child(all);
        EXPECT_EQ(child.Wait(), 2);
        EXPECT_NE(child.err().find("is the file --in reads"), std::string::npos) << child.err();
        // Opening an output empties it, so unchanged contents show that the refusal came before
        // any open.
        EXPECT_EQ(test::ReadWhole(input), bytes);
    }
    std::remove(link.c_str());
    std::remove(input.c_str());
}

// A terminal that cannot take the screen: orvix says why it runs headless.
// `script` gives the run a terminal of its own.
TEST(OpeningEnd, ATerminalThatCannotBeUsedIsSaid)
{
    if (std::system("command -v script >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "script (util-linux) is not installed";
    struct Case {
        // Words for the env command: a setting of TERM, or -u to take it out of the environment.
        const char* env;
        // Stands inside the command that script runs, so it replaces the standard input of orvix
        // alone; its output is still the terminal.
        const char* redirect;
        const char* said;
    };
    const Case cases[] = {
        {"TERM=dumb", "", "running headless: TERM=dumb cannot move the cursor"},
        {"TERM=no-such-terminal", "", "running headless: TERM=no-such-terminal is a terminal type"},
        {"-u TERM", "", "running headless: TERM is not set"},
        {"TERM=xterm", "</dev/null", "running headless: standard input is not a terminal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env);
        const std::string inner = test::OrvixBinary() + " --in hex:90 --stats " + c.redirect;
        // With -e script passes on the exit status of its command, so the zero expected from
        // pclose is that of orvix. The typescript goes to /dev/null, as the output is read through
        // the pipe.
        const std::string command = "env " + std::string(c.env) + " script -qec '" + inner + "' /dev/null </dev/null 2>&1";
        std::string out;
        // If popen fails, out stays empty and the checks after this block fail.
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            std::size_t n = 0;
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
                out.append(buffer, n);
            EXPECT_EQ(::pclose(pipe), 0) << out;
        }
        EXPECT_NE(out.find(c.said), std::string::npos) << out;
        // hex:90 is a single byte: the run went on headless and took it, rather than stopping at
        // the message.
        EXPECT_NE(out.find("received: 1"), std::string::npos) << out;
    }
}

} // namespace
} // namespace orvix
