#pragma once
// The names in a MIDI message, as users read them: one whole message in
// (its status byte first), the text out, beside the bytes.
//   note-on 1 C4 (60) 100          a note by name and number
//   control 1 sustain (64) 127 on  a controller by its standard name
//   program 1 6 (5)                the program as instruments show it, 1-128
//   pitch-bend 1 -8192             signed, 0 the centre
//   song-pos 100 sixteenths 7.2.1  and as bar.beat.sixteenth in 4/4
//   mtc 7 hours-high 2 01:02:03:04 25 fps   once all eight quarter frames came
//   sysex 9 Yamaha                 the length, the manufacturer
//   sysex 6 universal non-real-time device all: identity request
// Some messages complete a second line, which has no bytes of its own: the
// data entry (6, 38) or increment and decrement (96, 97) of a registered
// or non-registered parameter that 101/100 or 99/98 selected,
//   rpn 1 0 (0/0) pitch-bend sensitivity: 2 semitones 0 cents, value 256
// and the null selection (127/127).
//
// What it keeps between messages is small and fixed: the parameter
// selected on each channel and the quarter frames of the time code.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace orvix {

// The octave name of middle C, note 60.
enum class MiddleC : uint8_t { C3, C4, C5 };

// "note-on", "sysex", "stray", ...: the kind of a message, the first word
// of its text.
const char* MessageKindName(std::span<const uint8_t> message);

class MessageNames {
public:
    explicit MessageNames(MiddleC middleC = MiddleC::C4) : middleC_(middleC) {}

    // Appends the message's text to `text`, and to `second` the text of the
    // line it completes (left as it is when none). `cut`: the message is not
    // whole (a status byte or the end of the stream cut it short).
    void Decode(std::span<const uint8_t> message, bool cut, std::string& text, std::string& second);

    // "C4", "F#-1": the name of a note 0-127.
    void AppendNote(std::string& out, uint8_t note) const;

private:
    void Control(uint8_t channel, uint8_t number, uint8_t value, std::string& text, std::string& second);
    void Parameter(uint8_t channel, uint8_t number, std::string& second);
    void TimeCode(uint8_t data, std::string& text);

    struct ChannelParameter {
        uint8_t rpnMsb = 127, rpnLsb = 127, nrpnMsb = 127, nrpnLsb = 127;
        bool nrpn = false; // which selection the data entry goes to: the last made
        uint16_t value = 0;
    };
    MiddleC middleC_;
    std::array<ChannelParameter, 16> channels_{};
    // The time code's quarter frames: the last eight pieces, the last
    // piece number and how many came in a row in one direction.
    std::array<uint8_t, 8> pieces_{};
    int lastPiece_ = -1;
    int direction_ = 0;
    int run_ = 0;
};

} // namespace orvix
