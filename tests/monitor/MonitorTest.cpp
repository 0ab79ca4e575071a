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
            if (idleScreen.empty())
                idleScreen = Screen();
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
    std::string IdleRow(int row, int col = 1) const
    {
        const std::string& text = idleScreen.at(std::size_t(row - 1));
        return col - 1 < int(text.size()) ? text.substr(std::size_t(col - 1)) : std::string();
    }

    BoundProgram bound;
    Machine& machine;
    Program& program;
    std::vector<std::string> idleScreen;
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

} // namespace
} // namespace orvix
