#pragma once
// A copy of the screen as the modelled display shows it: the cells of the
// visible text page, and the cursor. Taken on the CPU thread; read anywhere.

#include <cstdint>
#include <vector>

namespace orvix {

class Machine;

struct ScreenSnapshot {
    unsigned rows = 25;
    unsigned cols = 80;
    unsigned cursorCol = 0; // 0-based
    unsigned cursorRow = 0; // 0-based
    // rows * cols cells, each character then attribute.
    std::vector<uint8_t> cells;

    uint8_t Char(unsigned row, unsigned col) const { return cells[(row * cols + col) * 2]; }
    uint8_t Attr(unsigned row, unsigned col) const { return cells[(row * cols + col) * 2 + 1]; }
};

// Copies the visible screen of the machine (CPU thread only).
void CaptureScreen(Machine& machine, ScreenSnapshot& out);

} // namespace orvix
