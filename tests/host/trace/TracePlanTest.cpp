// The outputs a plan with --trace refuses: standard output in a terminal or
// shared with the log, and a file another output writes.

#include <gtest/gtest.h>

#include <string>

#include "host/run/RunPlan.h"
#include "host/sources/ParsedInputs.h"

namespace orvix {
namespace {

TEST(TracePlan, OutputsItRefuses)
{
    TerminalFacts terminal;
    terminal.stdinTerminal = terminal.stdoutTerminal = true;
    terminal.rows = 30;
    const TerminalFacts headless;
    // No case creates this file, so a clash between two outputs has to be found from the paths, as
    // there is no file on disk to compare.
    const std::string file = testing::TempDir() + "orvix-trace-plan-never-made";
    struct Case {
        const char* what;
        // A reference to one of the two locals above, which outlive the cases.
        const TerminalFacts& facts;
        std::string trace, log, capture;
        const char* error; // empty: a plan
    };
    const Case cases[] = {
        {"standard output headless", headless, "-", "", "", ""},
        {"standard output in a terminal", terminal, "-", "", "",
         "--trace - writes to standard output, which is the terminal"},
        {"with the log on standard output", headless, "-", "-", "", "--trace - and --log - would both write"},
        {"a file beside the log on standard output", headless, file, "-", "", ""},
        {"the log's file, not made yet", headless, file, file, "", "--log and --trace name the same file"},
        {"the capture's file", headless, file, "", file, "--capture and --trace name the same file"},
    };
    for (const Case& c : cases) {
        // Options and error start afresh for each case, so nothing set for one reaches the next.
        HostOptions options;
        options.in = test::Inputs({"demo"});
        options.tracePath = c.trace;
        options.logPath = c.log;
        options.capture = c.capture;
        std::string error;
        const std::optional<RunPlan> plan = MakeRunPlan(options, c.facts, error);
        // An empty expected error marks the cases that must yield a plan. ASSERT stops the test
        // there, because the line after it dereferences the plan.
        if (*c.error == 0) {
            ASSERT_TRUE(plan) << c.what << ": " << error;
            EXPECT_EQ(plan->traceToStdout, c.trace == "-") << c.what;
        } else {
            EXPECT_FALSE(plan) << c.what;
            // The expected text is only a part of the message, so the wording around it may change
            // without failing the test.
            EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        }
    }
}

} // namespace
} // namespace orvix
