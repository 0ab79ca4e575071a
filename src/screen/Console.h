#pragma once
// The program's text console: one window on the text screen, a cursor, the
// attribute written with each character, and key polling. Characters go
// straight into video memory at the cursor; the BIOS scroll service moves a
// window's lines and the BIOS cursor is kept where the console's cursor is.
//
// A Ctrl-Break sets the BIOS break flag; the next output or GetKey empties
// the keyboard, writes "^C" and a line end and ends the program with 255.

#include <cstdint>
#include <string_view>

#include "platform/Platform.h"

namespace orvix {

class Console {
public:
    explicit Console(Platform& platform);

    // Console start-up: a mode other than 0-3 and 7 becomes 3; the attribute
    // under the cursor (blink cleared) becomes normalAttr and currentAttr.
    void Start();
    // Low byte: video mode (other than 0-3 and 7 counts as 3); a non-zero
    // high byte loads the 8x8 font. Clears the screen, reads its size again,
    // makes the whole screen the window and restores normalAttr.
    void SetTextMode(uint16_t mode);

    // 1-based screen columns and rows, inclusive; ignored when not a window
    // on the screen. The cursor goes to the window's top-left cell.
    void SetWindow(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom);
    // Window-relative, 1-based; ignored outside the window.
    void MoveCursor(uint8_t column, uint8_t row);
    // Blanks from the cursor to the window's right edge in currentAttr.
    void ClearLineEnd();

    void SetForeground(uint8_t c);
    void SetBackground(uint8_t c);
    void RestoreNormalAttr() { currentAttr = normalAttr; }

    // A key (or the second half of an extended key) is waiting.
    bool KeyAvailable();
    // Waits for a key, no echo. An extended key gives 0, then its scan code;
    // Ctrl-Break gives 3.
    uint8_t GetKey();

    // Width larger than the text's length: that many blanks less the length
    // are written first.
    void WriteText(std::string_view text, uint8_t width = 0);
    // WriteText for a text its caller builds from plain characters only (no
    // bell, backspace, line feed or return): the same cells and cursor,
    // without looking for a control code.
    void WritePlain(std::string_view text);
    void WriteChar(char c);
    void WriteNumber(int32_t n);
    void WriteLineEnd();
    // Output is on the screen when each call returns; kept for callers that flush.
    void Flush() {}

    // Window-relative cursor, 1-based.
    uint8_t WhereX() const { return uint8_t(cursorX_ - left_ + 1); }
    uint8_t WhereY() const { return uint8_t(cursorY_ - top_ + 1); }

    // The window, 1-based screen columns and rows.
    uint8_t windowLeft() const { return uint8_t(left_ + 1); }
    uint8_t windowTop() const { return uint8_t(top_ + 1); }
    uint8_t windowRight() const { return uint8_t(right_ + 1); }
    uint8_t windowBottom() const { return uint8_t(bottom_ + 1); }
    uint8_t screenColumns() const { return columns_; }
    uint8_t screenRows() const { return rows_; }

    uint8_t currentAttr = 0x07;
    uint8_t normalAttr = 0x07;

private:
    void ReadScreenSize();
    void WholeScreen();
    // One character at the cursor, with the control codes' effects.
    void Put(char c);
    // Put for each of `count` characters.
    void PutRun(const char* chars, std::size_t count);
    // PutRun for characters that hold no control code.
    void PutPlain(const char* chars, std::size_t count);
    // Stores `run` plain characters from the cursor on, no further than the
    // window's right edge, and moves the cursor past them.
    void StoreRun(const char* chars, std::size_t run);
    // Cells from the cursor to the window's right edge, at least one.
    std::size_t Room() const { return cursorX_ < right_ ? std::size_t(right_ - cursorX_) + 1 : 1; }
    void LineFeed();
    // Moves the BIOS cursor to the console's cursor.
    void SyncCursor();
    void CheckBreak();

    Platform& platform_;
    // 0-based screen positions.
    uint8_t left_ = 0, top_ = 0, right_ = 79, bottom_ = 24;
    uint8_t cursorX_ = 0, cursorY_ = 0;
    uint8_t columns_ = 80, rows_ = 25;
    uint8_t page_ = 0;
    uint16_t segment_ = 0xB800, pageStart_ = 0;
    // SyncCursor's registers but for AX and DX (the page in BH, the rest 0),
    // made when the page is read: the cursor moves after every output. AX is
    // stored at each call, so that the service asked for stays a constant.
    Registers cursorMove_{};
    // Scan code of an extended key whose 0 GetKey has already given.
    uint8_t pendingScan_ = 0;
};

} // namespace orvix
