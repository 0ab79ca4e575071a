// The byte dispatcher: classifies each byte, keeps the running status,
// fetches data bytes, sets the colours and ends every pane line.

#include "midi/MidiDriver.h"
#include "monitor/Monitor.h"
#include "screen/Console.h"
#include "screen/DirectWriter.h"

namespace orvix {

namespace {
constexpr uint8_t kActiveSensing = 0xFE;
constexpr uint8_t kTimingClock = 0xF8;
constexpr uint8_t kQuarterFrame = 0xF1;
constexpr uint8_t kFirstRealTime = 0xF8;
constexpr uint16_t kActAttr = 0x20;

// Colour value and data-byte count of each channel message kind, by the
// high nibble of its status byte (8 to E).
struct ChannelKind {
    uint8_t colour;
    uint8_t dataBytes;
};
constexpr ChannelKind kChannelKinds[7] = {
    {3, 2},  // 8n note off
    {14, 2}, // 9n note on
    {2, 2},  // An polyphonic key pressure
    {9, 2},  // Bn control change
    {5, 1},  // Cn program change
    {14, 1}, // Dn channel pressure
    {12, 2}, // En pitch bend
};
} // namespace

void Monitor::DispatchByte()
{
    // The data byte of a quarter frame is taken and nothing is done for it.
    // Real-time bytes may come in between; any other status ends the wait.
    if (quarterFrameDue && curByte < kFirstRealTime) {
        quarterFrameDue = false;
        if (curByte < 0x80)
            return;
    }
    if (curByte < 0x80) {
        // Its colour replaces the whole foreground, which status bytes set
        // to 7 first.
        DispatchRunning();
    } else {
        console_.SetForeground(7);
        if (curByte == kActiveSensing) {
            writer_.DirectWrite(1, 1, kActAttr, "Act");
            return;
        }
        if (curByte == kTimingClock) {
            ShowClock();
            return;
        }
        DispatchStatus();
    }

    // Line end, for every byte that got this far.
    if (runningStatus < 0xF0)
        ShowChannel(runningStatus);
    console_.SetBackground(0);
    console_.WriteLineEnd();
}

void Monitor::DispatchStatus()
{
    if (curByte < 0xF0) {
        // A channel status handler.
        const ChannelKind& kind = kChannelKinds[(curByte >> 4) - 8];
        SetMsgColor(kind.colour);
        runningStatus = curByte;
        const uint8_t first = GetDataByte();
        const uint8_t second = kind.dataBytes == 2 ? GetDataByte() : 0;
        if (kind.dataBytes == 2) {
            dataByte1 = first;
            dataByte2 = second;
        }
        switch (curByte >> 4) {
        case 0x8: ShowNote(first, second, false); break;
        case 0x9: ShowNote(first, second, true); break;
        case 0xA: ShowPolyPressure(first, second); break;
        case 0xB: ShowControl(first, second); break;
        case 0xC: ShowProgram(first); break;
        case 0xD: ShowChannelPressure(first); break;
        default: ShowPitchBend(uint16_t(first + 128 * second)); break;
        }
    } else {
        switch (curByte) {
        case 0xF0: ShowSysex(); break;
        case 0xF2: ShowSongPointer(); break;
        case 0xF3: ShowSongSelect(); break;
        case 0xF6: ShowTuneRequest(); break;
        case 0xFA: ShowStart(); break;
        case 0xFB: ShowContinue(); break;
        case 0xFC: ShowStop(); break;
        case kQuarterFrame: quarterFrameDue = true; break; // no text
        default: break; // F4, F5, F7, F9, FD, FF: nothing
        }
    }
}

void Monitor::DispatchRunning()
{
    SetRunningColor();
    const uint8_t first = curByte;
    switch (runningStatus >> 4) {
    case 0x8: dataByte1 = first; dataByte2 = GetDataByte(); ShowNote(first, dataByte2, false); break;
    case 0x9: dataByte1 = first; dataByte2 = GetDataByte(); ShowNote(first, dataByte2, true); break;
    case 0xA: dataByte1 = first; dataByte2 = GetDataByte(); ShowPolyPressure(first, dataByte2); break;
    case 0xB: dataByte1 = first; dataByte2 = GetDataByte(); ShowControl(first, dataByte2); break;
    case 0xC: ShowProgram(first); break;
    case 0xD: ShowChannelPressure(first); break;
    case 0xE: ShowPitchBend(uint16_t(first + 128 * GetDataByte())); break;
    default: break; // no channel status yet
    }
}

uint8_t Monitor::GetDataByte()
{
    // A byte above F0h is kept for the main loop; it and F0h are passed
    // over, and the wait goes on for a data byte or a key.
    for (;;) {
        if (!driver_.CharReady()) {
            if (console_.KeyAvailable())
                return MidiDriver::kKeyCut;
            continue;
        }
        const uint8_t b = driver_.Getchar();
        if (b > 0xF0) {
            pendingRT = true;
            pendingByte = b;
        }
        if (console_.KeyAvailable())
            return MidiDriver::kKeyCut;
        if (b < 0xF0)
            return b;
    }
}

void Monitor::SetMsgColor(uint8_t k)
{
    console_.SetBackground(k % 8);
    console_.SetForeground(k % 8 == 1 ? 7 : 0);
    msgColor = k;
}

void Monitor::SetRunningColor()
{
    console_.SetForeground(msgColor);
    console_.SetBackground(0);
}

} // namespace orvix
