// The monitor on the modelled PC: what the end-to-end tests of the binary
// cannot reach (a key arriving in the middle of a message, the pane table,
// the one-slot set-aside) is driven here through the machine's inlets.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "host/Bind.h"

namespace orvix {
namespace {

struct MonitorRun {
    explicit MonitorRun(const MachineConfig& config) : bound(config), machine(bound.machine), program(bound.program)
    {
    }

    // Feeds the bytes, then types each key when the machine goes idle
    // (then q), and runs the program to its end.
    int Play(const std::vector<uint8_t>& bytes, std::vector<uint16_t> keys = {},
             std::vector<std::string> params = {})
    {
        machine.wire().Push(bytes);
        machine.wire().End();
        machine.SetIdleHook([this, keys] {
            if (idleScreen.empty()) {
                idleScreen = Screen();
                idleVideo = Video();
            }
            const uint16_t key = typed < keys.size() ? keys[typed] : keys::Char('q');
            if (key == keys::kCtrlBreak)
                machine.keyboard().Break();
            else
                machine.keyboard().Type(key);
            ++typed;
        });
        return bound.Run(params);
    }

    // Text of a screen row (1-based), trailing blanks trimmed.
    static std::string Trim(std::string s)
    {
        while (!s.empty() && s.back() == ' ')
            s.pop_back();
        return s;
    }
    std::vector<std::string> Screen()
    {
        std::vector<std::string> rows;
        const unsigned cols = machine.video().columns();
        for (unsigned r = 0; r < machine.video().rows(); ++r) {
            std::string row;
            for (unsigned c = 0; c < cols; ++c)
                row += char(machine.ReadMemory(0xB800, uint16_t((r * cols + c) * 2)));
            rows.push_back(Trim(row));
        }
        return rows;
    }
    // Characters and attributes of the whole text screen.
    std::vector<uint8_t> Video()
    {
        std::vector<uint8_t> cells;
        const unsigned size = machine.video().columns() * machine.video().rows() * 2;
        for (unsigned i = 0; i < size; ++i)
            cells.push_back(machine.ReadMemory(0xB800, uint16_t(i)));
        return cells;
    }
    std::string IdleRow(int row, int col = 1) const
    {
        const std::string& text = idleScreen.at(std::size_t(row - 1));
        return col - 1 < int(text.size()) ? text.substr(std::size_t(col - 1)) : std::string();
    }

    BoundProgram bound;
    Machine& machine;
    Program& program;
    std::vector<std::string> idleScreen;
    std::vector<uint8_t> idleVideo;
    std::size_t typed = 0;
};

MachineConfig Cga()
{
    MachineConfig config;
    config.display = DisplayProfile::For(DisplayKind::Cga);
    return config;
}

TEST(Monitor, PaneRowsFollowTheRowCount)
{
    struct Row {
        uint8_t rows;
        Monitor::PaneRows top, bottom;
    };
    const Row table[] = {
        {25, {2, 12, 11}, {13, 25, 13}},
        {43, {2, 21, 20}, {22, 43, 22}},
        {50, {2, 25, 24}, {26, 50, 25}},
    };
    for (const Row& row : table) {
        MonitorRun run(Cga());
        Monitor& m = run.program.monitor;
        m.screenRows = row.rows;
        m.pendingRT = true;
        m.clockCount = 12;
        m.SetupPanes();
        for (const Monitor::PaneRows* pane : {&m.notePane, &m.controlPane}) {
            EXPECT_EQ(pane->top, row.top.top);
            EXPECT_EQ(pane->bottom, row.top.bottom);
            EXPECT_EQ(pane->lines, row.top.lines);
        }
        for (const Monitor::PaneRows* pane : {&m.systemPane, &m.sysexPane}) {
            EXPECT_EQ(pane->top, row.bottom.top);
            EXPECT_EQ(pane->bottom, row.bottom.bottom);
            EXPECT_EQ(pane->lines, row.bottom.lines);
        }
        EXPECT_FALSE(m.pendingRT);
        EXPECT_EQ(m.clockCount, 0);
    }
}

TEST(Monitor, AKeyCutsADataByteWaitShortAndTheLineShowsFF)
{
    MonitorRun run(Cga());
    EXPECT_EQ(run.Play({0x90, 0x3C}), 0);
    // No byte from the wire can show as FF in a data field.
    const std::vector<std::string> screen = run.Screen();
    EXPECT_EQ(screen[9], "C1 Note On $3C V $FF"); // row 11, scrolled by the quit
    EXPECT_EQ(run.program.monitor.runningStatus, 0x90);
}

TEST(Monitor, AKeyEndsAnUnfinishedSysexDumpWithoutAFieldForIt)
{
    MonitorRun run(Cga());
    EXPECT_EQ(run.Play({0xF0, 0x01, 0x02}), 0);
    const std::vector<std::string> screen = run.Screen();
    // The key made Getchar shut the interface down, with its message, and
    // the dump ended without a field or an ending message for it.
    std::string pane;
    for (int row = 13; row <= 24; ++row)
        pane += screen[std::size_t(row - 1)].substr(std::min<std::size_t>(39, screen[std::size_t(row - 1)].size())) + "|";
    // (The shutdown message runs past the pane's right edge onto the next line.)
    EXPECT_NE(pane.find("|F0 01 02 MIDI Shutdown...(Waiting in Getc|har...)  (3 bytes)|"), std::string::npos)
        << pane;
    EXPECT_EQ(pane.find("IMPROPERLY"), std::string::npos) << pane;
}

TEST(Monitor, ASysexDumpBreaksItsLineAfterEveryThirteenthField)
{
    // F0h, data bytes 01h on, F7h; the pane's last rows when the machine
    // first goes idle (sysex pane: columns 40 to 80, rows down to 25; the
    // dispatcher's line end leaves the last one blank).
    struct Case {
        uint8_t dataBytes;
        std::vector<std::string> rows; // rows 22 to 25
    };
    const Case cases[] = {
        {12, {"", "F0 01 02 03 04 05 06 07 08 09 0A 0B 0C", "F7  (13 bytes)", ""}},
        {25,
         {"F0 01 02 03 04 05 06 07 08 09 0A 0B 0C", "0D 0E 0F 10 11 12 13 14 15 16 17 18 19", "F7  (26 bytes)", ""}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> dump{0xF0};
        for (uint8_t b = 1; b <= c.dataBytes; ++b)
            dump.push_back(b);
        dump.push_back(0xF7);
        MonitorRun run(Cga());
        EXPECT_EQ(run.Play(dump), 0);
        for (int row = 22; row <= 25; ++row)
            EXPECT_EQ(run.IdleRow(row, 40), c.rows[std::size_t(row - 22)]) << int(c.dataBytes) << " row " << row;
    }
}

TEST(Monitor, OneSlotSetAsideKeepsTheLatestSystemByte)
{
    MonitorRun run(Cga());
    // Start, then clock, both inside a note on: only the clock survives.
    EXPECT_EQ(run.Play({0x90, 0x3C, 0xFA, 0xF8, 0x64}), 0);
    EXPECT_EQ(run.IdleRow(11), "C1 Note On $3C V $64");
    EXPECT_EQ(run.IdleRow(24), "");
    EXPECT_EQ(run.IdleRow(1, 50), "Midiclock 0");
    EXPECT_EQ(run.program.monitor.clockCount, 1);
}

TEST(Monitor, TenThousandAndFirstClockWrapsToZeroAndLeavesOldDigits)
{
    MonitorRun run(Cga());
    std::vector<uint8_t> clocks(10001, 0xF8);
    EXPECT_EQ(run.Play(clocks), 0);
    EXPECT_EQ(run.IdleRow(1, 50), "Midiclock 0999");
}

TEST(Monitor, NoteOnChannel12OverwritesTheClockText)
{
    MonitorRun run(Cga());
    EXPECT_EQ(run.Play({0xF8, 0x9B, 0x3C, 0x64}), 0);
    EXPECT_EQ(run.IdleRow(1, 50), " 12 clock 0");
}

TEST(Monitor, StopAfterStartAnd96ClocksThenAClockShows96)
{
    MonitorRun run(Cga());
    std::vector<uint8_t> bytes{0xFA};
    bytes.insert(bytes.end(), 96, 0xF8);
    bytes.push_back(0xFC);
    bytes.push_back(0xF8);
    EXPECT_EQ(run.Play(bytes), 0);
    EXPECT_EQ(run.IdleRow(1, 50), "Midiclock 96");
}

TEST(Monitor, EveryChannelNamesItsNoteLinesAndMarksTheStatusRow)
{
    for (int n = 1; n <= 16; ++n) {
        MonitorRun run(Cga());
        const uint8_t on = uint8_t(0x90 + n - 1), off = uint8_t(0x80 + n - 1);
        EXPECT_EQ(run.Play({on, 0x3C, 0x64, 0x3C, 0x00, off, 0x3D, 0x05}), 0);
        const std::string number = std::to_string(n);
        EXPECT_EQ(run.IdleRow(9), "C" + number + " Note On $3C V $64");
        EXPECT_EQ(run.IdleRow(10), "C" + number + " Note >0 $3C");
        EXPECT_EQ(run.IdleRow(11), "C" + number + " Note Off $3D V $05");
        EXPECT_EQ(run.IdleRow(1, 4 * n + 2), " " + number) << "the marker, its blank after it trimmed";
    }
}

TEST(Monitor, VrkCardDropsActiveSensing)
{
    MachineConfig config = Cga();
    config.card = CardKind::Vrk;
    MonitorRun run(config);
    EXPECT_EQ(run.Play({0xFE, 0x90, 0x3C, 0x64}), 0);
    EXPECT_EQ(run.IdleRow(1), "      1"); // no "Act", the channel 1 marker
    EXPECT_EQ(run.IdleRow(11), "C1 Note On $3C V $64");
}

TEST(Monitor, CtrlBreakEndsWith255AndTheInterfaceIsShutDown)
{
    MonitorRun run(Cga());
    EXPECT_EQ(run.Play({0x90, 0x3C, 0x64}, {keys::kCtrlBreak}), 255);
    EXPECT_EQ(run.program.driver.activeMI, 0);
    EXPECT_EQ(run.machine.GetVector(0x0A), run.machine.GetVector(0x0B)); // BIOS default back
}

TEST(Monitor, AQuarterFrameTakesItsDataByteAndShowsAnEmptyLine)
{
    // Each stream must leave the screen as the second one does, in which
    // F4h (no text, a line end) stands for the quarter frame and its data
    // byte is gone.
    std::vector<uint8_t> mtcRun{0x90, 0x3C, 0x40}, emptyLines{0x90, 0x3C, 0x40};
    for (uint8_t piece = 0; piece < 8; ++piece) {
        mtcRun.insert(mtcRun.end(), {0xF1, uint8_t(piece << 4 | 1)});
        emptyLines.push_back(0xF4);
    }
    mtcRun.insert(mtcRun.end(), {0x3E, 0x40, 0x80, 0x3C, 0x00});
    emptyLines.insert(emptyLines.end(), {0x3E, 0x40, 0x80, 0x3C, 0x00});
    struct Case {
        const char* what;
        std::vector<uint8_t> stream, same;
    };
    const Case table[] = {
        {"F1 and its data byte", {0xB0, 0x06, 0x02, 0xF1, 0x21, 0x9F, 0x7F, 0x01},
         {0xB0, 0x06, 0x02, 0xF4, 0x9F, 0x7F, 0x01}},
        {"a clock in between", {0xB0, 0x06, 0x02, 0xF1, 0xF8, 0x21, 0x07, 0x10},
         {0xB0, 0x06, 0x02, 0xF4, 0xF8, 0x07, 0x10}},
        {"start and sensing in between", {0x90, 0x3C, 0x40, 0xF1, 0xFA, 0xFE, 0x21, 0x3E, 0x40},
         {0x90, 0x3C, 0x40, 0xF4, 0xFA, 0xFE, 0x3E, 0x40}},
        {"a channel status ends the wait", {0xF1, 0x90, 0x3C, 0x40, 0x3E, 0x40},
         {0xF4, 0x90, 0x3C, 0x40, 0x3E, 0x40}},
        {"tune request ends the wait", {0x90, 0x3C, 0x40, 0xF1, 0xF6, 0x3E, 0x40},
         {0x90, 0x3C, 0x40, 0xF4, 0xF6, 0x3E, 0x40}},
        {"a second F1 waits anew", {0x90, 0x3C, 0x40, 0xF1, 0xF1, 0x21, 0x3E, 0x40},
         {0x90, 0x3C, 0x40, 0xF4, 0xF4, 0x3E, 0x40}},
        {"F1 at the end of the input", {0x90, 0x3C, 0x40, 0xF1}, {0x90, 0x3C, 0x40, 0xF4}},
        {"F1 set aside in a note on", {0x90, 0x3C, 0xF1, 0x40, 0x21, 0x3E, 0x40},
         {0x90, 0x3C, 0x40, 0xF4, 0x3E, 0x40}},
        {"F1 ending a sysex takes nothing", {0x90, 0x3C, 0x40, 0xF0, 0x01, 0xF1, 0x3E, 0x40},
         {0x90, 0x3C, 0x40, 0xF0, 0x01, 0xF1, 0x3E, 0x40}},
        {"a run of quarter frames between notes", mtcRun, emptyLines},
    };
    for (const Case& c : table) {
        MonitorRun run(Cga()), same(Cga());
        EXPECT_EQ(run.Play(c.stream), 0) << c.what;
        EXPECT_EQ(same.Play(c.same), 0) << c.what;
        EXPECT_EQ(run.idleVideo, same.idleVideo) << c.what;
        EXPECT_EQ(run.program.monitor.runningStatus, same.program.monitor.runningStatus) << c.what;
        EXPECT_EQ(run.program.monitor.clockCount, same.program.monitor.clockCount) << c.what;
    }
    // The sysex case shows its running-status note, the data byte not eaten.
    MonitorRun sysex(Cga());
    EXPECT_EQ(sysex.Play({0x90, 0x3C, 0x40, 0xF0, 0x01, 0xF1, 0x3E, 0x40}), 0);
    EXPECT_EQ(sysex.IdleRow(11), "C1 Note On $3E V $40");
    // And the fault the mend is for: no phantom controller lines.
    MonitorRun mtc(Cga());
    EXPECT_EQ(mtc.Play({0xB0, 0x06, 0x02, 0xF1, 0x21, 0x9F, 0x7F, 0x01}), 0);
    for (const std::string& row : mtc.idleScreen)
        EXPECT_EQ(row.find("Control 33"), std::string::npos) << row;
}

} // namespace
} // namespace orvix
