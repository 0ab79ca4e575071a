// Start-up after the module start-ups, the main loop and the quit.

#include "midi/MidiDriver.h"
#include "monitor/Monitor.h"
#include "screen/Console.h"
#include "screen/DirectWriter.h"
#include "screen/Video.h"

namespace orvix {

namespace {
constexpr uint16_t kTextMode80x50 = 259; // mode 3 with the 8x8 font
constexpr uint8_t kExitAborted = 1;
constexpr uint8_t kCtrlC = 3;
constexpr uint8_t kEsc = 27;
constexpr uint16_t kBiosSegment = 0x0040;
constexpr uint16_t kBiosColumns = 0x004A;
constexpr uint16_t kBiosRowsLess1 = 0x0084;
} // namespace

Monitor::Monitor(Platform& platform, Console& console, DirectWriter& writer, MidiDriver& driver, Video& video)
    : platform_(platform), console_(console), writer_(writer), driver_(driver), video_(video)
{
}

void Monitor::Run()
{
    // Diagnostics: only the first parameter, only its first two characters.
    if (platform_.ParamCount() >= 1) {
        const std::string_view first = platform_.ParamStr(1);
        if (first.size() >= 2 && first[0] == '/' && (first[1] == 'D' || first[1] == 'd'))
            driver_.debugMode = true;
    }

    console_.SetTextMode(kTextMode80x50);
    const uint8_t adapter = video_.adapterType;
    // The BIOS byte holds the last row's index, so 49 gives 50 rows. Other adapter types get 25
    // without a look at it.
    screenRows = (adapter >= 4 && adapter <= 8)
                     ? uint8_t(platform_.ReadMemory(kBiosSegment, kBiosRowsLess1) + 1)
                     : 25;
    console_.SetForeground(7);
    console_.SetBackground(0);

    // Interface 2 is tried only when 1 fails. After two failures any key except Ctrl-C and Esc
    // carries on without an interface.
    if (!driver_.MIDI_INIT(1) && !driver_.MIDI_INIT(2)) {
        console_.WriteText("Midi Interface not present or not working!");
        console_.WriteChar('\r');
        console_.WriteChar('\n');
        console_.WriteText("CTRL-C to abort, Enter to continue");
        console_.WriteLineEnd();
        const uint8_t key = console_.GetKey();
        if (key == kCtrlC || key == kEsc)
            platform_.Halt(kExitAborted);
    }

    SetupPanes();
    WriteHeader();
    // 255 stands for no channel status yet: DispatchRunning then prints no message for a data
    // byte, and DispatchByte skips ShowChannel.
    runningStatus = 255;
    driver_.FlushBuffer();

    for (;;) {
        bool haveByte = true;
        // A byte that GetDataByte set aside while it waited for data goes ahead of those still in
        // the ring.
        if (pendingRT) {
            curByte = pendingByte;
            pendingRT = false;
        } else {
            while (!driver_.CharReady() && !console_.KeyAvailable()) {
            }
            // The wait also ends on a key. If no byte has come, curByte still holds the previous
            // one and must not be dispatched again.
            haveByte = driver_.CharReady();
            if (haveByte)
                curByte = driver_.Getchar();
        }
        if (haveByte)
            DispatchByte();
        if (console_.KeyAvailable())
            break;
    }
    Quit();
}

// Row 1 is cleared last and left blank, because the panes start at row 2 and the clock and channel
// texts are written straight to row 1.
void Monitor::WriteHeader()
{
    console_.MoveCursor(1, 2);
    console_.ClearLineEnd();
    console_.WriteNumber(screenRows);
    console_.WriteText(" lines");
    console_.WriteLineEnd();
    console_.SetForeground(14);
    console_.WriteText("Midi Orvix ... (press any key to quit)");
    console_.WriteLineEnd();
    console_.MoveCursor(1, 1);
    console_.ClearLineEnd();
}

void Monitor::Quit()
{
    // Getchar may already have called MIDI_shutdown when a key cut its wait, so this can be the
    // second call in a run.
    driver_.MIDI_shutdown("");
    // The last pane chosen is still the window; it must be widened to the full screen before the
    // cursor can reach the bottom row.
    console_.SetWindow(1, 1, platform_.ReadMemory(kBiosSegment, kBiosColumns), screenRows);
    console_.MoveCursor(1, screenRows);
    console_.SetForeground(7);
    console_.WriteLineEnd();
}

} // namespace orvix
