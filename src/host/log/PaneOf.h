#pragma once
// Which of the monitor's four panes a scrolled window is, from the screen
// layout the monitor uses: a status row on top, then with h = rows / 2 the
// note and control panes on rows 2 to h and the system and sysex panes on
// rows h + 1 to the last, the left ones on columns 1 to 39, the right ones
// on columns 40 to 80. Any other window (the whole screen, a message
// before the panes exist) is none of them.

#include <cstdint>
#include <optional>
#include <string_view>

#include "pc/ScrollObserver.h"

namespace orvix {

enum class Pane : uint8_t { Note, Control, System, Sysex };

std::optional<Pane> PaneOf(const ScrolledRow& row);
// The window of a pane on a screen of `screenRows` rows, in 0-based screen
// cells, as PaneOf knows it; empty on a screen too small for the panes.
struct PaneWindow {
    unsigned top = 0, left = 0, rows = 0, cols = 0;
};
std::optional<PaneWindow> WindowOf(Pane pane, unsigned screenRows);
// "note", "control", "system", "sysex".
std::string_view PaneName(Pane pane);

} // namespace orvix
