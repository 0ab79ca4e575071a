/*
 * Compares two arrays of two-byte cells row by row and reports the stretches that differ. A row
 * that matches in full is passed over with one memcmp; elsewhere the scan alternates between
 * skipping equal cells and measuring a run of unequal ones.
 */
#include "host/terminal/Diff.h"

#include <algorithm>
#include <cstring>

namespace orvix {

void ChangedRuns(const ScreenSnapshot* before, const ScreenSnapshot& now, unsigned rows, unsigned cols,
                 std::vector<CellRun>& out)
{
    out.clear();
    rows = std::min(rows, now.rows);
    cols = std::min(cols, now.cols);
    const bool whole = !before || before->rows != now.rows || before->cols != now.cols ||
                       before->cells.size() != now.cells.size();
    for (unsigned row = 0; row < rows; ++row) {
        // The stride is the full now.cols even when cols was cut: at 80 columns, row 2 starts at
        // byte 320.
        const std::size_t base = std::size_t(row) * now.cols * 2;
        const uint8_t* a = whole ? nullptr : before->cells.data() + base;
        const uint8_t* b = now.cells.data() + base;
        if (!whole && std::memcmp(a, b, std::size_t(cols) * 2) == 0)
            continue;
        unsigned col = 0;
        while (col < cols) {
            auto same = [&](unsigned c) { return !whole && a[c * 2] == b[c * 2] && a[c * 2 + 1] == b[c * 2 + 1]; };
            while (col < cols && same(col))
                ++col;
            if (col == cols)
                break;
            const unsigned start = col;
            while (col < cols && !same(col))
                ++col;
            out.push_back({row, start, col - start});
        }
    }
}

} // namespace orvix
