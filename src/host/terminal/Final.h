#pragma once
// The program's last screen, written onto the terminal's normal screen when
// the front end leaves: the rows are printed from the bottom line down, so
// that they end on the terminal's last line (older lines scroll up), and the
// cursor is left where the program left the console's cursor. The shell's
// prompt then appears there, below the screen as on the PC.

#include <cstdint>
#include <functional>
#include <string>

#include "host/ScreenSnapshot.h"

namespace orvix {

struct FinalScreenWriter {
    // The sequence that sets an attribute (after `reset`).
    std::function<std::string(uint8_t attribute)> style;
    // The sequence that puts all attributes back to normal.
    std::string reset;
    // The sequence that moves the cursor (0-based).
    std::function<std::string(unsigned row, unsigned col)> moveTo;
    // Appends what a cell code shows.
    std::function<void(std::string& out, uint8_t code)> glyph;
};

// Everything to write, for a terminal of termRows x termCols (rows wider
// than the terminal are cut, so none wraps).
std::string FinalScreenText(const ScreenSnapshot& screen, unsigned termRows, unsigned termCols,
                            const FinalScreenWriter& writer);

} // namespace orvix
