/*
 * Cuts a terminal's byte stream into key sequences and turns them into PC key words or Ctrl-Break
 * events. Feed collects bytes in pending_, and Drain calls DecodeOne on the front of that buffer
 * until it is empty or holds just the start of a sequence. DecodeOne tries the learned sequences
 * first, then passes escapes and UTF-8 to their own decoders, which set the bytes used and may
 * append an event. The free functions keep no state and map parsed numbers or characters to scan
 * codes. Flush must follow a pause in the input, or an unfinished sequence stays buffered.
 */
#include "host/terminal/Keys.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "host/Cp437.h"
#include "pc/Keyboard.h"

namespace orvix {

namespace {

constexpr uint8_t kEsc = 0x1B;

// Scan codes of the US keyboard for the printable ASCII characters: each
// row of the keyboard unshifted and shifted, starting at its first scan code.
struct KeyRow {
    uint8_t firstScan;
    std::string_view plain, shifted;
};
// Both strings of a row must have the same length, because ScanOf bounds its index by plain and
// reads shifted with it too.
constexpr KeyRow kKeyRows[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
};

constexpr uint8_t ScanOf(char c)
{
    if (c == ' ')
        return 0x39;
    for (const KeyRow& row : kKeyRows) {
        // The position in the row is the offset from its first scan code: 'S' is at index 1 of the
        // third row, so it gives 0x1E + 1 = 0x1F, just as 's' does.
        for (std::size_t i = 0; i < row.plain.size(); ++i)
            if (row.plain[i] == c || row.shifted[i] == c)
                return uint8_t(row.firstScan + i);
    }
    // Callers put this 0 into a key word unchecked, so they pass only printable ASCII.
    return 0;
}

// Word(0x1E, 'a') is 0x1E61; with character 0 the same key is 0x1E00, an extended key.
constexpr uint16_t Word(uint8_t scan, uint8_t character) { return uint16_t(scan << 8 | character); }

// The keys sent as sequences, with their scan codes plain, with Shift, Ctrl
// and Alt (character 0 in every case).
enum class Named : uint8_t {
    // The order is that of the rows in kNamed, and F1 to F12 must stay consecutive for
    // FunctionKey.
    Up, Down, Right, Left, Home, End, Insert, Delete, PageUp, PageDown,
    F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};
struct NamedScans {
    uint8_t plain, shift, ctrl, alt;
};
// Indexed by the value of Named, so a new key needs its enumerator and its row at the same
// position.
constexpr NamedScans kNamed[] = {
    {0x48, 0x48, 0x8D, 0x98}, {0x50, 0x50, 0x91, 0xA0}, {0x4D, 0x4D, 0x74, 0x9D}, {0x4B, 0x4B, 0x73, 0x9B},
    {0x47, 0x47, 0x77, 0x97}, {0x4F, 0x4F, 0x75, 0x9F}, {0x52, 0x52, 0x92, 0xA2}, {0x53, 0x53, 0x93, 0xA3},
    {0x49, 0x49, 0x84, 0x99}, {0x51, 0x51, 0x76, 0xA1},
    {0x3B, 0x54, 0x5E, 0x68}, {0x3C, 0x55, 0x5F, 0x69}, {0x3D, 0x56, 0x60, 0x6A}, {0x3E, 0x57, 0x61, 0x6B},
    {0x3F, 0x58, 0x62, 0x6C}, {0x40, 0x59, 0x63, 0x6D}, {0x41, 0x5A, 0x64, 0x6E}, {0x42, 0x5B, 0x65, 0x6F},
    {0x43, 0x5C, 0x66, 0x70}, {0x44, 0x5D, 0x67, 0x71}, {0x85, 0x87, 0x89, 0x8B}, {0x86, 0x88, 0x8A, 0x8C},
};

// Modifier bits as xterm encodes them (parameter value - 1).
constexpr unsigned kShift = 1, kAlt = 2, kCtrl = 4, kMeta = 8;

uint16_t NamedKey(Named key, unsigned modifiers)
{
    const NamedScans& s = kNamed[std::size_t(key)];
    // One modifier decides: Ctrl wins over Alt or Meta, and those win over Shift. ESC [ 1 ; 5 A
    // arrives as Up with modifiers 4, which is kCtrl, and becomes 0x8D00.
    const uint8_t scan = (modifiers & kCtrl)            ? s.ctrl
                         : (modifiers & (kAlt | kMeta)) ? s.alt
                         : (modifiers & kShift)         ? s.shift
                                                        : s.plain;
    return Word(scan, 0);
}

// Expects n from 1 to 12 and does not check it; a larger value would make NamedKey read past the
// end of kNamed.
Named FunctionKey(int n) { return Named(int(Named::F1) + n - 1); }

// Alt with a letter, digit, '-' or '=' gives the key's scan code and
// character 0; Alt-1 to Alt-= have scan codes of their own. 0 for others.
uint16_t AltKey(uint8_t c)
{
    if (c >= 'a' && c <= 'z')
        return Word(ScanOf(char(c)), 0);
    if (c >= 'A' && c <= 'Z')
        return Word(ScanOf(char(c)), 0);
    static constexpr std::string_view kTopRow = "1234567890-=";
    // The scan codes run on from 0x78 in the order of the string: '1' at index 0 gives 0x7800, '='
    // at index 11 gives 0x8300.
    if (const auto at = kTopRow.find(char(c)); at != std::string_view::npos)
        return Word(uint8_t(0x78 + at), 0);
    return 0;
}

// Ctrl or Alt with a character reported as a code point (CSI u).
std::optional<KeyEvent> ModifiedCharacter(uint32_t code, unsigned modifiers)
{
    // These four codes have fixed key words whatever the modifiers, except that Shift turns Tab
    // into the extended key 0x0F00.
    switch (code) {
    case 9: return KeyEvent::Of((modifiers & kShift) ? Word(0x0F, 0) : keys::kTab);
    case 13: return KeyEvent::Of(keys::kEnter);
    case 27: return KeyEvent::Of(keys::kEsc);
    case 127: return KeyEvent::Of(keys::kBackspace);
    default: break;
    }
    if (code >= 0x20 && code < 0x7F) {
        const auto c = uint8_t(code);
        if ((modifiers & kCtrl) && c >= 0x40) { // letters and @ [ \ ] ^ _
            if ((c & 0x1F) == KeyDecoder::kBreakChord)
                return KeyEvent::CtrlBreak();
            return KeyEvent::Of(KeyForByte(uint8_t(c & 0x1F)));
        }
        // AltKey gives 0 for most punctuation; such a character falls through and is typed as if
        // Alt were not held.
        if ((modifiers & (kAlt | kMeta)) && AltKey(c))
            return KeyEvent::Of(AltKey(c));
        return KeyEvent::Of(KeyForByte(c));
    }
    // Ctrl with the Pause key of the kitty keyboard protocol: Ctrl-Break.
    constexpr uint32_t kPause = 57362;
    if (code == kPause && (modifiers & kCtrl))
        return KeyEvent::CtrlBreak();
    return std::nullopt;
}

// A CSI sequence: ESC [ parameters final, with the parameters as numbers.
std::optional<KeyEvent> CsiKey(const unsigned* params, std::size_t count, uint8_t final)
{
    const unsigned first = count > 0 ? params[0] : 0;
    // The parameter is the modifier bits plus 1, so 5 means 4 (Ctrl). An absent or zero parameter
    // means no modifiers; without the test, 0 - 1 would wrap and set every bit.
    const unsigned modifiers = count > 1 && params[1] > 0 ? params[1] - 1 : 0;
    auto named = [&](Named key) { return KeyEvent::Of(NamedKey(key, modifiers)); };
    switch (final) {
    case 'A': return named(Named::Up);
    case 'B': return named(Named::Down);
    case 'C': return named(Named::Right);
    case 'D': return named(Named::Left);
    case 'H': return named(Named::Home);
    case 'F': return named(Named::End);
    case 'P': return named(Named::F1);
    case 'Q': return named(Named::F2);
    case 'R': return named(Named::F3);
    case 'S': return named(Named::F4);
    case 'Z': return KeyEvent::Of(Word(0x0F, 0)); // Shift-Tab
    case 'a': return KeyEvent::Of(NamedKey(Named::Up, kShift));
    case 'b': return KeyEvent::Of(NamedKey(Named::Down, kShift));
    case 'c': return KeyEvent::Of(NamedKey(Named::Right, kShift));
    case 'd': return KeyEvent::Of(NamedKey(Named::Left, kShift));
    case 'u': return ModifiedCharacter(first, modifiers);
    case '~': case '^': case '$': case '@': {
        // VT220 editing and function keys; rxvt marks Ctrl with ^, Shift with $.
        unsigned mods = modifiers;
        // '@' sets both bits, and since NamedKey prefers Ctrl it gives the same key as '^': ESC [
        // 3 ^ is Ctrl-Delete, 0x9300.
        if (final == '^' || final == '@')
            mods |= kCtrl;
        if (final == '$' || final == '@')
            mods |= kShift;
        // xterm's modifyOtherKeys form: ESC [ 27 ; modifiers ; code ~
        if (first == 27 && count >= 3)
            return ModifiedCharacter(params[2], modifiers);
        // The numbers have gaps (10, 16 and 22 are absent) and two values each for Home and End,
        // so the table is searched and not indexed. A number that is not in it gives no key.
        static constexpr struct {
            unsigned number;
            Named key;
        } kTilde[] = {
            {1, Named::Home},  {2, Named::Insert}, {3, Named::Delete}, {4, Named::End},  {5, Named::PageUp},
            {6, Named::PageDown}, {7, Named::Home}, {8, Named::End},   {11, Named::F1},  {12, Named::F2},
            {13, Named::F3},   {14, Named::F4},    {15, Named::F5},    {17, Named::F6},  {18, Named::F7},
            {19, Named::F8},   {20, Named::F9},    {21, Named::F10},   {23, Named::F11}, {24, Named::F12},
        };
        for (const auto& entry : kTilde)
            if (entry.number == first)
                return KeyEvent::Of(NamedKey(entry.key, mods));
        return std::nullopt;
    }
    default: return std::nullopt; // focus, mouse and other reports: no key
    }
}

// SS3 sequences: ESC O final (application cursor keys, F1-F4, keypad).
std::optional<KeyEvent> Ss3Key(unsigned modifiers, uint8_t final)
{
    static constexpr std::string_view kKeypad = "*+,-./0123456789"; // ESC O j .. y
    switch (final) {
    case 'A': return KeyEvent::Of(NamedKey(Named::Up, modifiers));
    case 'B': return KeyEvent::Of(NamedKey(Named::Down, modifiers));
    case 'C': return KeyEvent::Of(NamedKey(Named::Right, modifiers));
    case 'D': return KeyEvent::Of(NamedKey(Named::Left, modifiers));
    case 'H': return KeyEvent::Of(NamedKey(Named::Home, modifiers));
    case 'F': return KeyEvent::Of(NamedKey(Named::End, modifiers));
    case 'P': return KeyEvent::Of(NamedKey(Named::F1, modifiers));
    case 'Q': return KeyEvent::Of(NamedKey(Named::F2, modifiers));
    case 'R': return KeyEvent::Of(NamedKey(Named::F3, modifiers));
    case 'S': return KeyEvent::Of(NamedKey(Named::F4, modifiers));
    case 'M': return KeyEvent::Of(keys::kEnter);
    // The same small letters mean Shift after ESC [ in CsiKey, so the two switches cannot share
    // these cases.
    case 'a': return KeyEvent::Of(NamedKey(Named::Up, kCtrl)); // rxvt Ctrl-cursor keys
    case 'b': return KeyEvent::Of(NamedKey(Named::Down, kCtrl));
    case 'c': return KeyEvent::Of(NamedKey(Named::Right, kCtrl));
    case 'd': return KeyEvent::Of(NamedKey(Named::Left, kCtrl));
    default: break;
    }
    // The sixteen letters j to y match kKeypad one for one: 'p' - 'j' is 6, which selects '0'.
    if (final >= 'j' && final <= 'y')
        return KeyEvent::Of(KeyForByte(uint8_t(kKeypad[final - 'j'])));
    return std::nullopt;
}

} // namespace

uint16_t KeyForByte(uint8_t b)
{
    switch (b) {
    case 0x00: return Word(0x03, 0); // Ctrl-@ (Ctrl-2 on the PC): an extended key
    case 0x08: case 0x7F: return keys::kBackspace;
    case 0x09: return keys::kTab;
    case 0x0A: return Word(0x1C, 0x0A); // Ctrl-J, as Ctrl-Enter
    case 0x0D: return keys::kEnter;
    case 0x1B: return keys::kEsc;
    case 0x1C: return Word(0x2B, 0x1C);
    case 0x1D: return Word(0x1B, 0x1D);
    case 0x1E: return Word(0x07, 0x1E);
    case 0x1F: return Word(0x0C, 0x1F);
    default: break;
    }
    // Only 01h to 1Ah get here with a letter behind them: 03h is 'a' + 2 = 'c', scan code 0x2E, so
    // the word is 0x2E03.
    if (b < 0x20) // Ctrl-A to Ctrl-Z: the letter's scan code
        return Word(ScanOf(char('a' + b - 1)), b);
    if (b < 0x7F)
        return Word(ScanOf(char(b)), b);
    return 0;
}

uint8_t Cp437FromUnicode(char32_t codePoint)
{
    if (codePoint >= 0x20 && codePoint < 0x7F)
        return uint8_t(codePoint);
    // Searches the code page backwards, one code after another, and the lowest match wins. Code 0
    // is left out because 0 is the answer for no match, and the ASCII range was settled above.
    for (unsigned code = 1; code < 256; ++code)
        if ((code < 0x20 || code >= 0x7F) && Cp437ToUnicode(uint8_t(code)) == codePoint)
            return uint8_t(code);
    return 0;
}

// Silently ignores a sequence that could not work: one byte alone would claim every escape, and
// one longer than pending_ could never be matched in full. Duplicates are kept, and the one added
// first wins.
void KeyDecoder::AddSequence(std::string sequence, uint16_t key)
{
    if (sequence.size() < 2 || sequence.size() > pending_.size() || uint8_t(sequence[0]) != kEsc)
        return;
    learned_.push_back({std::move(sequence), key});
}

void KeyDecoder::Feed(std::span<const uint8_t> bytes, std::vector<KeyEvent>& out)
{
    // Draining after each byte means that a complete key is reported at once and pending_ never
    // holds more than one unfinished sequence between calls.
    for (uint8_t b : bytes) {
        if (length_ == pending_.size()) {
            // An overlong sequence is no key: drop its first byte and go on.
            std::move(pending_.begin() + 1, pending_.end(), pending_.begin());
            --length_;
        }
        pending_[length_++] = b;
        Drain(out, false);
    }
}

void KeyDecoder::Flush(std::vector<KeyEvent>& out)
{
    // With final set, DecodeOne never answers Incomplete, so pending_ is empty afterwards and
    // Pending() is false.
    Drain(out, true);
}

void KeyDecoder::Drain(std::vector<KeyEvent>& out, bool final)
{
    while (length_ > 0) {
        std::size_t used = 0;
        const Parse result = DecodeOne(out, used, final);
        if (result == Parse::Incomplete)
            return;
        // Skips just the offending byte, without an event, and tries again from the next one: E2h
        // followed by 'A' loses the E2h and still types the 'A'.
        if (result == Parse::Invalid)
            used = 1;
        used = std::min(used, length_);
        std::move(pending_.begin() + std::ptrdiff_t(used), pending_.begin() + std::ptrdiff_t(length_),
                  pending_.begin());
        length_ -= used;
    }
}

KeyDecoder::Parse KeyDecoder::DecodeOne(std::vector<KeyEvent>& out, std::size_t& used, bool final)
{
    const std::string_view have(reinterpret_cast<const char*>(pending_.data()), length_);
    // Learned sequences are tried in the order they were added. An earlier one that has only begun
    // to match holds back a later one that matches in full, until another byte or Flush decides.
    for (const Learned& seq : learned_) {
        if (have.starts_with(seq.sequence)) {
            out.push_back(KeyEvent::Of(seq.key));
            used = seq.sequence.size();
            return Parse::Done;
        }
        // On a flush a partly matched learned sequence is not waited for; the built-in rules below
        // then decode its bytes.
        if (!final && std::string_view(seq.sequence).starts_with(have))
            return Parse::Incomplete;
    }

    const uint8_t b = pending_[0];
    if (b == 0xFF) {
        // PARMRK: FFh FFh is the byte FFh (no key: never part of UTF-8),
        // FFh 00h 00h a break condition, FFh 00h X a byte with a parity error.
        if (length_ < 2 || (pending_[1] == 0x00 && length_ < 3))
            return final ? Parse::Invalid : Parse::Incomplete;
        // Both bytes are taken together without an event; otherwise the second FFh would be read
        // as the start of another mark.
        if (pending_[1] == 0xFF) {
            used = 2;
            return Parse::Done;
        }
        if (pending_[1] != 0x00)
            return Parse::Invalid;
        // With a third byte other than 0 the damaged character is dropped: three bytes used, no
        // event.
        if (pending_[2] == 0x00)
            out.push_back(KeyEvent::CtrlBreak());
        used = 3;
        return Parse::Done;
    }
    if (b == kEsc)
        return DecodeEscape(out, used, final);
    if (b >= 0x80) {
        const Parse result = DecodeUtf8(out, used);
        // A character cut off by the flush loses its lead byte here; its continuation bytes are
        // then invalid as lead bytes and go the same way.
        return result == Parse::Incomplete && final ? Parse::Invalid : result;
    }
    used = 1;
    // Must be tested before KeyForByte, which has an ordinary key word for this byte.
    if (b == kBreakChord)
        out.push_back(KeyEvent::CtrlBreak());
    else
        out.push_back(KeyEvent::Of(KeyForByte(b)));
    return Parse::Done;
}

KeyDecoder::Parse KeyDecoder::DecodeEscape(std::vector<KeyEvent>& out, std::size_t& used, bool final)
{
    // On a timeout an unfinished sequence was an Esc and keys after it.
    auto escAlone = [&] {
        // Uses only the Esc byte. Drain then decodes what follows afresh, so ESC [ on a flush
        // gives Esc and then '['.
        out.push_back(KeyEvent::Of(keys::kEsc));
        used = 1;
        return Parse::Done;
    };
    if (length_ < 2)
        return final ? escAlone() : Parse::Incomplete;
    const uint8_t second = pending_[1];

    if (second == '[') {
        // Has to precede the general parser, which would take the second '[' (5Bh) for a final
        // byte and leave the letter to be typed.
        if (length_ >= 3 && pending_[2] == '[') { // Linux console F1-F5: ESC [ [ A..E
            if (length_ < 4)
                return final ? escAlone() : Parse::Incomplete;
            // 'C' - 'A' + 1 is 3, so ESC [ [ C is F3, 0x3D00. Other fourth bytes are used up
            // without an event.
            if (pending_[3] >= 'A' && pending_[3] <= 'E')
                out.push_back(KeyEvent::Of(NamedKey(FunctionKey(pending_[3] - 'A' + 1), 0)));
            used = 4;
            return Parse::Done;
        }
        // Parameters that are not sent stay 0. For ESC [ 1 ; 5 A the loop ends with params 1 and
        // 5, count 2 and the final byte 'A'.
        std::array<unsigned, 4> params{};
        std::size_t count = 0;
        bool inNumber = false;
        for (std::size_t i = 2; i < length_; ++i) {
            const uint8_t c = pending_[i];
            if (c >= '0' && c <= '9') {
                if (!inNumber && count < params.size())
                    ++count;
                inNumber = true;
                // The cap keeps a long run of digits from overflowing: ten times 1 << 24 plus 9
                // still fits in 32 bits.
                if (count <= params.size())
                    params[count - 1] = std::min(params[count - 1] * 10 + unsigned(c - '0'), 1u << 24);
            } else if (c == ';') {
                if (!inNumber && count < params.size())
                    ++count; // an empty parameter
                inNumber = false;
            } else if ((c >= 0x20 && c <= 0x3F && c != '$') || c == ':') {
                // other parameter and intermediate bytes (sub-parameters) are skipped
            } else if ((c >= 0x40 && c <= 0x7E) || c == '$') {
                used = i + 1;
                if (auto key = CsiKey(params.data(), count, c))
                    out.push_back(*key);
                return Parse::Done;
            } else {
                return escAlone(); // not a sequence after all
            }
        }
        if (length_ == pending_.size())
            return Parse::Invalid;
        return final ? escAlone() : Parse::Incomplete;
    }

    if (second == 'O') {
        std::size_t i = 2;
        unsigned modifier = 0;
        // Digits before the final byte are a modifier parameter as in CSI sequences: ESC O 5 A
        // gives 5 - 1 = 4, Ctrl-Up.
        while (i < length_ && pending_[i] >= '0' && pending_[i] <= '9')
            modifier = modifier * 10 + unsigned(pending_[i++] - '0');
        if (i >= length_) {
            if (!final)
                return Parse::Incomplete;
            // Alt-O starts like an SS3 sequence, so it can only be told apart once nothing
            // follows; it gives 0x1800.
            if (length_ == 2) { // ESC O and nothing more: Alt-O
                out.push_back(KeyEvent::Of(AltKey('O')));
                used = 2;
                return Parse::Done;
            }
            return escAlone();
        }
        used = i + 1;
        if (auto key = Ss3Key(modifier > 0 ? modifier - 1 : 0, pending_[i]))
            out.push_back(*key);
        return Parse::Done;
    }

    // Esc and a key in one go is Alt with that key: ESC x gives 0x2D00. '[' and 'O' were handled
    // above because they open longer sequences.
    if (const uint16_t alt = AltKey(second)) {
        out.push_back(KeyEvent::Of(alt));
        used = 2;
        return Parse::Done;
    }
    // No wait is needed here, as the second byte cannot continue a sequence: ESC ESC [ A gives Esc
    // and then Up.
    return escAlone();
}

KeyDecoder::Parse KeyDecoder::DecodeUtf8(std::vector<KeyEvent>& out, std::size_t& used)
{
    const uint8_t lead = pending_[0];
    std::size_t size = 0;
    char32_t cp = 0;
    // Leads C0h, C1h and F5h upwards occur in no valid UTF-8, and 80h to BFh are continuation
    // bytes; all of them end in Invalid.
    if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3;
        cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4;
        cp = lead & 0x07;
    } else {
        return Parse::Invalid;
    }
    for (std::size_t i = 1; i < size; ++i) {
        // Bytes are checked as far as they have come, so a wrong second byte is rejected without
        // waiting for the third.
        if (i >= length_)
            return Parse::Incomplete;
        if ((pending_[i] & 0xC0) != 0x80)
            return Parse::Invalid;
        cp = (cp << 6) | (pending_[i] & 0x3F);
    }
    used = size;
    // C3h A9h gives (3 << 6) | 29h = E9h, code 82h in the code page, sent with scan code 0. A
    // character outside the code page is used up without an event.
    if (const uint8_t code = Cp437FromUnicode(cp))
        out.push_back(KeyEvent::Of(code));
    return Parse::Done;
}

} // namespace orvix
