// The message trace with the real binary: the lines of what the card is
// given (behind the filter), in text to a file and in JSON to standard
// output beside a dump, and the runs it refuses or ends.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/OrvixRun.h"

namespace orvix {
namespace {

using test::RunOrvix;
using test::TempPath;

// std::getline ends a line at each newline and gives nothing after the last one, so text that ends
// in a newline yields no empty last entry, and empty text yields no lines.
std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(TraceEndToEnd, TextLinesOfWhatTheCardIsGiven)
{
    const TempPath trace(".trace");
    // The stream holds two F8 bytes that --ignore clock takes out before the trace, so five lines
    // are expected, not seven. The first F8 stands between 90 3C 64 and 3E 64 and does not end
    // running status, so the second note is shown with its status in brackets.
    const test::OrvixRun run = RunOrvix("--display cga --ignore clock --trace " + trace.path() +
                                        " --in hex:903C64F83E64F0430102F7F8C005E00040");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_TRUE(run.HasScreen()) << run.out;
    const std::vector<std::string> lines = LinesOf(test::ReadWhole(trace.path()));
    const char* const want[] = {
        "90 3C 64    note-on 1 C4 (60) 100", "(90) 3E 64  note-on 1 D4 (62) 100", "F0 43 01 02 F7  sysex 5 Yamaha",
        "C0 05       program 1 6 (5)",      "E0 00 40    pitch-bend 1 0",
    };
    ASSERT_EQ(lines.size(), std::size(want)) << test::ReadWhole(trace.path());
    const std::regex time(R"(^\d+\.\d{3} )");
    double last = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        ASSERT_TRUE(std::regex_search(lines[i], time)) << lines[i];
        // std::stod stops at the space after the time, so the rest of the line does no harm. Two
        // messages may share a millisecond, hence the check for not less rather than greater.
        const double t = std::stod(lines[i]);
        EXPECT_GE(t, last);
        last = t;
        EXPECT_EQ(lines[i].substr(lines[i].find(' ') + 1), want[i]);
    }
}

// With several --in each line says which input its message came from.
TEST(TraceEndToEnd, MergedInputsAreMarked)
{
    const test::OrvixRun text = RunOrvix("--trace - --in hex:903C64 --in hex:C105", false);
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("[1] 90 3C 64    note-on 1 C4 (60) 100"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("[2] C1 05       program 2 6 (5)"), std::string::npos) << text.out;
    const test::OrvixRun json =
        RunOrvix("--trace - --trace-format json --in hex:903C64 --in hex:C105", false);
    ASSERT_EQ(json.exitCode, 0) << json.err;
    unsigned seen = 0;
    for (const std::string& line : LinesOf(json.out)) {
        // With exceptions off, text that is not JSON comes back as a discarded value, which is no
        // object, so output besides the trace is passed over instead of throwing.
        const nlohmann::json message = nlohmann::json::parse(line, nullptr, false);
        if (!message.is_object())
            continue;
        EXPECT_EQ(message["in"], message["kind"] == "note-on" ? 1 : 2) << line;
        ++seen;
    }
    // Without the count the loop would pass on output that holds no trace line at all.
    EXPECT_EQ(seen, 2u) << json.out;
}

TEST(TraceEndToEnd, JsonToStandardOutputBeforeTheDump)
{
    // FE is a real-time byte between the two controllers, so 0A 40 still runs under B0. Four lines
    // come of it: B0 07 64, FE, the completed B0 0A 40 marked as running, and F8.
    const test::OrvixRun run = RunOrvix("--dump text --trace - --trace-format json --in hex:B00764FE0A40F8", false);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> lines = LinesOf(run.out);
    ASSERT_GE(lines.size(), 4u) << run.out;
    const char* const kinds[] = {"control", "sensing", "control", "clock"};
    for (std::size_t i = 0; i < 4; ++i) {
        const nlohmann::json line = nlohmann::json::parse(lines[i], nullptr, false);
        ASSERT_TRUE(line.is_object()) << lines[i];
        EXPECT_TRUE(line["t"].is_number()) << lines[i];
        EXPECT_EQ(line["kind"], kinds[i]) << lines[i];
    }
    EXPECT_EQ(nlohmann::json::parse(lines[2])["bytes"], "B0 0A 40");
    EXPECT_EQ(nlohmann::json::parse(lines[2])["running"], true);
    // Then the screen, after every line of the trace.
    const std::size_t screen = run.out.find("C1 (7) Volume $64");
    EXPECT_NE(screen, std::string::npos) << run.out;
    // A missing screen text gives npos, which is greater than any position, so this comparison
    // means something only together with the check for npos before it.
    EXPECT_GT(screen, run.out.find("\"clock\""));
    EXPECT_EQ(lines[4].find('{'), std::string::npos) << lines[4];
}

TEST(TraceEndToEnd, TheClocksTheNamesOfNotesAndAParameterLine)
{
    // Five messages make six lines: the note, 65 00 and 64 00 which select parameter 0/0, the data
    // entry 06 02, the line that names the parameter, and the sysex. The parameter's value is 2 *
    // 128 + 0 = 256, with the semitones in the upper seven bits.
    const std::string in = " --in hex:903C64B0650064000602F07E7F0601F7";
    const test::OrvixRun delta = RunOrvix("--trace - --trace-time delta --middle-c C3" + in, false);
    ASSERT_EQ(delta.exitCode, 0) << delta.err;
    const std::vector<std::string> lines = LinesOf(delta.out);
    ASSERT_GE(lines.size(), 6u) << delta.out;
    const std::regex sinceBefore(R"(^\+\d+\.\d{3} )");
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_TRUE(std::regex_search(lines[i], sinceBefore)) << lines[i];
    auto text = [&](std::size_t i) { return lines[i].substr(lines[i].find(' ') + 1); };
    EXPECT_EQ(text(0), "90 3C 64    note-on 1 C3 (60) 100");
    EXPECT_EQ(text(3), "(B0) 06 02  control 1 data entry (6) 2");
    EXPECT_EQ(text(4), "            rpn 1 0 (0/0) pitch-bend sensitivity: 2 semitones 0 cents, value 256");
    EXPECT_EQ(text(5), "F0 7E 7F 06 01 F7  sysex 6 universal non-real-time device all: identity request");

    const test::OrvixRun wall = RunOrvix("--trace - --trace-time wall" + in, false);
    ASSERT_EQ(wall.exitCode, 0) << wall.err;
    EXPECT_TRUE(std::regex_search(wall.out, std::regex(R"(^\d\d:\d\d:\d\d\.\d{3} 90 3C 64 )"))) << wall.out;

    // No --trace-time is given here, yet JSON is to carry both the seconds and the wall-clock
    // time.
    const test::OrvixRun json = RunOrvix("--trace - --trace-format json" + in, false);
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const nlohmann::json first = nlohmann::json::parse(LinesOf(json.out).at(0));
    EXPECT_TRUE(first["t"].is_number());
    EXPECT_TRUE(std::regex_match(first["wall"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)")))
        << first;
}

TEST(TraceEndToEnd, RefusedRunsAndFailedWrites)
{
    struct Case {
        const char* args;
        int exitCode;
        const char* error;
    };
    // /dev/full opens like any file and fails at the write with ENOSPC, so the last case covers an
    // error after opening, where the second covers one at opening. Both expected texts stop
    // partway through the system's own message.
    const Case cases[] = {
        {"--trace - --log - --in hex:90", 2, "orvix: --trace - and --log - would both write to standard output"},
        {"--trace /nonexistent-dir/t --in hex:90", 2, "orvix: cannot write the trace to /nonexistent-dir/t: No such"},
        {"--trace '' --in hex:90", 2, "orvix: --trace takes a path"},
        {"--trace-format xml --in hex:90", 2, "orvix: --trace-format: must be text or json, not 'xml'"},
        {"--trace /dev/full --in hex:903C64", 2, "orvix: cannot write the trace to /dev/full: No space left"},
    };
    for (const Case& c : cases) {
        const test::OrvixRun run = RunOrvix(c.args, false);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args << ": " << run.err;
        EXPECT_TRUE(run.ErrHas(c.error)) << c.args << ": " << run.err;
    }
    const TempPath same(".raw");
    same.Write({0x90, 0x3C, 0x64});
    const test::OrvixRun input = RunOrvix("--in raw:" + same.path() + " --trace " + same.path(), false);
    EXPECT_EQ(input.exitCode, 2);
    EXPECT_TRUE(input.ErrHas("is the file --in reads")) << input.err;
    // Still three bytes: the refusal has to come before the trace empties the file or writes to
    // it, or the input would be lost.
    EXPECT_EQ(test::ReadWhole(same.path()).size(), 3u);
}

TEST(TraceEndToEnd, AReaderThatGoesAwayEndsTheRunQuietly)
{
    // Far more lines than the pipe holds: the reader takes a few and goes.
    const TempPath input(".raw");
    std::vector<uint8_t> notes;
    for (int i = 0; i < 300'000; ++i)
        notes.insert(notes.end(), {0x90, uint8_t(i % 128), 0x40});
    input.Write(notes);
    const TempPath err(".err");
    // pipefail makes the pipeline's status that of orvix when head succeeds; otherwise head's 0
    // would hide a failure. It needs bash, as std::system runs sh, which may not know the option.
    // An orvix ended by SIGPIPE would show here as 128 + 13 = 141.
    const std::string command = "bash -c 'set -o pipefail; " + test::OrvixBinary() +
                                " --headless --stats --in raw:" + input.path() + " --trace - </dev/null 2>" +
                                err.path() + " | head -c 100 >/dev/null'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << test::ReadWhole(err.path());
    const std::string said = test::ReadWhole(err.path());
    EXPECT_EQ(said.find("orvix: cannot"), std::string::npos) << said;
    EXPECT_NE(said.find("end: program"), std::string::npos) << said;
}

} // namespace
} // namespace orvix
