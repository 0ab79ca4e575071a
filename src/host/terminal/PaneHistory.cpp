#include "host/terminal/PaneHistory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace orvix {

namespace {
// How many rows ahead a pane's slot is fetched for writing.
constexpr uint64_t kPrefetchRows = 16;
constexpr std::size_t kHugePage = 2 << 20;
// The largest screen the video BIOS shows: 50 rows of 80 columns.
constexpr std::size_t kScreenBytesMost = 50 * 80 * 2;
} // namespace

PaneHistory::PaneHistory(unsigned rows)
    : rows_(rows), capacity_(std::size_t(rows) + kPaneRowsMost), ringBytes_(capacity_ * kSlotBytes)
{
    // Not filled: the pages are the kernel's until a row lands on them. The
    // rings the CPU thread writes lie in huge pages where the kernel offers
    // them, for fewer TLB misses on that thread.
    const std::size_t bytes = kPanes * capacity_ * kSlotBytes;
    const std::size_t whole = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* memory = std::aligned_alloc(kHugePage, whole);
    if (!memory)
        throw std::bad_alloc();
    ::madvise(memory, whole, MADV_HUGEPAGE);
    live_.slots.reset(static_cast<uint8_t*>(memory));
    frozen_.slots.reset(static_cast<uint8_t*>(std::malloc(bytes)));
    if (!frozen_.slots)
        throw std::bad_alloc();
    frozenScreen_.cells.reserve(kScreenBytesMost);
}

void PaneHistory::RowScrolled(const ScrolledRow& row)
{
    // Rows mostly come from the pane the last one came from: its window is
    // known without asking PaneOf.
    const uint64_t window = uint64_t(row.top) | uint64_t(row.left) << 8 | uint64_t(row.bottom) << 16 |
                            uint64_t(row.right) << 24 | uint64_t(row.screenRows) << 32;
    if (window != lastWindow_) {
        const std::optional<Pane> pane = PaneOf(row);
        lastWindow_ = window;
        lastPane_ = pane ? int(*pane) : -1;
    }
    if (lastPane_ >= 0) {
        const auto p = unsigned(lastPane_);
        // The slot is kept as an offset that wraps, not worked out from the
        // count: no division on every row.
        std::size_t& at = at_[p];
        uint8_t* const ring = live_.slots.get() + std::size_t(p) * capacity_ * kSlotBytes;
        // The slots a few rows on are made ready for writing now: rows
        // come faster than memory answers a miss.
        std::size_t ahead = at + kPrefetchRows * kSlotBytes;
        if (ahead >= ringBytes_)
            ahead -= ringBytes_;
        __builtin_prefetch(ring + ahead, 1);
        __builtin_prefetch(ring + ahead + kSlotBytes - 1, 1);
        // A copy of fixed size where video memory has that much left (cells
        // past the row's width are copied, never shown): a few vector moves.
        if (row.cells.size() >= kSlotBytes)
            std::memcpy(ring + at, row.cells.data(), kSlotBytes);
        else
            std::memcpy(ring + at, row.cells.data(), std::min<std::size_t>(2u * row.width, row.cells.size()));
        at += kSlotBytes;
        if (at == ringBytes_)
            at = 0;
        ++live_.count[p];
    }
    if (next_)
        next_->RowScrolled(row);
}

void PaneHistory::CaptureIfAsked(const ScreenSnapshot& screen)
{
    if (!freezeAsked_.load(std::memory_order_relaxed) || !freezeAsked_.exchange(false, std::memory_order_acq_rel))
        return;
    std::lock_guard lock(mutex_);
    for (unsigned p = 0; p < kPanes; ++p) {
        const uint64_t used = std::min<uint64_t>(live_.count[p], capacity_);
        std::memcpy(Slot(frozen_, p, 0), Slot(live_, p, 0), std::size_t(used) * kSlotBytes);
        frozen_.count[p] = live_.count[p];
    }
    frozenScreen_.rows = screen.rows;
    frozenScreen_.cols = screen.cols;
    frozenScreen_.cursorRow = screen.cursorRow;
    frozenScreen_.cursorCol = screen.cursorCol;
    frozenScreen_.cells.assign(screen.cells.begin(), screen.cells.end());
    frozenNew_ = true;
}

bool PaneHistory::TakeFrozen()
{
    std::lock_guard lock(mutex_);
    return std::exchange(frozenNew_, false);
}

unsigned PaneHistory::DeepestOf(unsigned pane) const
{
    const std::optional<PaneWindow> window = WindowOf(Pane(pane), frozenScreen_.rows);
    if (!window || window->rows > kPaneRowsMost || frozenScreen_.cols < window->left + window->cols)
        return 0;
    // The rows above the pane's last line are the last rows it finished;
    // the ones before those scrolled out of it.
    const uint64_t finished = frozen_.count[pane];
    const uint64_t shownAbove = window->rows - 1;
    return finished > shownAbove ? unsigned(std::min<uint64_t>(finished - shownAbove, rows_)) : 0;
}

unsigned PaneHistory::Deepest()
{
    std::lock_guard lock(mutex_);
    unsigned deepest = 0;
    for (unsigned p = 0; p < kPanes; ++p)
        deepest = std::max(deepest, DeepestOf(p));
    return deepest;
}

unsigned PaneHistory::PageRows()
{
    std::lock_guard lock(mutex_);
    unsigned page = 0;
    for (unsigned p = 0; p < kPanes; ++p)
        if (const std::optional<PaneWindow> window = WindowOf(Pane(p), frozenScreen_.rows))
            page = page == 0 ? window->rows : std::min(page, window->rows);
    return std::max(page, 1u);
}

void PaneHistory::Compose(unsigned back, ScreenSnapshot& out)
{
    std::lock_guard lock(mutex_);
    out.rows = frozenScreen_.rows;
    out.cols = frozenScreen_.cols;
    out.cells.assign(frozenScreen_.cells.begin(), frozenScreen_.cells.end());
    // Hidden: the cursor stands on a row the view has moved.
    out.cursorRow = out.rows;
    out.cursorCol = frozenScreen_.cursorCol;
    if (out.cells.size() < std::size_t(out.rows) * out.cols * 2)
        return;
    for (unsigned p = 0; p < kPanes; ++p) {
        const unsigned n = std::min(back, DeepestOf(p));
        if (n == 0)
            continue;
        const PaneWindow window = *WindowOf(Pane(p), out.rows);
        const std::size_t rowBytes = std::size_t(window.cols) * 2;
        // Window row r shows the screen's row r - n where that is in the
        // pane, else the row the pane finished n + (rows - 1 - r) rows
        // before its last.
        const uint64_t finished = frozen_.count[p];
        for (unsigned r = 0; r < window.rows; ++r) {
            uint8_t* to = out.cells.data() + (std::size_t(window.top + r) * out.cols + window.left) * 2;
            if (r >= n) {
                const uint8_t* from =
                    frozenScreen_.cells.data() + (std::size_t(window.top + r - n) * out.cols + window.left) * 2;
                std::memcpy(to, from, rowBytes);
            } else {
                const uint64_t row = finished - n - (window.rows - 1 - r);
                std::memcpy(to, Slot(frozen_, p, row), std::min(rowBytes, kSlotBytes));
            }
        }
    }
}

} // namespace orvix
