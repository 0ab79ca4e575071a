#pragma once
// The rows that scrolled out of each of the monitor's panes, kept for the
// terminal's frozen view, and that view itself: the screen as it stood when
// the view was frozen, with each pane showing what it showed a number of
// its own lines earlier, in its own colours.
//
// The machine hands every finished pane row to RowScrolled on the CPU
// thread, which copies it into a ring of the pane's own (the rows a pane
// shows above its last line, and `rows` more) and passes it on to the next
// observer (the log). Everything is allocated when the history is made.
// To freeze, the terminal thread asks (AskFreeze); the CPU thread, at its
// next screen copy, copies the rings with the screen it copied
// (CaptureIfAsked), so that the frozen rows and screen belong together and
// the rings go on filling while the view stands. The frozen copy is read
// and written under a lock that the CPU thread takes only for that copy.

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "host/ScreenSnapshot.h"
#include "host/log/PaneOf.h"
#include "pc/ScrollObserver.h"

namespace orvix {

class PaneHistory final : public ScrollObserver {
public:
    static constexpr unsigned kDefaultRows = 10'000;
    static constexpr unsigned kMostRows = 1'000'000;
    // Cells of the widest pane, and more rows than the tallest pane has.
    static constexpr unsigned kRowCells = 41;
    static constexpr unsigned kPaneRowsMost = 32;

    // Keeps `rows` rows (1 to kMostRows) that scrolled out of each pane.
    explicit PaneHistory(unsigned rows);
    PaneHistory(const PaneHistory&) = delete;
    PaneHistory& operator=(const PaneHistory&) = delete;

    // CPU thread: the next observer, which sees every row after this one.
    void SetNext(ScrollObserver* next) { next_ = next; }
    ScrollObserver* next() const { return next_; }
    void RowScrolled(const ScrolledRow& row) override;

    // Terminal thread: the next screen copy is the frozen one.
    void AskFreeze() { freezeAsked_.store(true, std::memory_order_release); }
    // CPU thread, with the screen it has just copied for the terminal.
    void CaptureIfAsked(const ScreenSnapshot& screen);

    // Terminal thread. Whether a frozen copy has come since the last ask
    // (once: it is then taken).
    bool TakeFrozen();
    // The most lines back any pane of the frozen copy can show.
    unsigned Deepest();
    // The height of the smallest pane of the frozen screen (a page), at least 1.
    unsigned PageRows();
    // The frozen screen with each pane `back` of its own lines earlier (a
    // pane stops at the oldest row it keeps); the cursor is hidden.
    void Compose(unsigned back, ScreenSnapshot& out);

private:
    static constexpr unsigned kPanes = 4;
    static constexpr std::size_t kSlotBytes = 2 * kRowCells;

    struct Free {
        void operator()(uint8_t* memory) const { std::free(memory); }
    };
    struct Rings {
        std::unique_ptr<uint8_t[], Free> slots; // kPanes rings of capacity slots of kSlotBytes
        std::array<uint64_t, kPanes> count{}; // rows each pane finished
    };
    uint8_t* Slot(Rings& rings, unsigned pane, uint64_t row) const
    {
        return rings.slots.get() + (std::size_t(pane) * capacity_ + std::size_t(row % capacity_)) * kSlotBytes;
    }
    // Lines back pane `pane` of the frozen copy can go (under the lock).
    unsigned DeepestOf(unsigned pane) const;

    const unsigned rows_;
    const std::size_t capacity_; // slots a pane
    const std::size_t ringBytes_; // bytes a pane
    ScrollObserver* next_ = nullptr;
    Rings live_; // CPU thread only
    std::array<std::size_t, kPanes> at_{}; // where each pane's next row goes in its ring
    uint64_t lastWindow_ = ~uint64_t(0); // the window of the last row, and its pane (-1: none)
    int lastPane_ = -1;

    std::atomic<bool> freezeAsked_{false};
    std::mutex mutex_;
    Rings frozen_;
    ScreenSnapshot frozenScreen_;
    bool frozenNew_ = false;
};

} // namespace orvix
