#include "pc/Memory.h"

#include <algorithm>
#include <cstring>

namespace orvix {

namespace {
constexpr uint32_t kSegmentBytes = 0x8000;

// One past the last byte of a window.
uint32_t End(const Memory::CellWindow& w) { return w.first + (w.height - 1) * w.stride + w.width; }
} // namespace

uint16_t Memory::ReadWord(uint16_t segment, uint16_t offset) const
{
    return uint16_t(Read(segment, offset) | (Read(segment, uint16_t(offset + 1)) << 8));
}

void Memory::SetRomByte(uint16_t offset, uint8_t value)
{
    if (offset >= 0xFFF0)
        romTop_[offset - 0xFFF0] = value;
}

bool Memory::Covers(const CellWindow& w, uint32_t begin, uint32_t end)
{
    if (end <= w.first || begin >= End(w))
        return false;
    const uint32_t from = begin > w.first ? begin - w.first : 0;
    const uint32_t row = from / w.stride;
    if (from - row * w.stride < w.width)
        return true;
    // The window's first byte after `begin` starts the next row.
    return row + 1 < w.height && w.first + (row + 1) * w.stride < end;
}

bool Memory::Overlap(const CellWindow& a, const CellWindow& b)
{
    if (End(a) <= b.first || End(b) <= a.first)
        return false;
    for (unsigned r = 0; r < b.height; ++r) {
        const uint32_t begin = b.first + r * b.stride;
        if (Covers(a, begin, begin + b.width))
            return true;
    }
    return false;
}

std::optional<uint32_t> Memory::PlaceInRow(uint32_t index, uint32_t bytes) const
{
    // Most runs are written inside the window scrolled last.
    if (const Turn* last = lastTurn_; last != nullptr && index >= last->window.first) {
        const CellWindow& w = last->window;
        const uint32_t from = index - w.first;
        const uint32_t row = last->RowOf(from), column = from - row * w.stride;
        if (row < w.height && column + bytes <= w.width)
            return last->At(row, column);
    }
    for (const Turn& turn : turns_) {
        if (!turn.used || index < turn.window.first)
            continue;
        const CellWindow& w = turn.window;
        const uint32_t from = index - w.first;
        const uint32_t row = turn.RowOf(from), column = from - row * w.stride;
        if (row < w.height && column + bytes <= w.width)
            return turn.At(row, column); // turns do not overlap: no other holds the run
    }
    return std::nullopt;
}

uint32_t Memory::PlaceTurned(uint32_t index) const
{
    return PlaceInRow(index, 1).value_or(index);
}

uint32_t Memory::PlaceRun(uint32_t index, uint32_t bytes)
{
    if (index + bytes <= turnedLow_ || index >= turnedLow_ + turnedReach_)
        return index;
    if (const std::optional<uint32_t> at = PlaceInRow(index, bytes))
        return *at;
    // Not inside one row of a turned window: the windows it crosses go in order.
    for (Turn& turn : turns_) {
        if (turn.used && Covers(turn.window, index, index + bytes))
            Straighten(turn);
    }
    return index;
}

void Memory::Straighten(Turn& turn) const
{
    if (turn.top == 0)
        return;
    const CellWindow& w = turn.window;
    uint8_t* const first = video_.data() + w.first;
    for (unsigned r = 0, at = turn.top; r < w.height; ++r) {
        std::memcpy(scratch_.data() + r * w.width, first + at * w.stride, w.width);
        if (++at == w.height)
            at = 0;
    }
    for (unsigned r = 0; r < w.height; ++r)
        std::memcpy(first + r * w.stride, scratch_.data() + r * w.width, w.width);
    turn.top = 0;
}

void Memory::StraightenAll() const
{
    if (turned_ == 0)
        return;
    for (Turn& turn : turns_) {
        if (turn.used)
            Straighten(turn);
    }
}

void Memory::Release(Turn& turn)
{
    Straighten(turn);
    turn.used = false;
    if (lastTurn_ == &turn)
        lastTurn_ = nullptr;
    --turned_;
    UpdateReach();
}

void Memory::UpdateReach() const
{
    uint32_t low = kVideoSize, high = 0;
    for (const Turn& turn : turns_) {
        if (!turn.used)
            continue;
        low = std::min(low, turn.window.first);
        high = std::max(high, End(turn.window));
    }
    turnedLow_ = low < high ? low : 0;
    turnedReach_ = low < high ? high - low : 0;
}

Memory::Turn* Memory::TurnOf(const CellWindow& window)
{
    for (Turn& turn : turns_) {
        if (turn.used && turn.window == window)
            return &turn;
    }
    return nullptr;
}

bool Memory::ScrollLastTurn(const CellWindow& w, unsigned lines, bool up, uint16_t fill)
{
    Turn& turn = *lastTurn_;
    const CellWindow& o = turn.window;
    if (w == o) {
        // The window scrolled last, scrolled again (not a line feed:
        // ScrollQuick and ScrollOther do those).
        if (lines == 0 || lines >= w.height)
            return false;
        const unsigned kept = w.height - lines;
        turn.top = (turn.top + (up ? lines : kept)) % w.height;
        for (unsigned r = up ? kept : 0, end = up ? w.height : lines; r < end; ++r)
            FillRow(turn, r, 0, w.width, fill);
        RememberBlank(w, up ? w.height - 1 : 0, fill);
        return true;
    }
    // Rows inside it blanked (a line's end cleared): no other turn can hold
    // them, turns do not overlap.
    if ((lines != 0 && lines < w.height) || w.height == 0 || w.width == 0 || o.stride != w.stride ||
        w.first < o.first)
        return false;
    const uint32_t from = w.first - o.first;
    const uint32_t row = turn.RowOf(from), column = from - row * o.stride;
    if (column + w.width > o.width || row + w.height > o.height)
        return false;
    for (unsigned r = 0; r < w.height; ++r)
        FillRow(turn, row + r, column, w.width, fill);
    return true;
}

void Memory::ScrollSlow(const CellWindow& w, unsigned lines, bool up, uint16_t fill)
{
    // Apart from ScrollOther, so that a line's end blanked in the window
    // scrolled last (after text was written into it) is not slowed by all
    // that ScrollOther keeps in registers.
    blankWidth_ = 0;
    if (lastTurn_ != nullptr && ScrollLastTurn(w, lines, up, fill))
        return;
    ScrollOther(w, lines, up, fill);
}

[[gnu::noinline]] void Memory::ScrollOther(const CellWindow& w, unsigned lines, bool up, uint16_t fill)
{
    // A line feed of another turned window (panes take turns): it is then
    // the window scrolled last, and the blank of its line's end that
    // follows is found to change nothing.
    if (up && lines == 1 && w.height > 1) {
        if (Turn* turn = TurnOf(w)) {
            lastTurn_ = turn;
            FeedLine(*turn, w, fill);
            return;
        }
    }
    if (w.height == 0 || w.width == 0 || w.width > w.stride || w.first >= kVideoSize)
        return;
    const uint32_t segmentEnd = (w.first & ~(kSegmentBytes - 1)) + kSegmentBytes;
    if (End(w) > segmentEnd)
        return;
    if (lines == 0 || lines > w.height)
        lines = w.height;
    Turn* turn = TurnOf(w);
    if (turn == nullptr && lines == w.height) {
        // Blanking part of a turned window (a line's end cleared) is done
        // where its rows stand.
        for (Turn& outer : turns_) {
            const CellWindow& o = outer.window;
            if (!outer.used || o.stride != w.stride || w.first < o.first)
                continue;
            const uint32_t from = w.first - o.first;
            const uint32_t row = outer.RowOf(from), column = from - row * o.stride;
            if (column + w.width > o.width || row + w.height > o.height)
                continue;
            for (unsigned r = 0; r < w.height; ++r)
                FillRow(outer, row + r, column, w.width, fill);
            lastTurn_ = &outer;
            return;
        }
    }
    if (turn == nullptr) {
        for (Turn& other : turns_) {
            if (other.used && Overlap(other.window, w))
                Release(other);
        }
        const Turn plain{w, 0, false, 0};
        if (lines == w.height) {
            for (unsigned r = 0; r < w.height; ++r)
                FillRow(plain, r, 0, w.width, fill);
            return;
        }
        for (Turn& free : turns_) {
            if (!free.used) {
                turn = &free;
                break;
            }
        }
        if (turn == nullptr) {
            turn = &turns_[nextEvicted_];
            nextEvicted_ = (nextEvicted_ + 1) % kTurns;
            Release(*turn);
        }
        *turn = Turn{w, 0, true, ((uint64_t(1) << 32) + w.stride - 1) / w.stride};
        ++turned_;
        UpdateReach();
    }
    lastTurn_ = turn;
    if (lines == w.height) {
        turn->top = 0; // every row alike: their order does not matter
        for (unsigned r = 0; r < w.height; ++r)
            FillRow(*turn, r, 0, w.width, fill);
        return;
    }
    const unsigned kept = w.height - lines;
    turn->top = (turn->top + (up ? lines : kept)) % w.height;
    for (unsigned r = up ? kept : 0, end = up ? w.height : lines; r < end; ++r)
        FillRow(*turn, r, 0, w.width, fill);
}

std::span<const uint8_t> Memory::CellsAt(uint32_t index, uint32_t bytes)
{
    if (index >= kVideoSize || bytes > kVideoSize - index)
        return {};
    uint32_t at = index;
    if (turned_ != 0) {
        // The scroll observer's row: inside a turned row, most often.
        const std::optional<uint32_t> placed = PlaceInRow(index, bytes);
        at = placed ? *placed : PlaceRun(index, bytes);
    }
    const uint32_t segmentEnd = (index & ~(kSegmentBytes - 1)) + kSegmentBytes;
    return std::span<const uint8_t>(video_).subspan(at, segmentEnd - at);
}

} // namespace orvix
