#include "screen/Console.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

#include "platform/ExitCodes.h"
#include "util/Text.h"

namespace orvix {

namespace {
constexpr uint8_t kBell = 0x07, kBackspace = 0x08, kLineFeed = 0x0A, kReturn = 0x0D;
// The padding of a field, the widest that a width allows.
constexpr std::array<char, 256> kBlanks = [] {
    std::array<char, 256> blanks{};
    blanks.fill(' ');
    return blanks;
}();
constexpr uint16_t kBiosMode = 0x49, kBiosPageStart = 0x4E;

bool IsTextMode(uint8_t mode) { return mode <= 3 || mode == 7; }
// A register from its high and low bytes, set in one store.
constexpr uint16_t Word(uint8_t high, uint8_t low) { return uint16_t(high << 8 | low); }
} // namespace

Console::Console(Platform& platform) : platform_(platform) {}

void Console::Start()
{
    Registers regs;
    regs.ax = 0x0F00;
    platform_.VideoBios(regs);
    // Bit 7 of the reported mode only records that the last mode set kept video memory, so 83h
    // counts as mode 3.
    if (!IsTextMode(regs.al() & 0x7F)) {
        Registers set;
        set.ax = 0x0003;
        platform_.VideoBios(set);
    }
    ReadScreenSize();
    WholeScreen();

    Registers cursor;
    cursor.ax = 0x0300;
    cursor.setBh(page_);
    platform_.VideoBios(cursor);
    // A cursor reported beyond the screen is held to the last cell: column 100 of 80 becomes 79,
    // and later offsets stay inside the page.
    cursorX_ = cursor.dl() < columns_ ? cursor.dl() : uint8_t(columns_ - 1);
    cursorY_ = cursor.dh() < rows_ ? cursor.dh() : uint8_t(rows_ - 1);

    Registers under;
    under.ax = 0x0800;
    under.setBh(page_);
    platform_.VideoBios(under);
    normalAttr = under.ah() & 0x7F;
    currentAttr = normalAttr;
    pendingScan_ = 0;
    SyncCursor();
}

void Console::SetTextMode(uint16_t mode)
{
    uint8_t videoMode = uint8_t(mode & 0xFF);
    if (!IsTextMode(videoMode))
        videoMode = 3;
    Registers regs;
    regs.ax = videoMode;
    platform_.VideoBios(regs);
    if (mode >> 8) {
        Registers font; // load the ROM 8x8 font, rows recalculated
        font.ax = 0x1112;
        font.bx = 0;
        platform_.VideoBios(font);
    }
    // The size is read after the font load because the 8x8 font changes the row count; mode 0103h
    // gives 43 rows on an EGA and 50 on a VGA.
    ReadScreenSize();
    WholeScreen();
    cursorX_ = 0;
    cursorY_ = 0;
    SyncCursor();
    currentAttr = normalAttr;
}

void Console::ReadScreenSize()
{
    Registers regs;
    regs.ax = 0x0F00;
    platform_.VideoBios(regs);
    columns_ = regs.ah() != 0 ? regs.ah() : 80;
    page_ = regs.bh();
    cursorMove_ = Registers{.bx = Word(page_, 0)};

    // Font information (EGA and later): DL = rows less one; an adapter
    // without the service leaves DL at 0, and the screen has 25 rows.
    Registers font;
    font.ax = 0x1130;
    font.bx = 0;
    font.dx = 0;
    platform_.VideoBios(font);
    rows_ = font.dl() != 0 ? uint8_t(font.dl() + 1) : 25;

    segment_ = platform_.ReadMemory(0x40, kBiosMode) == 7 ? 0xB000 : 0xB800;
    pageStart_ = uint16_t(platform_.ReadMemory(0x40, kBiosPageStart) |
                          platform_.ReadMemory(0x40, kBiosPageStart + 1) << 8);
}

void Console::WholeScreen()
{
    left_ = 0;
    top_ = 0;
    right_ = uint8_t(columns_ - 1);
    bottom_ = uint8_t(rows_ - 1);
}

void Console::SetWindow(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom)
{
    // The edges are checked before one is stored, so a bad window leaves the old one and its
    // cursor untouched. A 0 must not pass, as 0 - 1 would wrap to 255.
    if (left > right || top > bottom || left < 1 || top < 1 || right > columns_ || bottom > rows_)
        return;
    left_ = uint8_t(left - 1);
    top_ = uint8_t(top - 1);
    right_ = uint8_t(right - 1);
    bottom_ = uint8_t(bottom - 1);
    cursorX_ = left_;
    cursorY_ = top_;
    SyncCursor();
}

void Console::MoveCursor(uint8_t column, uint8_t row)
{
    // Computed as int so that a large column cannot wrap past the edge test: with left_ 10, column
    // 5 gives x 14 and column 250 gives 259, which is refused.
    const int x = left_ + column - 1, y = top_ + row - 1;
    if (column < 1 || row < 1 || x > right_ || y > bottom_)
        return;
    cursorX_ = uint8_t(x);
    cursorY_ = uint8_t(y);
    SyncCursor();
}

void Console::ClearLineEnd()
{
    CheckBreak();
    // Scrolling a one-row region by 0 lines blanks it in BH.
    Registers regs;
    regs.ax = 0x0600;
    regs.bx = Word(currentAttr, 0);
    regs.cx = Word(cursorY_, cursorX_);
    regs.dx = Word(cursorY_, right_);
    platform_.VideoBios(regs);
}

void Console::SetForeground(uint8_t c)
{
    // Any high bit asks for blink: 1Eh becomes 8Eh. A plain colour such as 0Eh clears blink,
    // because only bits 4-6 of the old attribute are kept.
    if (c & 0xF0)
        c = uint8_t((c & 0x0F) | 0x80);
    currentAttr = uint8_t((currentAttr & 0x70) | c);
}

void Console::SetBackground(uint8_t c)
{
    currentAttr = uint8_t((currentAttr & 0x8F) | ((c & 7) << 4));
}

bool Console::KeyAvailable()
{
    return pendingScan_ != 0 || platform_.KeyPressed();
}

uint8_t Console::GetKey()
{
    CheckBreak();
    if (pendingScan_ != 0) {
        const uint8_t scan = pendingScan_;
        pendingScan_ = 0;
        return scan;
    }
    const uint16_t key = platform_.ReadKey();
    // Without this test the break word would pass for an extended key whose scan code is 0. F1,
    // word 3B00h, returns 0 and leaves 3Bh for the next call.
    if (key == 0x0000)
        return 3; // Ctrl-Break
    const uint8_t character = uint8_t(key & 0xFF);
    if (character == 0)
        pendingScan_ = uint8_t(key >> 8);
    return character;
}

void Console::WriteText(std::string_view text, uint8_t width)
{
    CheckBreak();
    if (text.size() < width)
        PutRun(kBlanks.data(), width - text.size());
    PutRun(text.data(), text.size());
    SyncCursor();
}

// Inlined into its callers when the program is linked as a whole (LTO): a
// line is written in a few short texts, and a call of its own would save and
// restore a full set of registers around each one. Elsewhere it stays an
// ordinary function, which is what the attribute warning is about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
[[gnu::always_inline]] void Console::WritePlain(std::string_view text)
{
    CheckBreak();
    // Most texts end inside the cursor's row: one run, stored here. PutPlain,
    // for texts that wrap, stays out of line so that this path carries none
    // of its loop's state (fewer registers saved and spilled on every call).
    if (!text.empty() && text.size() <= Room())
        StoreRun(text.data(), text.size());
    else
        PutPlain(text.data(), text.size());
    SyncCursor();
}
#pragma GCC diagnostic pop

void Console::WriteChar(char c)
{
    CheckBreak();
    Put(c);
    SyncCursor();
}

void Console::WriteNumber(int32_t n)
{
    WriteText(DecStr(n));
}

void Console::WriteLineEnd()
{
    CheckBreak();
    cursorX_ = left_; // what Put does with a return, then a line feed
    LineFeed();
    SyncCursor();
}

void Console::Put(char c)
{
    switch (uint8_t(c)) {
    case kBell: {
        Registers regs;
        regs.ax = 0x0E00 | kBell;
        regs.setBh(page_);
        platform_.VideoBios(regs);
        break;
    }
    case kBackspace:
        if (cursorX_ > left_)
            --cursorX_;
        break;
    case kReturn: cursorX_ = left_; break;
    case kLineFeed: LineFeed(); break;
    default: {
        const uint16_t offset = uint16_t(pageStart_ + (cursorY_ * columns_ + cursorX_) * 2);
        platform_.WriteCells(segment_, offset, &c, 1, currentAttr, false); // character and attribute

        if (cursorX_ < right_) {
            ++cursorX_;
        } else {
            cursorX_ = left_;
            LineFeed();
        }
        break;
    }
    }
}

namespace {
// The codes Put acts on rather than stores, tested with one mask.
constexpr uint32_t kControlMask = (1u << kBell) | (1u << kBackspace) | (1u << kReturn) | (1u << kLineFeed);
static_assert(kBell < 32 && kBackspace < 32 && kReturn < 32 && kLineFeed < 32);
constexpr bool IsControl(uint8_t c) { return c < 32 && ((kControlMask >> c) & 1); }

// Every control code is below this; a character at or above it is plain.
constexpr uint8_t kFirstPlain = kReturn + 1;
static_assert(kBell < kFirstPlain && kBackspace < kFirstPlain && kLineFeed < kFirstPlain);

// The number of characters from the start of chars, at most limit, before
// the first control code: eight at a time while no byte of a word is below
// kFirstPlain, then one at a time. (word - kFirstPlain in every byte) & ~word
// & the top bits is non-zero exactly when some byte is below kFirstPlain.
std::size_t PlainLength(const char* chars, std::size_t limit)
{
    constexpr uint64_t kOnes = 0x0101010101010101u, kTops = 0x8080808080808080u;
    std::size_t n = 0;
    while (limit - n >= 8) {
        uint64_t word;
        std::memcpy(&word, chars + n, sizeof word);
        if ((word - kOnes * kFirstPlain) & ~word & kTops)
            break;
        n += 8;
    }
    while (n < limit && !IsControl(uint8_t(chars[n])))
        ++n;
    return n;
}
} // namespace

inline void Console::StoreRun(const char* chars, std::size_t run)
{
    const uint16_t offset = uint16_t(pageStart_ + (cursorY_ * columns_ + cursorX_) * 2);
    platform_.WriteCells(segment_, offset, chars, run, currentAttr, false);
    cursorX_ = uint8_t(cursorX_ + run - 1);
    if (cursorX_ < right_) {
        ++cursorX_;
    } else {
        cursorX_ = left_;
        LineFeed();
    }
}

void Console::PutRun(const char* chars, std::size_t count)
{
    while (count > 0) {
        const uint8_t c = uint8_t(*chars);
        if (IsControl(c)) {
            Put(char(c));
            ++chars;
            --count;
            continue;
        }
        // Plain characters up to the window's edge or the next control
        // code, stored as one run of cells.
        const std::size_t run = 1 + PlainLength(chars + 1, std::min(count, Room()) - 1);
        StoreRun(chars, run);
        chars += run;
        count -= run;
    }
}

[[gnu::noinline]] void Console::PutPlain(const char* chars, std::size_t count)
{
    assert(PlainLength(chars, count) == count);
    while (count > 0) {
        const std::size_t run = std::min(count, Room());
        StoreRun(chars, run);
        chars += run;
        count -= run;
    }
}

void Console::LineFeed()
{
    if (cursorY_ < bottom_) {
        ++cursorY_;
        return;
    }
    Registers regs; // the window alone scrolls up one row
    regs.ax = 0x0601;
    regs.bx = Word(currentAttr, 0);
    regs.cx = Word(top_, left_);
    regs.dx = Word(bottom_, right_);
    platform_.VideoBios(regs);
}

void Console::SyncCursor()
{
    Registers regs = cursorMove_;
    regs.ax = 0x0200;
    regs.dx = Word(cursorY_, cursorX_);
    platform_.VideoBios(regs);
}

void Console::CheckBreak()
{
    if (!platform_.TakeBreak())
        return;
    while (platform_.KeyPressed())
        platform_.ReadKey();
    pendingScan_ = 0;
    Put('^');
    Put('C');
    Put(char(kReturn));
    Put(char(kLineFeed));
    SyncCursor();
    platform_.Halt(exits::kBreak);
}

} // namespace orvix
