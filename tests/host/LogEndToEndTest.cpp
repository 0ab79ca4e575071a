// The pane log of the real binary: --log of a fixed stream against the
// rows it must give, as text and as JSON, to standard output and to a
// file, streaming from a live FIFO until a signal, and its errors.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/LiveChild.h"

namespace orvix {
namespace {

using namespace std::chrono_literals;
using testing_support::LiveChild;
using testing_support::Fifo;
using testing_support::TempName;

std::string Hex(int from, int to)
{
    std::string out;
    char digits[3];
    for (int i = from; i <= to; ++i) {
        std::snprintf(digits, sizeof digits, "%02X", i);
        out += digits;
    }
    return out;
}

// Every pane: notes (one under running status), control, program and pitch
// bend, the system lines, a 40-byte dump (four rows), a dump whose count
// stands on a row of its own after an empty one, and a dump cut short by a
// status byte, whose message runs past the pane's edge onto a second row.
const std::string kStream = "903C643E64803C40B00764C505E20040F20102F305F6FAFBFC"
                            "F0" + Hex(1, 38) + "F7" + "F0" + Hex(1, 11) + "F7" + "F0" + Hex(1, 5) + "9099403C" +
                            "F8FE";

// The rows those panes finish, in order, without their times.
const char* const kRows = R"(note C1 Note On $3C V $64
note C1 Note On $3E V $64
note C1 Note Off $3C V $40
control C1 (7) Volume $64
control C6 Program 5
control C3 Pitch Bend $2000
system SongPointer $01 $02
system SongSelect $05
system TuneRequest
system MidiStart
system MidiContinue
system MidiStop
sysex F0 01 02 03 04 05 06 07 08 09 0A 0B 0C
sysex 0D 0E 0F 10 11 12 13 14 15 16 17 18 19
sysex 1A 1B 1C 1D 1E 1F 20 21 22 23 24 25 26
sysex F7  (39 bytes)
sysex F0 01 02 03 04 05 06 07 08 09 0A 0B F7
sysex
sysex  (12 bytes)
sysex F0 01 02 03 04 05 90  (6 bytes)IMPROPERLY
sysex  SYSEX ENDING: 90
sysex
note C10 Note On $40 V $3C
)";

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Text lines without their times; the times must be well formed and in order.
std::string WithoutTimes(const std::string& log)
{
    static const std::regex kLine(R"(^([0-9]+\.[0-9]{3}) (note|control|system|sysex)( .*)?$)");
    std::string out;
    double previous = 0;
    for (const std::string& line : Lines(log)) {
        std::smatch m;
        if (!std::regex_match(line, m, kLine)) {
            ADD_FAILURE() << "not a log line: " << line;
            continue;
        }
        const double t = std::stod(m[1]);
        EXPECT_GE(t, previous) << line;
        previous = t;
        out += line.substr(m[1].length() + 1) + "\n";
    }
    return out;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(LogEndToEnd, TheRowsEveryPaneFinishesAtEveryScreenHeight)
{
    for (const char* display : {"vga", "ega", "cga"}) {
        SCOPED_TRACE(display);
        LiveChild run({"--headless", "--display", display, "--in", "hex:" + kStream, "--log", "-"});
        EXPECT_EQ(run.Wait(), 0) << run.err;
        EXPECT_EQ(WithoutTimes(run.out), kRows);
    }
}

TEST(LogEndToEnd, JsonLinesParseAndHoldTheSameRows)
{
    LiveChild run({"--headless", "--in", "hex:" + kStream, "--log", "-", "--log-format", "json"});
    ASSERT_EQ(run.Wait(), 0) << run.err;
    std::string rows;
    for (const std::string& line : Lines(run.out)) {
        const nlohmann::json row = nlohmann::json::parse(line, nullptr, false);
        ASSERT_TRUE(row.is_object()) << line;
        EXPECT_EQ(row.size(), 3u) << line;
        EXPECT_TRUE(row["t"].is_number()) << line;
        const std::string text = row["text"].get<std::string>();
        rows += row["pane"].get<std::string>() + (text.empty() ? "" : " " + text) + "\n";
    }
    EXPECT_EQ(rows, kRows);
}

TEST(LogEndToEnd, ToAFileBesideADumpOnStandardOutput)
{
    const std::string path = TempName("log");
    LiveChild run({"--headless", "--in", "hex:" + kStream, "--log", path, "--dump", "text", "--dump-at", "exit"});
    EXPECT_EQ(run.Wait(), 0) << run.err;
    EXPECT_EQ(WithoutTimes(ReadFile(path)), kRows);
    EXPECT_NE(run.out.find("C10 Note On $40 V $3C"), std::string::npos) << "the dump is on standard output";
    std::remove(path.c_str());

    // Both on standard output: the rows scrolled before an idle dump come before it.
    LiveChild both({"--headless", "--in", "hex:903C64", "--log", "-", "--dump", "text", "--dump-at", "idle"});
    EXPECT_EQ(both.Wait(), 0) << both.err;
    const std::size_t row = both.out.find(" note C1 Note On $3C V $64\n");
    ASSERT_NE(row, std::string::npos) << both.out;
    EXPECT_LT(row, both.out.find("Midi Orvix"));
}

TEST(LogEndToEnd, StreamsFromALiveSourceUntilASignalEndsTheRun)
{
    Fifo fifo;
    LiveChild run({"--headless", "--in", "raw:" + fifo.path, "--log", "-"});
    ASSERT_TRUE(fifo.Open());
    ASSERT_TRUE(fifo.Write({0x90, 0x3C, 0x64}));
    ASSERT_TRUE(run.ReadUntil([](const std::string& out) { return out.find("note C1 Note On $3C") != std::string::npos; }))
        << "the row is written while the run goes on: " << run.out;
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(fifo.Write({0xB0, 0x07, 0x64}));
    ASSERT_TRUE(run.ReadUntil([](const std::string& out) { return out.find("control C1 (7)") != std::string::npos; }));
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait(), 143);
    const std::vector<std::string> lines = Lines(run.out);
    // The program's own shutdown message may follow in the pane it was in.
    ASSERT_GE(lines.size(), 2u) << run.out;
    EXPECT_NE(lines[0].find(" note C1 Note On $3C V $64"), std::string::npos) << run.out;
    EXPECT_NE(lines[1].find(" control C1 (7) Volume $64"), std::string::npos) << run.out;
    // Seconds since the start: the second row came at least 0.3 s after the first.
    EXPECT_GE(std::stod(lines[1]) - std::stod(lines[0]), 0.29) << run.out;
}

TEST(LogEndToEnd, ALogThatCannotBeWrittenEndsWithExitCode2)
{
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--log", "/nonexistent/dir/log"}, "orvix: cannot write the log to /nonexistent/dir/log: No such file or directory\n"},
        {{"--log", "/dev/full"}, "orvix: cannot write the log to /dev/full: No space left on device\n"},
        {{"--log", ""}, "orvix: --log takes a path, or - for standard output (see --help)\n"},
        {{"--log", "-", "--log-format", "xml"}, "orvix: --log-format: must be text or json, not 'xml' (see --help)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        std::vector<std::string> args = {"--headless", "--in", "hex:" + kStream};
        args.insert(args.end(), c.args.begin(), c.args.end());
        LiveChild run(args);
        EXPECT_EQ(run.Wait(), 2);
        EXPECT_EQ(run.err, c.message);
    }
}

} // namespace
} // namespace orvix
