/*
 * Copies the machine's visible text page and cursor into a snapshot.
 */
#include "host/ScreenSnapshot.h"

#include <algorithm>

#include "pc/Machine.h"

namespace orvix {

void CaptureScreen(Machine& machine, ScreenSnapshot& out)
{
    auto& video = machine.video();
    out.rows = video.rows();
    out.cols = std::max(1u, video.columns());
    out.cursorCol = video.cursorColumn();
    out.cursorRow = video.cursorRow();
    const auto segment = machine.memory().VideoSegment(video.segment());
    // At 25 rows of 80 columns 4000 bytes are wanted; a shorter segment gives what it has, and the
    // resize below fills the rest with zeros.
    const std::size_t size = std::min<std::size_t>(std::size_t(out.rows) * out.cols * 2, segment.size());
    out.cells.assign(segment.begin(), segment.begin() + std::ptrdiff_t(size));
    out.cells.resize(std::size_t(out.rows) * out.cols * 2, 0);
}

} // namespace orvix
