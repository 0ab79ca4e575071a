#pragma once
// The memory of the modelled PC, as far as the program reaches it:
//
//   0040:0000-00FF  BIOS data area (256 bytes)
//   B000:0000-7FFF  monochrome video memory (32 KB)
//   B800:0000-7FFF  colour video memory (32 KB)
//   F000:FFF0-FFFF  the top of the ROM BIOS, with the machine-id byte at FFFE
//
// Everything else reads FFh and ignores writes; no address ever reaches
// host memory outside these arrays.
//
// A window scroll of video memory (ScrollWindow) moves no rows: the window's
// rows are turned, logical row r standing at physical row (r + top) mod
// height, and only the rows that come in are blanked. Every read and write
// through Memory finds a cell where it stands; the spans of Video() and
// VideoSegment() put every turned window back in order first, so a caller
// holding a span sees plain rows. Up to kTurns windows that do not overlap
// are kept turned at once.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace orvix {

class Memory {
public:
    Memory() = default;
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;

    static constexpr uint32_t kBiosDataBase = 0x00400;
    static constexpr uint32_t kVideoBase = 0xB0000;
    static constexpr uint32_t kVideoSize = 0x10000; // B000:0000 to B800:7FFF
    static constexpr uint32_t kRomTopBase = 0xFFFF0;

    static uint32_t Linear(uint16_t segment, uint16_t offset)
    {
        return ((uint32_t(segment) << 4) + offset) & 0xFFFFF;
    }

    uint8_t Read(uint32_t linear) const
    {
        if (linear - kVideoBase < video_.size())
            return video_[Place(linear - kVideoBase)];
        if (linear - kBiosDataBase < biosData_.size())
            return biosData_[linear - kBiosDataBase];
        if (linear - kRomTopBase < romTop_.size())
            return romTop_[linear - kRomTopBase];
        return 0xFF;
    }
    void Write(uint32_t linear, uint8_t value)
    {
        if (linear - kVideoBase < video_.size()) {
            video_[Place(linear - kVideoBase)] = value;
            blankWidth_ = 0;
        } else if (linear - kBiosDataBase < biosData_.size())
            SetBios(uint16_t(linear - kBiosDataBase), value);
        // ROM and unmodelled memory ignore writes.
    }
    uint8_t Read(uint16_t segment, uint16_t offset) const { return Read(Linear(segment, offset)); }
    void Write(uint16_t segment, uint16_t offset, uint8_t value) { Write(Linear(segment, offset), value); }
    uint16_t ReadWord(uint16_t segment, uint16_t offset) const;
    // Text cells, as Write byte by byte would store them; a run inside video
    // memory that does not wrap its offset is stored directly.
    void WriteCells(uint16_t segment, uint16_t offset, const char* chars, std::size_t count, uint8_t attr,
                    bool charsOnly)
    {
        const std::size_t bytes = 2 * count;
        const uint32_t start = Linear(segment, offset) - kVideoBase;
        // Neither the offset nor the run passes the end of 64 KB, tested at
        // once; the run then lies in video memory (an empty one writes
        // nothing either way).
        static_assert(kVideoSize == 0x10000);
        if (std::max<uint64_t>(start, offset) + bytes <= 0x10000) {
            // With no window turned there is no last turn, and the turns'
            // span is empty: the run stays where it is.
            uint8_t* cell = video_.data() + PlaceInLastRow(start, uint32_t(bytes));
            if (!charsOnly)
                return StoreCells(cell, chars, count, attr);
            for (std::size_t i = 0; i < count; ++i, cell += 2)
                cell[0] = uint8_t(chars[i]);
            return;
        }
        blankWidth_ = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const uint16_t at = uint16_t(offset + 2 * i);
            Write(segment, at, uint8_t(chars[i]));
            if (!charsOnly)
                Write(segment, uint16_t(at + 1), attr);
        }
    }

    // BIOS data area bytes by offset from 0040:0000.
    uint8_t Bios(uint16_t offset) const { return biosData_[offset & 0xFF]; }
    void SetBios(uint16_t offset, uint8_t value)
    {
        offset &= 0xFF;
        biosData_[offset] = value;
        if (IsLayoutByte(offset))
            ++layoutVersion_;
    }
    // A word is one load or store, but for the last byte's, whose high
    // half wraps to the first.
    uint16_t BiosWord(uint16_t offset) const
    {
        offset &= 0xFF;
        if (offset == 0xFF)
            return uint16_t(Bios(offset) | (Bios(0) << 8));
        uint16_t word;
        std::memcpy(&word, biosData_.data() + offset, sizeof word);
        return std::endian::native == std::endian::little ? word : uint16_t(word << 8 | word >> 8);
    }
    void SetBiosWord(uint16_t offset, uint16_t value)
    {
        offset &= 0xFF;
        if (offset == 0xFF) {
            SetBios(offset, uint8_t(value));
            SetBios(0, uint8_t(value >> 8));
            return;
        }
        if (IsLayoutByte(offset) || IsLayoutByte(uint16_t(offset + 1)))
            ++layoutVersion_;
        if constexpr (std::endian::native != std::endian::little)
            value = uint16_t(value << 8 | value >> 8);
        std::memcpy(biosData_.data() + offset, &value, sizeof value);
    }
    // The cursor word of a page (0-7) at 50h + 2 x page: SetBiosWord's
    // store, its address made in one step (the cursor is set five times a
    // line). Not a layout byte.
    void SetBiosCursor(unsigned page, uint16_t position)
    {
        if constexpr (std::endian::native != std::endian::little)
            position = uint16_t(position << 8 | position >> 8);
        std::memcpy(biosData_.data() + kBiosCursors + 2 * (page & 7), &position, sizeof position);
    }
    static constexpr uint16_t kBiosCursors = 0x50;
    // The BIOS data bytes that the screen's layout is read from: 49h the
    // mode, 4Ah-4Bh the columns, 4Ch-4Dh the page size, 62h the active page.
    static constexpr bool IsLayoutByte(uint16_t offset)
    {
        return unsigned(offset - 0x49) < 5 || offset == 0x62;
    }
    // Counts the stores into those bytes: what is worked out from them holds
    // while the count stays the same.
    uint64_t layoutVersion() const { return layoutVersion_; }

    // Video memory from B000:0000, 64 KB; segment B800h starts at 8000h.
    // Turned windows are put in order first.
    std::span<uint8_t> Video()
    {
        StraightenAll();
        blankWidth_ = 0; // the caller may store into it
        return video_;
    }
    std::span<const uint8_t> Video() const
    {
        StraightenAll();
        return video_;
    }
    // The 32 KB of one video segment (B000h or B800h).
    std::span<uint8_t> VideoSegment(uint16_t segment) { return Video().subspan(segment == 0xB000 ? 0 : 0x8000, 0x8000); }

    // A rectangle of text cells in video memory: the index from B000:0000 of
    // its top-left cell's byte, the bytes from one row to the next, the bytes
    // of a row inside it (at most `stride`), and its rows.
    struct CellWindow {
        uint32_t first = 0;
        unsigned stride = 0, width = 0, height = 0;
        bool operator==(const CellWindow&) const = default;
    };
    // Scrolls a window up or down by `lines` rows (0, or more than its
    // height: all of them), the rows that come in filled with `fill`
    // (character in the low byte, attribute in the high). A window that does
    // not lie inside one video segment is left as it is.
    void ScrollWindow(const CellWindow& window, unsigned lines, bool up, uint16_t fill)
    {
        if (!ScrollQuick(window, lines, up, fill))
            ScrollSlow(window, lines, up, fill);
    }
    // ScrollWindow once ScrollQuick has returned false.
    void ScrollSlow(const CellWindow& window, unsigned lines, bool up, uint16_t fill);
    // The two commonest scrolls, done inline; false, with nothing changed,
    // when the scroll is neither. The video BIOS calls ScrollWindow only
    // then, from a function of its own, so that its common path makes no
    // call (and keeps no stack frame).
    bool ScrollQuick(const CellWindow window, unsigned lines, bool up, uint16_t fill)
    {
        // (The window is a copy: its fields are not read again after the
        // stores below, which might otherwise have changed them.)
        // Part of the row blanked last, in its fill, blanked again: nothing
        // changes (cells from an odd byte of it would, hence the even offset).
        if (const uint32_t from = window.first - blankFirst_; window.height == 1 && fill == blankFill_ &&
                                                              (from & 1) == 0 &&
                                                              uint64_t(from) + window.width <= blankWidth_)
            return true;
        // A line feed of the window scrolled last: the top row comes in at
        // the bottom, blanked.
        if (Turn* last = lastTurn_;
            last != nullptr && up && lines == 1 && window.height > 1 && last->window == window) {
            FeedLine(*last, window, fill);
            return true;
        }
        return false;
    }
    // Video memory from where the byte at `index` stands to the end of its
    // segment, the `bytes` from `index` together at its front (a turned
    // window that they cross is put in order); what lies beyond them may
    // belong to other rows.
    std::span<const uint8_t> CellsAt(uint32_t index, uint32_t bytes);

    static constexpr unsigned kTurns = 4;

    void SetRomByte(uint16_t offset, uint8_t value);

private:
    struct Turn {
        CellWindow window;
        unsigned top = 0; // physical row of the window's first row
        bool used = false;
        // ceil(2^32 / stride): the row of a byte below 64 KB from the
        // window's start is (bytes * rowScale) >> 32, exactly.
        uint64_t rowScale = 0;
        uint32_t RowOf(uint32_t from) const { return uint32_t((from * rowScale) >> 32); }
        // Physical index of logical `row`, byte `column` of it.
        uint32_t At(uint32_t row, uint32_t column) const
        {
            row += top;
            if (row >= window.height)
                row -= window.height;
            return window.first + row * window.stride + column;
        }
    };

    // Where the byte at `index` of video memory stands now.
    uint32_t Place(uint32_t index) const
    {
        if (turned_ == 0 || index - turnedLow_ >= turnedReach_)
            return index;
        return PlaceTurned(index);
    }
    uint32_t PlaceTurned(uint32_t index) const;
    // Where a run inside one row of a turned window stands; none when it
    // lies in no such row.
    std::optional<uint32_t> PlaceInRow(uint32_t index, uint32_t bytes) const;
    // Where a run of `bytes` from `index` stands: a run inside one row of a
    // turned window is placed there; a window that the run crosses is put in
    // order first.
    uint32_t PlaceRun(uint32_t index, uint32_t bytes);
    // The same, a run inside one row of the window scrolled last (where most
    // runs are written) placed without a call. It repeats the first step of
    // PlaceInRow on purpose: sharing it through a helper cost 0.5-1% of a
    // replay's instructions.
    uint32_t PlaceInLastRow(uint32_t index, uint32_t bytes)
    {
        if (const Turn* last = lastTurn_; last != nullptr && index >= last->window.first) {
            const CellWindow& w = last->window;
            const uint32_t from = index - w.first;
            const uint32_t row = last->RowOf(from), column = from - row * w.stride;
            if (row < w.height && column + bytes <= w.width) {
                blankWidth_ = 0;
                return last->At(row, column);
            }
        }
        // A run clear of every turn (the status row, say) stays where it is
        // without a call, and leaves the blank row (inside a turn) as it is.
        if (index + bytes <= turnedLow_ || index >= turnedLow_ + turnedReach_)
            return index;
        blankWidth_ = 0;
        return PlaceRun(index, bytes);
    }
    // The cells of `count` characters in `attr` from `to`: 8 or 4
    // characters at a time interleaved with the attribute into one store,
    // the last group overlapping the one before it (those cells are stored
    // twice, alike); fewer than 4 one by one. GCC's vectoriser, left to the
    // plain loop, took some 50 instructions for a run of 8-23.
    static void StoreCells(uint8_t* to, const char* chars, std::size_t count, uint8_t attr)
    {
        using Bytes4 = uint8_t __attribute__((vector_size(4)));
        using Bytes8 = uint8_t __attribute__((vector_size(8)));
        using Bytes16 = uint8_t __attribute__((vector_size(16)));
        if (count >= 8) {
            const Bytes8 attrs = Bytes8{} + attr;
            auto put = [&](std::size_t i) {
                Bytes8 text;
                std::memcpy(&text, chars + i, sizeof text);
                const Bytes16 cells =
                    __builtin_shufflevector(text, attrs, 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
                std::memcpy(to + 2 * i, &cells, sizeof cells);
            };
            for (std::size_t i = 0; i + 8 < count; i += 8)
                put(i);
            put(count - 8);
        } else if (count >= 4) {
            const Bytes4 attrs = Bytes4{} + attr;
            auto put = [&](std::size_t i) {
                Bytes4 text;
                std::memcpy(&text, chars + i, sizeof text);
                const Bytes8 cells = __builtin_shufflevector(text, attrs, 0, 4, 1, 5, 2, 6, 3, 7);
                std::memcpy(to + 2 * i, &cells, sizeof cells);
            };
            put(0);
            put(count - 4);
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                to[2 * i] = uint8_t(chars[i]);
                to[2 * i + 1] = attr;
            }
        }
    }
    // A line feed of `turn`, whose window is `window` (at least two rows):
    // the top row comes in at the bottom, blanked, and is the row blanked
    // last.
    void FeedLine(Turn& turn, const CellWindow window, uint16_t fill)
    {
        const unsigned row = turn.top; // where the new bottom row stands
        turn.top = row + 1 == window.height ? 0 : row + 1;
        RememberBlank(window, window.height - 1, fill);
        FillCells(video_.data() + window.first + row * window.stride, window.width, fill);
    }
    // Fills logical row `row` of a turned window, or of a plain one, from
    // byte `from`.
    void FillRow(const Turn& turn, unsigned row, unsigned from, unsigned bytes, uint16_t fill)
    {
        FillCells(video_.data() + turn.At(row, from), bytes, fill);
    }
    // Cells of `fill` over the whole cells of `bytes`: stores of 16, 8, 4
    // or 2 bytes of the pattern, the last of each size overlapping the one
    // before it. Written out rather than as a copy of a varying size, whose
    // expansion GCC picks from the profile: where the training run scrolls
    // little, it is a string move of a byte a step.
    static void FillCells(uint8_t* to, unsigned bytes, uint16_t fill)
    {
        bytes &= ~1u;
        if constexpr (std::endian::native == std::endian::big)
            fill = uint16_t(fill << 8 | fill >> 8); // the character first in memory
        const uint64_t cells = fill * uint64_t(0x0001000100010001);
        if (bytes >= 16) {
            uint8_t pattern[16];
            std::memcpy(pattern, &cells, 8);
            std::memcpy(pattern + 8, &cells, 8);
            auto put = [&](unsigned at) { std::memcpy(to + at, pattern, 16); };
            put(0);
            put(bytes - 16);
            if (bytes <= 32)
                return;
            put(16);
            put(bytes - 32);
            if (bytes <= 64)
                return;
            put(32);
            put(48);
            put(bytes - 48);
            put(bytes - 64);
            for (unsigned at = 64; at + 64 < bytes; at += 16)
                put(at);
        } else if (bytes >= 8) {
            std::memcpy(to, &cells, 8);
            std::memcpy(to + bytes - 8, &cells, 8);
        } else if (bytes >= 4) {
            std::memcpy(to, &cells, 4);
            std::memcpy(to + bytes - 4, &cells, 4);
        } else if (bytes == 2) {
            std::memcpy(to, &cells, 2);
        }
    }
    // Row `row` of `window` (as it stands in order) is now blank in `fill`.
    void RememberBlank(const CellWindow& window, unsigned row, uint16_t fill)
    {
        blankFirst_ = window.first + row * window.stride;
        blankWidth_ = window.width & ~1u;
        blankFill_ = fill;
    }
    // ScrollSlow past the window scrolled last.
    void ScrollOther(const CellWindow& window, unsigned lines, bool up, uint16_t fill);
    // A scroll of the window turned last, or a blank of rows inside it,
    // without a search of the turns; false when it is neither.
    bool ScrollLastTurn(const CellWindow& window, unsigned lines, bool up, uint16_t fill);
    void Straighten(Turn& turn) const;
    void StraightenAll() const;
    void Release(Turn& turn);
    void UpdateReach() const;
    Turn* TurnOf(const CellWindow& window);
    // Whether any byte of `window` lies in [begin, end).
    static bool Covers(const CellWindow& window, uint32_t begin, uint32_t end);
    static bool Overlap(const CellWindow& a, const CellWindow& b);

    std::array<uint8_t, 256> biosData_{};
    uint64_t layoutVersion_ = 0;
    // Turning windows back into order changes no cell as read through
    // Memory, so the const accessors may do it.
    mutable std::array<uint8_t, kVideoSize> video_{};
    std::array<uint8_t, 16> romTop_{};
    mutable std::array<Turn, kTurns> turns_{};
    mutable unsigned turned_ = 0;                   // turns in use
    mutable uint32_t turnedLow_ = 0, turnedReach_ = 0; // bytes the turns span together
    unsigned nextEvicted_ = 0;
    // The turn scrolled or blanked in last, while it is in use (a release
    // clears it).
    Turn* lastTurn_ = nullptr;
    // The row that the last scroll of lastTurn_ blanked (by its index as
    // read through Memory, and its bytes; none while blankWidth_ is 0), as
    // long as nothing has been stored into it since: blanking it again in
    // the same fill, as clearing a line's end just after its line feed
    // does, changes nothing and is skipped. Every store into video memory
    // that may reach it sets blankWidth_ to 0; the row lies in a turn, so a
    // run clear of every turn leaves it.
    uint32_t blankFirst_ = 0, blankWidth_ = 0;
    uint16_t blankFill_ = 0;
    // Room to put a window in order: a window inside a segment has at most
    // 32 KB of cells.
    mutable std::array<uint8_t, 0x8000> scratch_{};
};

} // namespace orvix
