// Screen layout: the four panes below the status row, their selection as
// the console window, and the status-row writers.

#include <string_view>

#include "monitor/Monitor.h"
#include "screen/Console.h"
#include "screen/DirectWriter.h"
#include "util/Text.h"

namespace orvix {

namespace {
constexpr uint8_t kLeftFirst = 1, kLeftLast = 39;
constexpr uint8_t kRightFirst = 40, kRightLast = 80;
constexpr uint16_t kChannelAttr = 0x1F;
} // namespace

// Splits the rows below status row 1 into an upper and a lower half, so screenRows must be final.
// With 25 rows h is 12: notes get rows 2 to 12 (11 lines), system messages rows 13 to 25 (13
// lines).
void Monitor::SetupPanes()
{
    clockCount = 0;
    pendingRT = false;
    const uint8_t h = screenRows / 2;
    notePane = {2, h, uint8_t(h - 1)};
    controlPane = notePane;
    systemPane = {uint8_t(notePane.bottom + 1), screenRows, uint8_t(screenRows - notePane.bottom)};
    sysexPane = {uint8_t(controlPane.bottom + 1), screenRows, uint8_t(screenRows - controlPane.bottom)};
}

void Monitor::SelectPane(const PaneRows& pane, uint8_t left, uint8_t right, bool blackBackground)
{
    console_.SetWindow(left, pane.top, right, pane.bottom);
    // The row counts within the window, so pane.lines is the pane's bottom row, where each new
    // message goes.
    console_.MoveCursor(1, pane.lines);
    if (blackBackground)
        console_.SetBackground(0);
    console_.ClearLineEnd();
}

void Monitor::SelectNotePane() { SelectPane(notePane, kLeftFirst, kLeftLast, false); }
void Monitor::SelectControlPane() { SelectPane(controlPane, kRightFirst, kRightLast, false); }
void Monitor::SelectSystemPane() { SelectPane(systemPane, kLeftFirst, kLeftLast, true); }
void Monitor::SelectSysexPane() { SelectPane(sysexPane, kRightFirst, kRightLast, true); }

void Monitor::WriteClockText()
{
    Text text("Midiclock ");
    AppendDec(text, clockCount);
    writer_.DirectWrite(1, kClockColumn, kClockAttr, text);
}

void Monitor::ShowClock()
{
    // The count is shown before it advances, so the first clock after a start shows 0; after 9999
    // it returns to 0.
    WriteClockText();
    clockCount = uint16_t((clockCount + 1) % 10000);
}

void Monitor::ShowChannel(uint8_t status)
{
    // The channel's number between blanks, as written for every line: a
    // fixed length on each path, so that the inlined write stores a known
    // number of cells.
    static constexpr char kTags[16][4] = {
        {' ', '1', ' '}, {' ', '2', ' '}, {' ', '3', ' '}, {' ', '4', ' '},
        {' ', '5', ' '}, {' ', '6', ' '}, {' ', '7', ' '}, {' ', '8', ' '},
        {' ', '9', ' '}, {' ', '1', '0', ' '}, {' ', '1', '1', ' '}, {' ', '1', '2', ' '},
        {' ', '1', '3', ' '}, {' ', '1', '4', ' '}, {' ', '1', '5', ' '}, {' ', '1', '6', ' '},
    };
    const int n = (status & 0x0F) + 1;
    const uint8_t column = uint8_t(4 * n + 2);
    if (n < 10)
        writer_.DirectWrite(1, column, kChannelAttr, std::string_view(kTags[n - 1], 3));
    else
        writer_.DirectWrite(1, column, kChannelAttr, std::string_view(kTags[n - 1], 4));
}

} // namespace orvix
