#pragma once
// Which cells of the screen changed between two snapshots, as runs of
// neighbouring cells on a row, so that a frame sends only what changed.

#include <cstdint>
#include <vector>

#include "host/ScreenSnapshot.h"

namespace orvix {

struct CellRun {
    unsigned row = 0;
    unsigned col = 0;
    unsigned length = 0;
    bool operator==(const CellRun&) const = default;
};

// The changed runs of `now` within its first `rows` rows and `cols`
// columns (the part the terminal shows). Every cell counts as changed when
// there is no `before` or it has other dimensions. Fills `out` (its
// capacity is reused from frame to frame).
void ChangedRuns(const ScreenSnapshot* before, const ScreenSnapshot& now, unsigned rows, unsigned cols,
                 std::vector<CellRun>& out);

} // namespace orvix
