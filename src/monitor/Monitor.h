#pragma once
// The monitor: the main program, the byte dispatcher, the screen layout and
// the line writers for every MIDI message. One object per run; it owns the
// monitor's state and reaches the rest of the program through references.
//
// The routines are defined by job in separate files: ProgramFlow.cpp (start,
// main loop, quit), Dispatcher.cpp, Panes.cpp (layout and status row),
// ChannelLines.cpp and SystemLines.cpp.

#include <array>
#include <cstdint>

#include "platform/Platform.h"

namespace orvix {

class Console;
class DirectWriter;
class MidiDriver;
class Video;

class Monitor {
public:
    Monitor(Platform& platform, Console& console, DirectWriter& writer, MidiDriver& driver, Video& video);

    // The main program after the module start-ups: returns normally after a
    // key ended it (exit code 0), or ends the program through Halt.
    void Run();

    // --- Program flow ------------------------------------------------------
    uint8_t screenRows = 25;
    uint8_t curByte = 0;

    // --- Byte dispatcher -----------------------------------------------------
    void DispatchByte();
    // A data byte under the running status; a status byte other than
    // active sensing and the timing clock.
    void DispatchRunning();
    void DispatchStatus();
    // The next data byte; a waiting key cuts the wait short with
    // MidiDriver::kKeyCut. F0h and above never come back as data, so that
    // cannot be mistaken for a received byte.
    uint8_t GetDataByte();
    void SetMsgColor(uint8_t k);
    void SetRunningColor();

    uint8_t runningStatus = 255;
    uint8_t dataByte1 = 0;
    uint8_t dataByte2 = 0;
    bool pendingRT = false;
    uint8_t pendingByte = 0;
    uint8_t msgColor = 0;
    // An F1h was dispatched and its data byte has not come yet.
    bool quarterFrameDue = false;

    // --- Screen layout and status row ---------------------------------------------
    struct PaneRows {
        uint8_t top = 0;
        uint8_t bottom = 0;
        uint8_t lines = 0;
    };
    void SetupPanes();
    void SelectNotePane();
    void SelectControlPane();
    void SelectSystemPane();
    void SelectSysexPane();
    void ShowClock();
    void ShowChannel(uint8_t status);

    PaneRows notePane, controlPane, systemPane, sysexPane;
    uint16_t clockCount = 0;

    // --- Channel message lines ------------------------------------------------------
    void ShowNote(uint8_t note, uint8_t velocity, bool isNoteOn);
    void ShowPolyPressure(uint8_t note, uint8_t pressure);
    void ShowControl(uint8_t controller, uint8_t value);
    void ShowProgram(uint8_t program);
    void ShowChannelPressure(uint8_t pressure);
    void ShowPitchBend(uint16_t value);

    // --- System message lines ------------------------------------------------------
    void ShowSysex();
    void ShowSongPointer();
    void ShowSongSelect();
    void ShowTuneRequest();
    void ShowStart();
    void ShowContinue();
    void ShowStop();
    static constexpr int kSysexBytesPerLine = 13;

private:
    // Where the clock text stands on the status row, and its attribute.
    static constexpr uint8_t kClockColumn = 50;
    static constexpr uint16_t kClockAttr = 0x07;

    void SelectPane(const PaneRows& pane, uint8_t left, uint8_t right, bool blackBackground);
    void WriteChannel(); // "C" and the channel of runningStatus
    void WriteClockText();
    void WriteHeader();
    void Quit();

    Platform& platform_;
    Console& console_;
    DirectWriter& writer_;
    MidiDriver& driver_;
    Video& video_;
};

} // namespace orvix
