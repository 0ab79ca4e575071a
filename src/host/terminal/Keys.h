#pragma once
// Turns the bytes a terminal sends for its keys into PC key words (scan
// code high, character low; extended keys have character 0), as the BIOS of
// a PC with a US keyboard would report them.
//
// Understood: printable ASCII and UTF-8 (characters of code page 437 only),
// Enter, Tab, Backspace (7Fh or 08h), Esc, Ctrl-letters, the xterm, VT220,
// rxvt and Linux-console sequences of the cursor, editing and function keys
// with their Shift, Ctrl and Alt forms, Alt-letters and Alt-digits sent as
// Esc + key, and Ctrl-Break: Ctrl-\ (1Ch), or a break condition on the line
// that the terminal driver marks as FFh 00h 00h (PARMRK).
//
// An Esc that comes alone is only known to be a key when nothing follows
// it: the caller waits kEscapeWait after the last byte and then calls
// Flush, so Esc costs a few milliseconds, not the usual second.

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orvix {

struct KeyEvent {
    enum class Kind : uint8_t { Key, Break };
    Kind kind = Kind::Key;
    uint16_t key = 0; // the key word, for Kind::Key

    static KeyEvent Of(uint16_t key) { return {Kind::Key, key}; }
    static KeyEvent CtrlBreak() { return {Kind::Break, 0}; }
    bool operator==(const KeyEvent&) const = default;
};

class KeyDecoder {
public:
    static constexpr std::chrono::milliseconds kEscapeWait{25};
    // The byte of the Ctrl-Break key chord (Ctrl-\).
    static constexpr uint8_t kBreakChord = 0x1C;

    // Decodes bytes as they come; an incomplete sequence at the end is kept
    // for the next call. Events are appended to out.
    void Feed(std::span<const uint8_t> bytes, std::vector<KeyEvent>& out);
    // Nothing more came: a kept Esc is the Esc key, the rest are keys of
    // their own; an incomplete character is dropped.
    void Flush(std::vector<KeyEvent>& out);
    // A sequence is incomplete (the caller should wait, then Flush).
    bool Pending() const { return length_ != 0; }

    // Teaches the decoder a sequence of the terminal's own (from its
    // terminfo entry), tried before the built-in ones.
    void AddSequence(std::string sequence, uint16_t key);

private:
    enum class Parse { Done, Incomplete, Invalid };
    // Decodes the first event in pending_; sets used to the bytes it took.
    Parse DecodeOne(std::vector<KeyEvent>& out, std::size_t& used, bool final);
    Parse DecodeEscape(std::vector<KeyEvent>& out, std::size_t& used, bool final);
    Parse DecodeUtf8(std::vector<KeyEvent>& out, std::size_t& used);
    void Drain(std::vector<KeyEvent>& out, bool final);

    struct Learned {
        std::string sequence;
        uint16_t key;
    };
    std::vector<Learned> learned_;
    // Long enough for any key sequence; a longer one is garbage and dropped.
    std::array<uint8_t, 32> pending_{};
    std::size_t length_ = 0;
};

// The key word of one byte as a key of its own (printable ASCII or a
// control character); 0 when the byte is no key.
uint16_t KeyForByte(uint8_t byte);
// The cell code of code page 437 for a Unicode character; 0 when it has none.
uint8_t Cp437FromUnicode(char32_t codePoint);

} // namespace orvix
