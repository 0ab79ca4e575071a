// The plan a run is made from: when it has the terminal and why not, and
// the outputs it refuses because they would overwrite the input.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "host/run/RunPlan.h"
#include "host/sources/ParsedInputs.h"

namespace orvix {
namespace {

// Facts about the standard streams, and why the terminal is unusable, if it is. Whether standard
// output is open keeps its default here; a test that needs it closed sets that itself.
TerminalFacts Facts(bool stdinOpen, bool stdinTerminal, bool stdoutTerminal, std::string unusable = {})
{
    TerminalFacts facts;
    facts.stdinOpen = stdinOpen;
    facts.stdinTerminal = stdinTerminal;
    facts.stdoutTerminal = stdoutTerminal;
    facts.unusableReason = std::move(unusable);
    // The height for which the display is expected to be Cga when the run has the terminal.
    facts.rows = 30;
    return facts;
}

// Each case checks the decision and its reason together with what follows from it: the rate of
// recordings and the kind of display.
TEST(RunPlan, TheTerminalOrWhyNot)
{
    struct Case {
        const char* what;
        bool headless;
        TerminalFacts facts;
        bool terminal;
        // Why a run that could have had the terminal goes without it. Empty if it has the
        // terminal, if --headless asked for none, or if the output is no terminal anyway.
        const char* reason;
    };
    // In the last case standard input is closed and TERM is unset as well, yet no reason is given,
    // because --headless comes first.
    const Case cases[] = {
        {"a usable terminal", false, Facts(true, true, true), true, ""},
        {"--headless", true, Facts(true, true, true), false, ""},
        {"output to a pipe or file", false, Facts(true, false, false), false, ""},
        {"input from a file", false, Facts(true, false, true), false, "standard input is not a terminal"},
        {"input closed", false, Facts(false, false, true), false, "standard input is closed"},
        {"TERM=dumb", false, Facts(true, true, true, "TERM=dumb cannot move the cursor"), false,
         "TERM=dumb cannot move the cursor"},
        {"--headless says nothing", true, Facts(false, false, true, "TERM is not set"), false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostOptions options;
        options.in = test::Inputs({"demo"});
        options.headless = c.headless;
        std::string error;
        const std::optional<RunPlan> plan = MakeRunPlan(options, c.facts, error);
        ASSERT_TRUE(plan) << error;
        EXPECT_EQ(plan->terminal, c.terminal);
        EXPECT_EQ(plan->headlessReason, c.reason);
        // A terminal paces recordings at the wire's rate; headless, at max.
        EXPECT_EQ(plan->rate.max(), !c.terminal);
        // --display auto fits a 30-row terminal; headless it is VGA.
        EXPECT_EQ(plan->machine.display.kind, c.terminal ? DisplayKind::Cga : DisplayKind::Vga);
    }
}

// The same closed output is tried with a dump and without one, so the refusal is shown to depend
// on both.
TEST(RunPlan, ADumpToAClosedStandardOutputIsRefused)
{
    HostOptions options;
    options.in = test::Inputs({"demo"});
    options.dump = DumpFormat::Text;
    // Closed is more than not being a terminal: a pipe or a file is no terminal either, but can
    // take a dump.
    TerminalFacts closed = Facts(true, false, false);
    closed.stdoutOpen = false;
    std::string error;
    EXPECT_FALSE(MakeRunPlan(options, closed, error));
    EXPECT_EQ(error, "--dump: standard output is closed");
    options.dump = DumpFormat::None;
    EXPECT_TRUE(MakeRunPlan(options, closed, error)) << "without --dump, nothing is written there";
}

// Uses real files, because two different paths can name one file, and only the file system can
// tell.
TEST(RunPlan, AnOutputThatIsTheInputIsRefused)
{
    const std::string dir = testing::TempDir() + "orvix-plan-" + std::to_string(::getpid());
    ::mkdir(dir.c_str(), 0700);
    // The first three names are one file, reached directly, by a symbolic link and by a hard link.
    // The fourth is a file of its own, and the last is never created.
    const std::string input = dir + "/in.raw", symlink = dir + "/link.raw", hardlink = dir + "/hard.raw",
                      other = dir + "/other.mid", absent = dir + "/new.mid";
    std::ofstream(input) << "\x90\x3c\x64";
    std::ofstream(other) << "";
    ASSERT_EQ(::symlink(input.c_str(), symlink.c_str()), 0);
    ASSERT_EQ(::link(input.c_str(), hardlink.c_str()), 0);

    struct Case {
        const char* what;
        // An empty capture or log means that the option is not given.
        std::string in, capture, log;
        const char* error; // empty: the plan is made
        // Inputs after the first; the default lets a case with one input leave this out.
        std::vector<std::string> moreIn = {};
    };
    // Resolving paths is enough for the symbolic link and for "/./", but not for the hard link,
    // whose two names are equal: there the files themselves have to be compared. Where the clash
    // is with a later input, the error has to say which, so it goes on with that input's text, as
    // in "--in smf:".
    const Case cases[] = {
        {"capture onto the input", "raw:" + input, input, "", "is the file --in reads"},
        {"through a symbolic link", "raw:" + symlink, input, "", "is the file --in reads"},
        {"through a hard link", "smf:" + hardlink, input, "", "is the file --in reads"},
        {"spelt another way", "raw:" + dir + "/./in.raw", input, "", "is the file --in reads"},
        {"log onto the input", "raw:" + input, "", symlink, "is the file --in reads"},
        {"capture and log one file", "demo", other, other, "name the same file"},
        {"another file", "raw:" + input, other, "", ""},
        {"a file not there yet", "raw:" + input, absent, absent + ".log", ""},
        {"log to standard output", "raw:" + input, "", "-", ""},
        {"capture onto a later input", "demo", input, "", "is the file --in raw:", {"hex:90", "raw:" + input}},
        {"log onto a later input", "hex:90", "", symlink, "is the file --in smf:", {"smf:" + hardlink}},
        {"one file read by two inputs", "raw:" + input, "", "", "read the same file", {"demo", "smf:" + hardlink}},
        {"standard input twice", "raw:-", "", "", "read the same file", {"raw:-"}},
        {"inputs of their own", "raw:" + input, absent, "", "", {"demo", "smf:" + other}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostOptions options;
        // The first input and the later ones go in the order they would have on the command line.
        std::vector<std::string> inputs{c.in};
        inputs.insert(inputs.end(), c.moreIn.begin(), c.moreIn.end());
        options.in = test::Inputs(inputs);
        options.capture = c.capture;
        // On in every case: --force does not lift the refusal to write over an input.
        options.force = true;
        options.logPath = c.log;
        std::string error;
        const std::optional<RunPlan> plan = MakeRunPlan(options, Facts(true, false, false), error);
        // The first character of an empty text is its terminating zero, so this is true just for
        // the cases that expect a refusal.
        if (*c.error) {
            EXPECT_FALSE(plan);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        } else {
            ASSERT_TRUE(plan) << error;
            // The plan keeps the inputs as they were spelt and in their order.
            EXPECT_EQ(test::TextsOf(plan->source.inputs), inputs);
        }
    }
    // The names that did not exist are not in this list, as making a plan does not create them.
    for (const std::string& path : {input, symlink, hardlink, other})
        std::remove(path.c_str());
    ::rmdir(dir.c_str());
}

// A file that does not exist has no identity to compare, so the plan must work out where each path
// would lead: past "." and "..", and through links whose target is missing.
TEST(RunPlan, TwoOutputsOfOneFileNotMadeYetAreRefusedHoweverSpelt)
{
    const std::string dir = testing::TempDir() + "orvix-plan-new-" + std::to_string(::getpid());
    ::mkdir(dir.c_str(), 0700);
    ::mkdir((dir + "/sub").c_str(), 0700);
    // Both links end at the absent file: chain leads to link, and link to new.mid, which is looked
    // up in the link's own directory, not in the current one.
    const std::string absent = dir + "/new.mid", link = dir + "/link.mid", chain = dir + "/chain.mid";
    ASSERT_EQ(::symlink("new.mid", link.c_str()), 0);  // relative, to a file not made yet
    ASSERT_EQ(::symlink(link.c_str(), chain.c_str()), 0); // a link to that link
    struct Case {
        const char* what;
        std::string capture, log, trace;
        const char* error; // empty: the plan is made
    };
    // "/sub/.././new.mid" goes down into sub and back up, and so ends at new.mid. The last three
    // cases guard against refusing too much: the directory counts as well as the name, and only a
    // bare "-" means standard output, not a file of that name in a directory.
    const Case cases[] = {
        {"one spelling", absent, absent, "", "--capture and --log name the same file"},
        {"./ and a directory's way round", absent, "", dir + "/sub/.././new.mid",
         "--capture and --trace name the same file"},
        {"a link to the file", link, "", absent, "--capture and --trace name the same file"},
        {"a link to a link", "", chain, absent, "--log and --trace name the same file"},
        {"two names in one directory", absent, absent + ".log", dir + "/new.trace", ""},
        {"one name in two directories", absent, dir + "/sub/new.mid", "", ""},
        {"a file named - and standard output", dir + "/-", "-", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostOptions options;
        options.in = test::Inputs({"demo"});
        options.capture = c.capture;
        options.logPath = c.log;
        options.tracePath = c.trace;
        std::string error;
        // Needs no --force for the captures, since their files are not there yet.
        const std::optional<RunPlan> plan = MakeRunPlan(options, Facts(true, false, false), error);
        if (*c.error) {
            EXPECT_FALSE(plan);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        } else {
            EXPECT_TRUE(plan) << error;
        }
    }
    struct stat st{};
    // Would succeed if any of the plans above had created the file while checking its name.
    EXPECT_NE(::stat(absent.c_str(), &st), 0) << "a plan writes nothing";
    // Removes the link itself, not what it points to.
    std::remove(link.c_str());
    std::remove(chain.c_str());
    ::rmdir((dir + "/sub").c_str());
    ::rmdir(dir.c_str());
}

// Puts the input file in the place of this process's own standard output, makes the plans, and
// puts the old output back before anything is checked.
TEST(RunPlan, StandardOutputAsDashIsCheckedAgainstTheInputs)
{
    // As `orvix --in raw:in.raw --log - 1<>in.raw`: the log would empty the
    // input, whether it is named - or /dev/stdout.
    const std::string input = testing::TempDir() + "orvix-plan-stdout-" + std::to_string(::getpid()) + ".raw";
    std::ofstream(input) << "\x90\x3c\x64";
    struct Case {
        const char* what;
        std::string log, trace;
        // The error must name the option and its value as given, so "-" is not replaced by a path.
        const char* error;
    };
    const Case cases[] = {
        {"--log -", "-", "", "--log - is the file --in reads"},
        {"--trace -", "", "-", "--trace - is the file --in reads"},
        {"--log /dev/stdout", "/dev/stdout", "", "--log /dev/stdout is the file --in reads"},
    };
    // Text still in the buffer would otherwise be written into the input file once the descriptor
    // points there.
    std::fflush(stdout);
    // Kept so that the test program's real output can be put back after the loop.
    const int saved = ::dup(STDOUT_FILENO);
    // Opened for reading and writing without truncation, as the shell's 1<> does, so the input
    // keeps its bytes.
    const int fd = ::open(input.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::dup2(fd, STDOUT_FILENO);
    // Results are collected and checked later: a failed expectation inside the loop would print
    // its report into the input file.
    std::vector<std::string> errors;
    std::vector<bool> made;
    for (const Case& c : cases) {
        HostOptions options;
        options.in = test::Inputs({"raw:" + input});
        options.logPath = c.log;
        options.tracePath = c.trace;
        std::string error;
        made.push_back(MakeRunPlan(options, Facts(true, false, false), error).has_value());
        errors.push_back(error);
    }
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(fd);
    // Standard output is the real one again, so failures can be reported.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_FALSE(made[i]);
        EXPECT_NE(errors[i].find(cases[i].error), std::string::npos) << errors[i];
    }
    std::remove(input.c_str());
}

} // namespace
} // namespace orvix
