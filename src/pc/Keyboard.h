#pragma once
// The PC keyboard as the BIOS presents it: a queue of key words (scan code
// in the high byte, character in the low byte; character 0 for an extended
// key) and the Ctrl-Break flag. Host threads type into a thread-safe inlet;
// the CPU thread moves keys into the BIOS buffer when it looks.

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

#include "pc/Waker.h"

namespace orvix {

// Key words the host can type.
namespace keys {
constexpr uint16_t kEnter = 0x1C0D;
constexpr uint16_t kEsc = 0x011B;
constexpr uint16_t kSpace = 0x3920;
constexpr uint16_t kBackspace = 0x0E08;
constexpr uint16_t kTab = 0x0F09;
constexpr uint16_t kCtrlC = 0x2E03;
constexpr uint16_t kCtrlBreak = 0x0000;
constexpr uint16_t kUp = 0x4800, kDown = 0x5000, kLeft = 0x4B00, kRight = 0x4D00;
constexpr uint16_t kHome = 0x4700, kEnd = 0x4F00, kPageUp = 0x4900, kPageDown = 0x5100;
constexpr uint16_t kInsert = 0x5200, kDelete = 0x5300;
// F1 to F10: scan codes 3Bh to 44h.
constexpr uint16_t Function(int n) { return uint16_t((0x3A + n) << 8); }
// A printable character (scan code left 0: nothing reads it).
constexpr uint16_t Char(uint8_t c) { return c; }
} // namespace keys

class Keyboard {
public:
    explicit Keyboard(Waker& waker) : waker_(waker) {}

    // Host side (any thread).
    void Type(uint16_t key);
    // Ctrl-Break: the BIOS sets the break flag and stores the word 0000h.
    void Break();

    // CPU side.
    // Inline, the inlet looked at only when a key was typed: the program
    // tests for a key several times a byte.
    bool HasKey()
    {
        if (inletFilled_.load(std::memory_order_acquire))
            Collect();
        return head_ != tail_;
    }
    uint16_t Peek(); // requires HasKey()
    uint16_t Take(); // requires HasKey()
    // A plain load first: the program asks several times a line, and the
    // exchange (a locked instruction) is needed only when the flag is set.
    bool TakeBreak() { return breakFlag_.load(std::memory_order_relaxed) && breakFlag_.exchange(false); }
    void Clear();

private:
    // Moves typed keys into the buffer (out of line: it takes the lock).
    [[gnu::noinline]] void Collect();

    Waker& waker_;
    std::mutex mutex_;
    std::deque<uint16_t> inlet_;
    std::atomic<bool> inletFilled_{false};
    std::atomic<bool> breakFlag_{false};
    // The BIOS type-ahead buffer (15 keys on a real PC; a few more here, so
    // a paste is not lost).
    std::array<uint16_t, 64> buffer_{};
    unsigned head_ = 0, tail_ = 0;
};

} // namespace orvix
