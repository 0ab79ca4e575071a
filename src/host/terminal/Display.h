#pragma once
// The terminal as curses drives it: the modelled screen drawn from
// snapshots (only the cells that changed since the last frame), the cursor
// where the console's cursor is, a notice when the terminal is too small
// for the screen (what "too small" means: View.h), the bell, and leaving
// with the last screen kept on the terminal's normal screen.
//
// Input is not read through curses: the terminal is put in raw mode (no
// echo, no signals from keys, 8-bit, breaks marked as FFh 00h 00h) and the
// front end reads standard input itself.

#include <array>
#include <cstdint>
#include <string>
#include <termios.h>
#include <vector>

#include "host/ScreenSnapshot.h"
#include "host/terminal/Colours.h"
#include "host/terminal/Diff.h"
#include "host/terminal/View.h"

struct screen; // curses

namespace orvix {

class KeyDecoder;

// Curses can drive the terminal on standard output (a known terminal type
// that can address the cursor).
bool TerminalUsable();
// Why it cannot, in a few words ("TERM is not set", "TERM=dumb cannot move
// the cursor", ...); empty when it can.
std::string TerminalUnusableReason();

class TerminalDisplay {
public:
    // Takes over the terminal on standard input and output; throws
    // std::runtime_error when curses cannot drive it.
    TerminalDisplay();
    ~TerminalDisplay();
    TerminalDisplay(const TerminalDisplay&) = delete;
    TerminalDisplay& operator=(const TerminalDisplay&) = delete;

    // Draws a frame: the cells that changed since the last one. Returns
    // false when nothing had changed (and nothing was sent).
    bool Draw(const ScreenSnapshot& snapshot);
    // The terminal's size changed, or its contents are unknown (after the
    // process was stopped): the next Draw paints everything.
    void Resized();
    void Repaint();
    void Beep();
    // The host's line (no control characters in it): on the terminal's
    // bottom row where the screen leaves one free, else in the terminal's
    // title where the terminal has one. Empty: nothing to show.
    void ShowHostLine(const std::string& text);

    // Hands the terminal back for a while (the process is being stopped)
    // and takes it again.
    void Suspend();
    void Resume();

    // Leaves curses and puts the terminal back as it was; with a screen,
    // that screen is then written onto the terminal's normal screen.
    void Close(const ScreenSnapshot* lastScreen);

    // The terminal's modes before curses took it, and the bytes that put
    // its display back in order, for a restore inside a signal handler.
    const termios& shellModes() const { return shellModes_; }
    std::string RestoreBytes() const;
    // Teaches the key decoder this terminal's own key sequences.
    void TeachKeys(KeyDecoder& keys) const;

    ColourDepth depth() const { return depth_; }
    uint64_t frames() const { return frames_; }

private:
    void SetRawInput();
    void BuildGlyphs();
    short PairFor(uint8_t attribute);
    // How cells of an attribute are drawn: curses attributes and pair.
    struct CellLook {
        unsigned attrs = 0;
        short pair = 0;
        bool known = false;
    };
    const CellLook& LookFor(uint8_t attribute);
    void DrawRuns(const ScreenSnapshot& snapshot, unsigned rows, unsigned cols);
    void DrawNotice(const ScreenView& view);
    // Puts the host's line where it goes beside a screen of rows x cols;
    // a title is written after the frame (FlushTitle).
    void PlaceHostLine(unsigned rows, unsigned cols);
    void FlushTitle();
    std::string FinalText(const ScreenSnapshot& screen) const;

    ::screen* screen_ = nullptr;
    termios shellModes_{};
    bool open_ = false;
    bool utf8_ = false;
    ColourDepth depth_ = ColourDepth::None;
    std::array<wchar_t, 256> glyphs_{};
    std::array<short, 128> pairs_{}; // by attribute without blink; 0 = not made yet
    short nextPair_ = 1;
    std::array<CellLook, 256> looks_{};
    int maxPairs_ = 0;

    ScreenSnapshot lastDrawn_;
    bool haveLast_ = false;
    int cursorShown_ = -1;
    std::vector<CellRun> runs_;
    uint64_t frames_ = 0;

    std::string hostLine_;
    bool hostLineDirty_ = false;
    std::string titleStart_, titleEnd_; // empty: the terminal has no title we know of
    bool titleStack_ = false;           // it keeps titles on a stack (xterm), to put the user's back
    bool titleTouched_ = false;
    std::string titleShown_;
    bool titlePending_ = false;
};

} // namespace orvix
