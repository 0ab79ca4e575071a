// Runs the real binary headless on small streams and compares its screen
// with screens worked out by hand: text, the attributes that matter, the
// cursor and the exit code.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "host/Child.h"
#include "host/OrvixRun.h"

namespace orvix {
namespace {

// One finished run. The screen stays a JSON null when no dump was asked for or nothing was
// printed, and reading a row from it then throws; exitCode stays -1 when the pipe could not be
// opened.
struct Result {
    int exitCode = -1;
    std::string out;
    std::string err;
    nlohmann::json screen;

    // Row (1-based) as text, trailing blanks trimmed.
    std::string Row(int row) const
    {
        std::string text = screen["text"][row - 1].get<std::string>();
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        return text;
    }
    // Text of a row from a column (1-based) on, trimmed.
    std::string At(int row, int col) const
    {
        // A column past the trimmed end gives the empty text, where substr alone could throw: "25
        // lines" has 8 characters, so column 20 gives "". Leading blanks are kept.
        const std::string text = Row(row);
        return col - 1 < int(text.size()) ? text.substr(std::size_t(col - 1)) : std::string();
    }
    unsigned Attr(int row, int col) const
    {
        // Two hexadecimal digits per cell without separators, so column 40 starts at character 78.
        // The high digit is the background, the low one the foreground.
        const std::string attrs = screen["attr"][row - 1].get<std::string>();
        return unsigned(std::stoul(attrs.substr(std::size_t(col - 1) * 2, 2), nullptr, 16));
    }
    // The dump holds the cursor as column, then row, the reverse of the argument order of At and
    // Attr.
    int CursorCol() const { return screen["cursor"][0].get<int>(); }
    int CursorRow() const { return screen["cursor"][1].get<int>(); }
    int Rows() const { return screen["rows"].get<int>(); }
};

// Runs orvix with the arguments (a shell word list) and a JSON dump, of the
// screen at the end unless the arguments say when.
Result Orvix(const std::string& args, bool json = true)
{
    // Process number and counter give each run its own error file, also when several test
    // processes share the directory.
    static int counter = 0;
    const std::string err = testing::TempDir() + "orvix-e2e-" + std::to_string(::getpid()) + "-" +
                            std::to_string(counter++) + ".err";
    // The arguments reach the shell unquoted, so a test can add a redirection of its own. Standard
    // error goes to a file because popen's pipe carries standard output alone.
    const std::string command =
        OrvixBinary() + " --headless " + (json ? test::JsonDumpWords(args) : "") + args + " </dev/null 2>" + err;
    Result run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[65536];
    std::size_t n = 0;
    // Reading to the end before pclose lets a dump larger than the pipe's buffer through; closing
    // early would break the child's writes.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, n);
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = ReadWhole(err);
    std::remove(err.c_str());
    // Without output there is nothing to parse: the screen stays null and the test can still
    // report the error text.
    if (json && !run.out.empty())
        run.screen = test::ScreenOfDump(run.out);
    return run;
}

// Dumps a 25-row screen once the program waits, before the scroll that quitting brings. The row
// numbers in the tests built on this depend on both: the newest note or controller line is row 11,
// the newest system line row 24.
Result Idle(const std::string& stream, const std::string& more = "")
{
    return Orvix("--display cga --in hex:" + stream + " --dump-at idle " + more);
}

// --- Channel messages ---------------------------------------------------------

struct LinePair {
    const char* stream;
    int col;             // 1 for NotePane, 40 for ControlPane
    const char* own;     // line with its own status byte
    // Both attributes are listed because no single rule joins them: 0x60 goes with 0x0E, but 0x30
    // with 0x03.
    unsigned ownAttr;
    const char* running; // the next line, under running status
    unsigned runningAttr;
};

TEST(EndToEnd, ChannelMessagesWithAndWithoutTheirStatusByte)
{
    // Each stream is one status byte and the data of two messages: 903C643E64 is 90, then 3C 64
    // and 3E 64. Pitch bend sends its low seven bits first, so 00 40 is 0x40 * 128 = $2000 and 7F
    // 7F is $3FFF. A note on with velocity 0 has a text of its own, while a note off with velocity
    // 0 keeps the usual one.
    const LinePair cases[] = {
        {"903C643E64", 1, "C1 Note On $3C V $64", 0x60, "C1 Note On $3E V $64", 0x0E},
        {"803C403C00", 1, "C1 Note Off $3C V $40", 0x30, "C1 Note Off $3C V $00", 0x03},
        {"993C643C00", 1, "C10 Note On $3C V $64", 0x60, "C10 Note >0 $3C", 0x0E},
        {"A03C503E60", 40, "C1 Poly Pres $3C Pres $50", 0x20, "C1 Poly Pres $3E Pres $60", 0x02},
        {"B007640A40", 40, "C1 (7) Volume $64", 0x17, "C1 Control 10  $40", 0x09},
        {"C50506", 40, "C6 Program 5", 0x50, "C6 Program 6", 0x05},
        {"D04048", 40, "C1 Aftertouch $40", 0x60, "C1 Aftertouch $48", 0x0E},
        {"E200407F7F", 40, "C3 Pitch Bend $2000", 0x40, "C3 Pitch Bend $3FFF", 0x0C},
    };
    for (const LinePair& c : cases) {
        SCOPED_TRACE(c.stream);
        const Result run = Idle(c.stream);
        // Stops the whole test, not just this case, before a null screen is indexed.
        ASSERT_TRUE(run.screen.is_object()) << run.out << run.err;
        // Only as many characters as expected are compared, so text further right in the row does
        // not matter here.
        EXPECT_EQ(run.At(10, c.col).substr(0, std::string(c.own).size()), c.own);
        EXPECT_EQ(run.At(11, c.col).substr(0, std::string(c.running).size()), c.running);
        // Its own status byte: the background runs across the pane; under
        // running status the line is black throughout.
        EXPECT_EQ(run.Attr(10, c.col), c.ownAttr);
        // Column 39 or 78, well behind the text: the background must have been painted past the
        // last character.
        EXPECT_EQ(run.Attr(10, c.col + 38), c.ownAttr);
        EXPECT_EQ(run.Attr(11, c.col), c.runningAttr);
        EXPECT_EQ(run.Attr(11, c.col + 38) & 0xF0, 0u);
        // The newest line stands on the second-last line; the cursor on the last.
        EXPECT_EQ(run.At(12, c.col).substr(0, 2), "");
        EXPECT_EQ(run.CursorRow(), 12);
        EXPECT_EQ(run.CursorCol(), c.col);
        EXPECT_EQ(run.exitCode, 0);
    }
}

TEST(EndToEnd, ControlChangeTexts)
{
    struct Row {
        const char* bytes;
        const char* text;
    };
    // The bytes are status, controller and value: B04000 sends controller 40h, shown as 64, on
    // channel 1, since the low digit of the status counts channels from 0. For some controllers
    // the value picks the wording, as 00 and 01 do for Sustain.
    const Row rows[] = {
        {"B00140", "C1 (1) Mod Wheel $40"}, {"B00220", "C1 (2) Breath $20"},
        {"B00410", "C1 (4) Foot $10"},      {"B00530", "C1 (5) Port Time $30"},
        {"B04000", "C1 (64) Sustain Off"},  {"B04001", "C1 (64) Sustain On"},
        {"B0417F", "C1 (65) Port On"},      {"B04200", "C1 (66) Sost Off"},
        {"B04300", "C1 (67) Soft Off"},     {"B07A7F", "C1 (122) Local Control On"},
        {"B07B00", "C1 (123) All Notes Off"}, {"B07B01", "C1 (123) All Notes NOT off ????"},
        {"B07C00", "C1 (124) Omni Mode Off"}, {"B07C01", "C1 (124) Omni Mode ???"},
        {"B07D00", "C1 (125) Omni Mode On"},  {"B07D05", "C1 (125) Omni Mode ???"},
        {"B17E04", "C2 (126) Mono Mode 4 channals"}, {"B07E00", "C1 (126) Mono Mode On, all channels"},
        {"B07F05", "C1 (126) Poly Mode On (V 5)"},   {"BF7F00", "C16 (126) Poly Mode On, all notes off"},
        {"B00000", "C1 Control 0  $00"},     {"B07900", "C1 Control 121  $00"},
        {"B09040", "C1 Control 144  $40"}, // a status byte in the controller's place
    };
    for (const Row& row : rows) {
        const Result run = Idle(row.bytes);
        ASSERT_TRUE(run.screen.is_object()) << row.bytes;
        // Compared up to the trimmed end of the row, unlike the prefix check above, so a stray
        // character behind the text fails.
        EXPECT_EQ(run.At(11, 40), row.text) << row.bytes;
    }
}

// --- The dispatcher's treatment of odd streams ------------------------------------

TEST(EndToEnd, RunningStatusColourFollowsTheLastMessageWithItsOwnStatus)
{
    // FA stands between two complete notes. The data 3E 64 is still decoded under status 90, but
    // its line takes its colour from FA.
    const Result run = Idle("903C64FA3E64");
    EXPECT_EQ(run.At(10, 1), "C1 Note On $3C V $64");
    EXPECT_EQ(run.At(11, 1), "C1 Note On $3E V $64");
    EXPECT_EQ(run.Attr(11, 1), 0x0Au); // light green: the start message's colour
    // A system line: only its characters carry the colours.
    EXPECT_EQ(run.Row(24), "MidiStart");
    EXPECT_EQ(run.Attr(24, 1), 0x20u);
    // Column 10 is the first cell behind the nine letters of "MidiStart"; its background must be
    // black.
    EXPECT_EQ(run.Attr(24, 10) & 0xF0, 0u);
    EXPECT_EQ(run.At(1, 50), "Midiclock 0");
    // Index 5 is column 6, where the marker of channel 1 begins. Its closing blank survives the
    // trimming because the clock text follows in the same row.
    EXPECT_EQ(run.Row(1).substr(5, 3), " 1 ");
}

TEST(EndToEnd, SystemBytesInsideAChannelMessage)
{
    // One slot: the clock is replaced by active sensing.
    Result run = Idle("903CF8FE64");
    // Both system bytes arrived between 3C and 64, yet the note gets its two data bytes in the
    // right places.
    EXPECT_EQ(run.At(11, 1), "C1 Note On $3C V $64");
    EXPECT_EQ(run.At(1, 1).substr(0, 3), "Act");
    EXPECT_EQ(run.Attr(1, 1), 0x20u);
    EXPECT_EQ(run.At(1, 50), "");
    // F0h is dropped.
    run = Idle("903CF064");
    // Row 24 is checked from column 1 to its end, so neither a system line nor a sysex line may
    // have come from the F0.
    EXPECT_EQ(run.At(11, 1), "C1 Note On $3C V $64");
    EXPECT_EQ(run.Row(24), "");
    // The clock comes after the line.
    run = Idle("B007F864");
    EXPECT_EQ(run.At(11, 40), "C1 (7) Volume $64");
    EXPECT_EQ(run.At(1, 50), "Midiclock 0");
}

TEST(EndToEnd, StatusByteInADataPositionIsShownAsData)
{
    // 80 arrives where the velocity is due and is printed as $80. It does not become the status:
    // 3E 40 is read as another note on.
    const Result run = Idle("903C803E40");
    EXPECT_EQ(run.At(10, 1), "C1 Note On $3C V $80");
    EXPECT_EQ(run.At(11, 1), "C1 Note On $3E V $40");
    // 0x0E is the running colour of a note on; a note off would give 0x03.
    EXPECT_EQ(run.Attr(11, 1), 0x0Eu);
}

TEST(EndToEnd, DataBeforeAnyStatusByteOnlyMovesTheCursor)
{
    const Result run = Idle("3C40");
    // The blank first row and the intact header show that the two data bytes printed nothing.
    EXPECT_EQ(run.Row(1), "");
    EXPECT_EQ(run.Row(2), "25 lines");
    EXPECT_EQ(run.Row(3), "Midi Orvix ... (press any key to quit)");
    EXPECT_EQ(run.Attr(3, 1), 0x0Eu);
    EXPECT_EQ(run.CursorRow(), 3);
    EXPECT_EQ(run.CursorCol(), 1);
}

TEST(EndToEnd, ChannelMarkers)
{
    const Result run = Idle("903C649B3C649F3C64");
    // Markers start four columns apart from column 6: channel 12 at 6 + 11 * 4 = 50, which is
    // index 49, and channel 16 at 6 + 15 * 4 = 66.
    EXPECT_EQ(run.Row(1).substr(5, 3), " 1 ");
    EXPECT_EQ(run.Row(1).substr(49, 4), " 12 ");
    // The closing blank of this marker is missing because Row trims the end of the row.
    EXPECT_EQ(run.Row(1).substr(65), " 16");
    // First and last column of each marker. Column 69 holds the blank trimmed above, so only its
    // attribute can show that it was drawn.
    for (int col : {6, 8, 50, 53, 66, 69})
        EXPECT_EQ(run.Attr(1, col), 0x1Fu) << col;
}

TEST(EndToEnd, ClockWithStartStopAndContinue)
{
    const Result run = Idle("FAF8F8FCF8FB");
    // Oldest message on top; the clock bytes in between take no line of their own.
    EXPECT_EQ(run.Row(22), "MidiStart");
    EXPECT_EQ(run.Row(23), "MidiStop");
    EXPECT_EQ(run.Row(24), "MidiContinue");
    EXPECT_EQ(run.Attr(23, 1), 0x40u);
    EXPECT_EQ(run.Attr(24, 1), 0x60u);
    // Three clocks arrive, two before the stop and one after it, yet the display ends at 2, and
    // the continue message does not set it back to 0.
    EXPECT_EQ(run.At(1, 50), "Midiclock 2");
}

TEST(EndToEnd, SongPositionSelectAndTuneRequest)
{
    // In order: song position with 10 02, song select with 7F, a tune request, a note on, a second
    // tune request, and 3E 64 without a status byte. The position's data bytes are shown as they
    // arrive, not joined to one number.
    const Result run = Idle("F21002F37FF6903C64F63E64");
    EXPECT_EQ(run.Row(21), "SongPointer $10 $02");
    EXPECT_EQ(run.Row(22), "SongSelect $7F");
    EXPECT_EQ(run.Row(23), "TuneRequest");
    EXPECT_EQ(run.Row(24), "TuneRequest");
    EXPECT_EQ(run.Attr(23, 1), 0x17u);
    EXPECT_EQ(run.At(11, 1), "C1 Note On $3E V $64");
    EXPECT_EQ(run.Attr(11, 1), 0x09u); // light blue: the tune request's colour
}

// --- System exclusive -------------------------------------------------------------------

// F0, data bytes 01, 02, ... (up to 7F), then `end`.
std::string Sysex(int dataBytes, const char* end = "F7")
{
    std::string s = "F0";
    for (int i = 1; i <= dataBytes; ++i) {
        char hex[3];
        // The mask keeps the bytes below 80: the 128th would be 00 instead of a status byte that
        // cuts the message short.
        std::snprintf(hex, sizeof hex, "%02X", unsigned(i) & 0x7Fu);
        s += hex;
    }
    return s + end;
}

// The bytes as SysexPane prints them, each with a blank behind it: Fields(1, 3) gives "01 02 03 ",
// so that the next field can follow directly.
std::string Fields(int from, int to)
{
    std::string s;
    for (int i = from; i <= to; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", i);
        s += hex;
    }
    return s;
}

TEST(EndToEnd, SysexLayouts)
{
    struct Layout {
        std::string stream;
        std::vector<std::string> rows; // rows 20 to 24 of SysexPane, from column 40
    };
    // The count takes in F0 and the data but not the byte that ends the message: 8 data bytes give
    // 9. A line holds columns 40 to 80, 41 characters, which is why the notice about an improper
    // end breaks after "EN": 22 characters up to the closing bracket and 19 more. From 9 data
    // bytes on, the count no longer shares the line with F0.
    const Layout layouts[] = {
        {"F0F7", {"", "", "", "", "F0 F7  (1 bytes)"}},
        {Sysex(8), {"", "", "", "", "F0 " + Fields(1, 8) + "F7  (9 bytes)"}},
        {Sysex(9), {"", "", "", "F0 " + Fields(1, 9) + "F7", "(10 bytes)"}},
        {Sysex(11), {"", "", "F0 " + Fields(1, 11) + "F7", "", "(12 bytes)"}},
        {Sysex(12), {"", "", "", "F0 " + Fields(1, 12), "F7  (13 bytes)"}},
        {"F0411090", {"", "", "F0 41 10 90  (3 bytes)IMPROPERLY SYSEX EN", "DING: 90", ""}},
        {"F04110F8", {"", "", "F0 41 10 F8  (3 bytes)IMPROPERLY SYSEX EN", "DING: F8", ""}},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.stream);
        const Result run = Idle(layout.stream);
        for (int i = 0; i < 5; ++i) {
            std::string text = run.At(20 + i, 40);
            // At keeps leading blanks; dropping them here means that the test fixes the row of
            // each piece but not its column.
            while (!text.empty() && text.front() == ' ')
                text.erase(0, 1);
            // Fields leaves a blank at its end, which Row has already trimmed from the screen's
            // text.
            std::string expected = layout.rows[std::size_t(i)];
            while (!expected.empty() && expected.back() == ' ')
                expected.pop_back();
            EXPECT_EQ(text, expected) << "row " << 20 + i;
        }
    }
    // The fields are black on light grey, the count light grey on black.
    const Result run = Idle("F0F7");
    EXPECT_EQ(run.Attr(24, 40), 0x70u);
    // "F0 F7" fills columns 40 to 44 and two blanks follow, so 47 is the opening bracket of the
    // count.
    EXPECT_EQ(run.Attr(24, 47), 0x07u);
    EXPECT_EQ(run.At(1, 50), "");
}

TEST(EndToEnd, SysexCutShortByANoteOnDecodesTheRestUnderRunningStatus)
{
    const Result run = Idle("903C64F0431090" "3E40");
    EXPECT_EQ(run.At(10, 1), "C1 Note On $3C V $64");
    EXPECT_EQ(run.At(11, 1), "C1 Note On $3E V $40");
    // Only the first part of the notice is looked for because the rest wraps to the next row.
    EXPECT_NE(run.At(22, 40).find("IMPROPERLY SYSEX EN"), std::string::npos);
}

TEST(EndToEnd, LongSysexShowsItsTrueCount)
{
    // Written as a hex: argument the stream would take 200002 digits, more than Linux accepts in
    // one argument, so it goes through a file.
    const std::string path = testing::TempDir() + "orvix-sysex-" + std::to_string(::getpid()) + ".raw";
    {
        // The inner block closes the file, and so flushes it, before orvix opens it.
        std::ofstream out(path, std::ios::binary);
        // F0 and 99999 data bytes make the expected 100000; the closing F7 is not counted.
        out << char(0xF0) << std::string(99'999, char(0x55)) << char(0xF7);
    }
    const Result run = Orvix("--display cga --in raw:" + path + " --dump-at idle");
    std::remove(path.c_str());
    bool found = false;
    // Searches the lower half of the screen instead of one fixed row, so the test does not depend
    // on how the long dump wraps.
    for (int row = 13; row <= 25; ++row)
        found = found || run.Row(row).find(" (100000 bytes)") != std::string::npos;
    EXPECT_TRUE(found) << run.out;
}

// --- Screen sizes, start-up and quitting ------------------------------------------------

TEST(EndToEnd, RowLayoutsFollowTheAdapter)
{
    struct Size {
        const char* display;
        // noteBottom is half the rows, rounded down: 43 gives 21. The newest note stands one row
        // above it.
        int rows, noteBottom;
    };
    for (const Size& size : {Size{"cga", 25, 12}, Size{"ega", 43, 21}, Size{"vga", 50, 25}, Size{"mda", 25, 12}}) {
        SCOPED_TRACE(size.display);
        // The 3C behind the complete sysex moves its line up by one more row, hence rows - 2 below
        // instead of rows - 1.
        const Result run =
            Orvix(std::string("--display ") + size.display + " --in hex:F0F73C --dump-at idle");
        EXPECT_EQ(run.Rows(), size.rows);
        // A data byte before any status: an empty line end in SysexPane.
        EXPECT_EQ(run.At(size.rows - 2, 40), "F0 F7  (1 bytes)");
        EXPECT_EQ(run.CursorRow(), size.rows);
        const Result header = Orvix(std::string("--display ") + size.display + " --in hex: --dump-at idle");
        EXPECT_EQ(header.Row(2), std::to_string(size.rows) + " lines");
        const Result note = Orvix(std::string("--display ") + size.display + " --in hex:903C64 --dump-at idle");
        EXPECT_EQ(note.At(size.noteBottom - 1, 1), "C1 Note On $3C V $64");
    }
}

TEST(EndToEnd, NoInterfacePrompt)
{
    // The dump shows the prompt still waiting, with the cursor on the row below it; the exit code
    // then tells what Esc did.
    Result run = Orvix("--card none --display cga --in hex: --dump-at idle --keys esc");
    EXPECT_EQ(run.Row(1), "MPU not becoming ready for command......");
    EXPECT_EQ(run.Row(2), "Midi Interface not present or not working!");
    EXPECT_EQ(run.Row(3), "CTRL-C to abort, Enter to continue");
    EXPECT_EQ(run.CursorRow(), 4);
    EXPECT_EQ(run.exitCode, 1);

    // Ctrl-C gives up with 1 just as Esc does, while Enter below goes on and ends with 0.
    run = Orvix("--card none --display cga --in hex: --keys ctrl-c");
    EXPECT_EQ(run.exitCode, 1);

    run = Orvix("--card none --display cga --in hex: --keys enter");
    EXPECT_EQ(run.exitCode, 0);
    // After the quit's scroll: the header moved up by one row.
    EXPECT_EQ(run.Row(1), "25 lines");
    EXPECT_EQ(run.Row(2), "Midi Orvix ... (press any key to quit)");
    EXPECT_EQ(run.CursorRow(), 25);
    EXPECT_EQ(run.CursorCol(), 1);
}

// A failed start-up leaves the card deaf, or its interrupt unheard: a byte
// still waiting on the wire must not keep the run from reaching the prompt
// and ending by itself, with the screen of a run that had nothing to send.
TEST(EndToEnd, FailedStartUpsWithAByteWaitingReachThePromptAndEnd)
{
    const char* setups[] = {
        "--mpu-fault never-ready",  "--mpu-fault no-reset-ack", "--mpu-fault wrong-ack",
        "--mpu-fault bad-version",  "--mpu-fault no-version",   "--mpu-fault not-ready-for-uart",
        "--mpu-irq 5",              "--display cga /I12",
    };
    for (const char* setup : setups) {
        SCOPED_TRACE(setup);
        // The time limit turns a hang into exit code 124, which the check for 0 catches.
        const std::string common = std::string(setup) + " --timeout 20 --stats --in hex:";
        const Result waiting = Orvix(common + "F8");
        const Result empty = Orvix(common);
        EXPECT_EQ(waiting.exitCode, 0);
        // Compares the whole JSON value, so attributes and cursor must agree as well as the text.
        EXPECT_EQ(waiting.screen, empty.screen);
        // The line end is part of the search, so that a count such as 10 cannot match.
        EXPECT_NE(waiting.err.find("dropped: 1\n"), std::string::npos) << waiting.err;
        EXPECT_NE(empty.err.find("dropped: 0\n"), std::string::npos) << empty.err;
    }
    const Result prompt = Orvix("--mpu-irq 5 --display cga --in hex:F8 --timeout 20 --dump-at idle");
    EXPECT_EQ(prompt.Row(3), "Midi Interface not present or not working!");
}

TEST(EndToEnd, DiagnosticsOnANormalStart)
{
    const Result run = Orvix("--display cga --in hex: --dump-at idle /D");
    EXPECT_EQ(run.Row(1), "");
    EXPECT_EQ(run.Row(2), "25 lines");
    EXPECT_EQ(run.Row(3), "Midi Orvix ... (press any key to quit)");
    EXPECT_EQ(run.Row(4), "AT class system detected: using Slave 8259 PIC for IRQ2");
    EXPECT_EQ(run.Row(5), "Original IMR = $BD");
    // $BD with the bits of mask $04 cleared: 1011 1101 becomes 1011 1001, $B9.
    EXPECT_EQ(run.Row(6), "MPU interrupts on: mask= $04");
    EXPECT_EQ(run.Row(7), "IMR now = $B9");
    EXPECT_EQ(run.Row(8), "($FE) MPU 401 SW Version 15");
    EXPECT_EQ(run.Row(9), "");
}

TEST(EndToEnd, QuitScrollsTheScreenAndLeavesTheCursorOnTheBottomRow)
{
    // Without --dump-at the dump is taken at the end, after the quit has scrolled.
    const Result run = Orvix("--display cga --in hex:903C64");
    EXPECT_EQ(run.exitCode, 0);
    // The note was written on row 11 and went up by one with the rest of the screen.
    EXPECT_EQ(run.At(10, 1), "C1 Note On $3C V $64");
    EXPECT_EQ(run.Row(1), "Midi Orvix ... (press any key to quit)"); // row 2 after the note's scroll
    EXPECT_EQ(run.Row(25), "");
    EXPECT_EQ(run.CursorRow(), 25);
    EXPECT_EQ(run.CursorCol(), 1);
}

TEST(EndToEnd, HostErrorsEndWithExitCode2BeforeTheProgramStarts)
{
    // Each is refused for its value or name: hex:9 is half a byte, and port FFFF leaves no room
    // for the card's second port.
    for (const char* args : {"--in raw:/nonexistent", "--in hex:9", "--cpu 486", "--frobnicate", "--mpu-port FFFF"}) {
        // No dump is requested, since the run must end before there is a screen.
        const Result run = Orvix(args, false);
        EXPECT_EQ(run.exitCode, 2) << args;
        EXPECT_TRUE(run.out.empty()) << args;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

TEST(EndToEnd, ACardAtTheHighestPortIsReached)
{
    // FFFE and FFFF: the card's two ports, the program told with /P.
    const Result run = Orvix("--display cga --mpu-port FFFE --in hex:903C64 --dump-at idle /PFFFE");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.At(11, 1), "C1 Note On $3C V $64");
}

TEST(EndToEnd, MessagesShowTheUsersControlCharactersAsEscapes)
{
    // A value quoted in a message must not reach the terminal as a control
    // sequence (a new title, a red screen): control characters and bytes
    // that are not UTF-8 are shown as escapes, the message is plain text.
    struct Case {
        std::vector<std::string> args;
        const char* shown;
    };
    const Case cases[] = {
        {{"--in", "raw:/x\x1b]2;PWNED\a\x1b[41mRED"}, "/x\\e]2;PWNED\\x07\\e[41mRED"},
        {{"--in", "hex:9\x1b"}, "'\\e'"},
        {{"--in", "bogus\x1b[2J"}, "bogus\\e[2J"},
        {{"--cpu", "\x9b" "2J"}, "'\\x9b2J'"},
        {{"--keys", "a,\x07"}, "'\\x07'"},
        {{"--display", "vga\xc2\x9b"}, "'vga\\u009b'"},
        {{"--frob\x1b"}, "--frob\\e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        // Child adds only the program's name, so the headless switch that Orvix supplies must be
        // given here.
        std::vector<std::string> args = {"--headless"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Child passes the words without a shell, so the control characters arrive unchanged and
        // need no quoting.
        Child child(args);
        // Waiting first makes sure that the message is complete before err() reads the file.
        EXPECT_EQ(child.Wait(), 2);
        const std::string err = child.err();
        EXPECT_NE(err.find(c.shown), std::string::npos) << err;
        // back() and end() - 1 below need at least one character.
        ASSERT_FALSE(err.empty());
        EXPECT_EQ(err.back(), '\n');
        EXPECT_TRUE(std::all_of(err.begin(), err.end() - 1, [](char ch) { return ch >= 0x20 && ch < 0x7F; }))
            << err;
    }
}

TEST(EndToEnd, TimeoutDumpsTheScreenAndEndsWith124)
{
    const std::string fifo = testing::TempDir() + "orvix-e2e-fifo-" + std::to_string(::getpid());
    // mkfifo fails when the name exists, so one left by an earlier run is removed first.
    ASSERT_EQ(std::system(("rm -f " + fifo + " && mkfifo " + fifo).c_str()), 0);
    // Hold the FIFO open with nothing written: the monitor waits.
    const std::string args = "--display cga --in raw:" + fifo + " --timeout 0.5 --dump-at idle 3<>" + fifo;
    // The shell opens descriptor 3 for reading and writing, and the child inherits it. The FIFO
    // therefore always has a writer: opening it does not block, and reading it does not meet the
    // end of the file.
    const Result run = Orvix(args);
    std::remove(fifo.c_str());
    EXPECT_EQ(run.exitCode, 124);
    // The header shows that a run cut off by the time limit still delivers its screen.
    EXPECT_EQ(run.Row(2), "25 lines");
}

TEST(EndToEnd, RecordedFloodLosesNothing)
{
    // 10 MB of notes under running status, ending in a program change.
    const std::string path = testing::TempDir() + "orvix-flood-" + std::to_string(::getpid()) + ".raw";
    {
        std::ofstream out(path, std::ios::binary);
        std::string block;
        // One status byte serves the 1000 notes of a block, 2001 bytes in all. The notes run from
        // 30h to 4Fh, and their velocities alternate between 64h and 0.
        block += char(0x90);
        for (int i = 0; i < 1000; ++i) {
            block += char(0x30 + i % 32);
            block += char(i % 2 ? 0 : 0x64);
        }
        // The size is tested before each write, so the last block may pass the mark: 4998 blocks
        // make 10000998 bytes.
        for (std::size_t written = 0; written < 10'000'000; written += block.size())
            out << block;
        // The program change goes to the other pane, where no note can scroll it away, and is
        // therefore easy to find.
        out << char(0xCF) << char(99);
    }
    const Result run = Orvix("--display cga --in raw:" + path + " --rate max --dump-at idle --stats");
    std::remove(path.c_str());
    EXPECT_EQ(run.exitCode, 0);
    // This line can only appear once the stream has been read to its last byte; the counter below
    // covers losses on the way.
    EXPECT_EQ(run.At(11, 40), "C16 Program 99");
    EXPECT_NE(run.err.find("dropped: 0\n"), std::string::npos) << run.err;
}

} // namespace
} // namespace orvix
