#pragma once
// Sees each row that a window scroll-up of the video BIOS moves off the
// window's last line, on the CPU thread, before the row moves. The row is
// handed in a buffer of the BIOS's own (no allocation); an observer that
// keeps it must copy it, and must return quickly: the program waits.

#include <array>
#include <cstdint>

namespace orvix {

struct ScrolledRow {
    static constexpr unsigned kMaxCells = 80;

    // The window that scrolled, in 0-based screen cells, and the screen's
    // row count at the time.
    uint8_t top = 0, left = 0, bottom = 0, right = 0;
    uint8_t screenRows = 25;
    // Cells of the window's last line from its left column: `width` pairs
    // of character and attribute (at most kMaxCells).
    uint8_t width = 0;
    std::array<uint8_t, 2 * kMaxCells> cells{};
};

class ScrollObserver {
public:
    virtual ~ScrollObserver() = default;
    virtual void RowScrolled(const ScrolledRow& row) = 0;
};

} // namespace orvix
