#pragma once
// Sees each row that a window scroll-up of the video BIOS moves off the
// window's last line, on the CPU thread, before the row moves. The row is
// handed where it stands in video memory (nothing is copied); an observer
// that keeps it must copy it, and must return quickly: the program waits.

#include <cstdint>
#include <span>

namespace orvix {

struct ScrolledRow {
    static constexpr unsigned kMaxCells = 80;

    // The window that scrolled, in 0-based screen cells, and the screen's
    // row count at the time.
    uint8_t top = 0, left = 0, bottom = 0, right = 0;
    uint8_t screenRows = 25;
    // Cells of the window's last line from its left column: the first
    // `width` pairs of character and attribute (at most kMaxCells) are the
    // row. The span runs on to the end of video memory, so that an observer
    // may copy a block of fixed size; it is valid during the call only.
    uint8_t width = 0;
    std::span<const uint8_t> cells;
};

class ScrollObserver {
public:
    virtual ~ScrollObserver() = default;
    virtual void RowScrolled(const ScrolledRow& row) = 0;
};

} // namespace orvix
