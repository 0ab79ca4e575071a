// The names of messages: whole messages in, in hex, the text out, with the
// line a message completes after a " | ".

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "host/trace/Controllers.h"
#include "host/trace/Manufacturers.h"
#include "host/trace/MessageNames.h"

namespace orvix {
namespace {

// Feeds lists of hex messages to the decoder and compares the joined text with what is expected,
// one line a message. Tables of cases go through Check to Texts, which turns the hex into bytes,
// decodes them in order and appends the second text where there is one. The order within a list
// matters, because parameter selections and time code pieces build up over several messages. The
// last test leaves decoding aside and checks the lookup tables themselves.
std::vector<uint8_t> FromHex(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    std::string digits;
    // Spaces are dropped before pairing, so "903C64" and "90 3C 64" give the same three bytes.
    for (const char c : hex)
        if (c != ' ')
            digits += c;
    // The bound i + 1 keeps substr on whole pairs; a single digit left at the end is ignored.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(uint8_t(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

// Each message's text, one a line; a cut message ends in "~".
std::string Texts(const std::vector<std::string>& messages, MiddleC middleC = MiddleC::C4)
{
    // One decoder serves the whole list, so a controller selection in one message still holds for
    // the next. A new one for each call keeps the cases from affecting one another.
    MessageNames names(middleC);
    std::string out;
    // Taken by copy, because the "~" is removed from it below. Left in, the mark would count as a
    // hex digit in FromHex.
    for (std::string message : messages) {
        const bool cut = !message.empty() && message.back() == '~';
        if (cut)
            message.pop_back();
        // Both strings start empty for each message, so a second text cannot be carried over to a
        // message that completes nothing.
        std::string text, second;
        names.Decode(FromHex(message), cut, text, second);
        out += text;
        if (!second.empty())
            out += " | " + second;
        out += '\n';
    }
    return out;
}

struct Case {
    const char* what;
    std::vector<std::string> messages;
    // The whole output including the newline after the last message, so a missing or extra line
    // fails as surely as a wrong word.
    const char* texts;
};

void Check(const std::vector<Case>& cases)
{
    // EXPECT lets the remaining cases run after a failure, and the case's description tells which
    // one it was.
    for (const Case& c : cases)
        EXPECT_EQ(Texts(c.messages), c.texts) << c.what;
}

// Channels print as the low four bits of the status plus one, so 9F is channel 16. A note-on with
// velocity 0 keeps its name and is not turned into a note-off. Switch controllers add "on" from 64
// and "off" up to 63, which is why sustain is tried with both values.
TEST(MessageNames, ChannelMessages)
{
    // Pitch bend comes low seven bits first and is shown relative to the centre 8192: 00 40 is 64
    // * 128 - 8192 = 0, and 7F 7F is 16383 - 8192 = 8191.
    Check({
        {"notes by name and number, middle C C4",
         {"903C64", "80 3C 40", "9F 00 7F", "90 7F 01", "A1 3D 10", "90 3A 00"},
         "note-on 1 C4 (60) 100\nnote-off 1 C4 (60) 64\nnote-on 16 C-1 (0) 127\nnote-on 1 G9 (127) 1\n"
         "poly-pressure 2 C#4 (61) 16\nnote-on 1 A#3 (58) 0\n"},
        {"program 1-128 and the number sent", {"C0 00", "C3 7F"}, "program 1 1 (0)\nprogram 4 128 (127)\n"},
        {"pitch bend signed, channel pressure",
         {"E0 00 00", "E0 00 40", "E1 7F 7F", "D4 40"},
         "pitch-bend 1 -8192\npitch-bend 1 0\npitch-bend 2 8191\nchannel-pressure 5 64\n"},
        {"controllers by their standard names, switches on and off",
         {"B0 00 01", "B0 20 02", "B0 01 40", "B0 07 7F", "B0 0A 40", "B0 0B 64", "B0 40 7F", "B0 40 3F", "B0 42 40",
          "B0 43 00", "B0 03 05", "B0 5B 28"},
         "control 1 bank select (0) 1\ncontrol 1 bank select LSB (32) 2\ncontrol 1 modulation (1) 64\n"
         "control 1 volume (7) 127\ncontrol 1 pan (10) 64\ncontrol 1 expression (11) 100\n"
         "control 1 sustain (64) 127 on\ncontrol 1 sustain (64) 63 off\ncontrol 1 sostenuto (66) 64 on\n"
         "control 1 soft (67) 0 off\ncontrol 1 undefined (3) 5\ncontrol 1 reverb (91) 40\n"},
        {"channel mode messages",
         {"B0 78 00", "B0 79 00", "B0 7A 00", "B0 7A 7F", "B0 7B 00", "B0 7C 00", "B0 7D 00", "B0 7E 01", "B0 7F 00"},
         "control 1 all sound off (120) 0\ncontrol 1 reset all controllers (121) 0\n"
         "control 1 local control (122) 0 off\ncontrol 1 local control (122) 127 on\n"
         "control 1 all notes off (123) 0\ncontrol 1 omni off (124) 0\ncontrol 1 omni on (125) 0\n"
         "control 1 mono on (126) 1\ncontrol 1 poly on (127) 0\n"},
        {"cut short", {"90 3C~", "C0~"}, "note-on 1 cut short\nprogram 1 cut short\n"},
        {"a byte of no message", {"3C"}, "stray\n"},
    });
    // The setting moves the octave number and leaves the note number alone. With C3, note 60 is in
    // octave 60 / 12 - 2 = 3 and note 0 in octave -2.
    EXPECT_EQ(Texts({"90 3C 64", "90 00 01"}, MiddleC::C3), "note-on 1 C3 (60) 100\nnote-on 1 C-2 (0) 1\n");
    // With C5 nothing is subtracted: 127 / 12 is 10 with 7 left over, which is G10.
    EXPECT_EQ(Texts({"90 3C 64", "90 7F 01"}, MiddleC::C5), "note-on 1 C5 (60) 100\nnote-on 1 G10 (127) 1\n");
}

// A selection stays in force until it is replaced, and its halves are kept apart: on channel 3
// later cases send just a new LSB and the MSB 0 still applies. Selecting 127/127 clears it, after
// which data entry yields its raw line alone. Each channel has its own selection, so channel 2
// choosing 300 leaves channel 1 on pitch-bend sensitivity.
TEST(MessageNames, RegisteredAndNonRegisteredParameters)
{
    // Numbers and values are both MSB * 128 + LSB: NRPN 9/82 is 1152 + 82 = 1234, and data entry 2
    // then 44 gives 256, then 300. The line already appears at the MSB, with the LSB taken as 0,
    // and again when the LSB comes. Fine tuning 12288 lies 4096 above the centre, half of 8192,
    // hence +50 cents; coarse tuning is 62 - 64 = -2 semitones.
    Check({
        {"pitch-bend sensitivity: one line from data entry, the raw lines still there",
         {"B0 65 00", "B0 64 00", "B0 06 02", "B0 26 32"},
         "control 1 RPN MSB (101) 0\ncontrol 1 RPN LSB (100) 0\n"
         "control 1 data entry (6) 2 | rpn 1 0 (0/0) pitch-bend sensitivity: 2 semitones 0 cents, value 256\n"
         "control 1 data entry LSB (38) 50 | rpn 1 0 (0/0) pitch-bend sensitivity: 2 semitones 50 cents, value "
         "306\n"},
        {"fine and coarse tuning, tuning program and bank, modulation depth range",
         {"B2 65 00", "B2 64 01", "B2 06 60", "B2 26 00", "B2 64 02", "B2 06 3E", "B2 64 03", "B2 06 05", "B2 64 04",
          "B2 06 01", "B2 64 05", "B2 06 00", "B2 26 40"},
         "control 3 RPN MSB (101) 0\ncontrol 3 RPN LSB (100) 1\n"
         "control 3 data entry (6) 96 | rpn 3 1 (0/1) fine tuning: +50.00 cents, value 12288\n"
         "control 3 data entry LSB (38) 0 | rpn 3 1 (0/1) fine tuning: +50.00 cents, value 12288\n"
         "control 3 RPN LSB (100) 2\n"
         "control 3 data entry (6) 62 | rpn 3 2 (0/2) coarse tuning: -2 semitones, value 7936\n"
         "control 3 RPN LSB (100) 3\n"
         "control 3 data entry (6) 5 | rpn 3 3 (0/3) tuning program: 5, value 640\n"
         "control 3 RPN LSB (100) 4\n"
         "control 3 data entry (6) 1 | rpn 3 4 (0/4) tuning bank: 1, value 128\n"
         "control 3 RPN LSB (100) 5\n"
         "control 3 data entry (6) 0 | rpn 3 5 (0/5) modulation depth range: 0 semitones 0.00 cents, value 0\n"
         "control 3 data entry LSB (38) 64 | rpn 3 5 (0/5) modulation depth range: 0 semitones 50.00 cents, value "
         "64\n"},
        {"MPE configuration on the lower and upper zone's manager channels",
         {"B0 65 00", "B0 64 06", "B0 06 0F", "BF 65 00", "BF 64 06", "BF 06 00"},
         "control 1 RPN MSB (101) 0\ncontrol 1 RPN LSB (100) 6\n"
         "control 1 data entry (6) 15 | rpn 1 6 (0/6) MPE configuration: lower zone, 15 member channels, value "
         "1920\n"
         "control 16 RPN MSB (101) 0\ncontrol 16 RPN LSB (100) 6\n"
         "control 16 data entry (6) 0 | rpn 16 6 (0/6) MPE configuration: upper zone off, value 0\n"},
        {"NRPN with increment and decrement, under running status as it comes",
         {"B0 63 09", "B0 62 52", "B0 06 02", "B0 26 2C", "B0 60 00", "B0 61 00", "B0 61 00"},
         "control 1 NRPN MSB (99) 9\ncontrol 1 NRPN LSB (98) 82\n"
         "control 1 data entry (6) 2 | nrpn 1 1234 (9/82), value 256\n"
         "control 1 data entry LSB (38) 44 | nrpn 1 1234 (9/82), value 300\n"
         "control 1 data increment (96) 0 | nrpn 1 1234 (9/82), value 301 (increment)\n"
         "control 1 data decrement (97) 0 | nrpn 1 1234 (9/82), value 300 (decrement)\n"
         "control 1 data decrement (97) 0 | nrpn 1 1234 (9/82), value 299 (decrement)\n"},
        {"null: decoded as such; a data entry then, or before any selection, gives no line",
         {"B0 06 05", "B0 65 00", "B0 64 00", "B0 65 7F", "B0 64 7F", "B0 06 05", "B0 63 7F", "B0 62 7F"},
         "control 1 data entry (6) 5\ncontrol 1 RPN MSB (101) 0\ncontrol 1 RPN LSB (100) 0\n"
         "control 1 RPN MSB (101) 127\ncontrol 1 RPN LSB (100) 127 | rpn 1 null: no parameter selected\n"
         "control 1 data entry (6) 5\n"
         "control 1 NRPN MSB (99) 127\ncontrol 1 NRPN LSB (98) 127 | nrpn 1 null: no parameter selected\n"},
        {"the channels' selections are their own; an unknown RPN by number",
         {"B0 65 00", "B0 64 00", "B1 65 02", "B1 64 2C", "B1 06 40", "B0 06 0C"},
         "control 1 RPN MSB (101) 0\ncontrol 1 RPN LSB (100) 0\ncontrol 2 RPN MSB (101) 2\n"
         "control 2 RPN LSB (100) 44\ncontrol 2 data entry (6) 64 | rpn 2 300 (2/44), value 8192\n"
         "control 1 data entry (6) 12 | rpn 1 0 (0/0) pitch-bend sensitivity: 12 semitones 0 cents, value 1536\n"},
    });
}

// A quarter frame holds the piece number in its high four bits and a value in the low four. A time
// appears once eight pieces have come in unbroken order, up to 7 or down to 0. The third case
// starts in the middle at piece 2, then skips piece 3, and gets no time from either run. Its piece
// 7 ends the forward run and also begins the backward one.
TEST(MessageNames, SystemCommonAndTimeCode)
{
    // Song position 100 is 6 bars of 16 with 4 left, so bar 7, beat 2, sixteenth 1. In hours-high
    // the lowest bit belongs to the hour and the two above it give the rate: 2 means 25 fps, 6
    // means 30 fps. Unused high bits are masked off: seconds-high 11 counts as 3, and 3 * 16 + 0
    // gives the 48 in the last time.
    Check({
        {"song position as sixteenths and bar.beat.sixteenth",
         {"F2 00 00", "F2 64 00", "F2 7F 7F", "F3 05", "F6", "F8", "FA", "FE", "F4", "F2 01~"},
         "song-pos 0 sixteenths 1.1.1\nsong-pos 100 sixteenths 7.2.1\nsong-pos 16383 sixteenths 1024.4.4\n"
         "song-select 5\ntune-request\nclock\nstart\nsensing\nundefined\nsong-pos cut short\n"},
        {"quarter frames put together once all eight came",
         {"F1 04", "F1 10", "F1 23", "F1 30", "F1 42", "F1 50", "F1 61", "F1 72", "F1 06", "F1 10", "F1 23", "F1 30",
          "F1 42", "F1 50", "F1 61", "F1 72"},
         "mtc 0 frames-low 4\nmtc 1 frames-high 0\nmtc 2 seconds-low 3\nmtc 3 seconds-high 0\n"
         "mtc 4 minutes-low 2\nmtc 5 minutes-high 0\nmtc 6 hours-low 1\nmtc 7 hours-high 2 01:02:03:04 25 fps\n"
         "mtc 0 frames-low 6\nmtc 1 frames-high 0\nmtc 2 seconds-low 3\nmtc 3 seconds-high 0\n"
         "mtc 4 minutes-low 2\nmtc 5 minutes-high 0\nmtc 6 hours-low 1\nmtc 7 hours-high 2 01:02:03:06 25 fps\n"},
        {"not before all eight, nor across a gap; backwards they end at piece 0",
         {"F1 23", "F1 30", "F1 42", "F1 50", "F1 61", "F1 77", "F1 00", "F1 10", "F1 20", "F1 40",
          "F1 50", "F1 60", "F1 70", "F1 0A", "F1 11", "F1 2B", "F1 30", "F1 40", "F1 50", "F1 6B",
          "F1 76", "F1 6B", "F1 50", "F1 40", "F1 3B", "F1 20", "F1 11", "F1 0D"},
         "mtc 2 seconds-low 3\nmtc 3 seconds-high 0\nmtc 4 minutes-low 2\nmtc 5 minutes-high 0\n"
         "mtc 6 hours-low 1\nmtc 7 hours-high 7\nmtc 0 frames-low 0\nmtc 1 frames-high 0\n"
         "mtc 2 seconds-low 0\nmtc 4 minutes-low 0\nmtc 5 minutes-high 0\nmtc 6 hours-low 0\n"
         "mtc 7 hours-high 0\nmtc 0 frames-low 10\nmtc 1 frames-high 1\n"
         "mtc 2 seconds-low 11\nmtc 3 seconds-high 0\nmtc 4 minutes-low 0\nmtc 5 minutes-high 0\n"
         "mtc 6 hours-low 11\nmtc 7 hours-high 6 11:00:11:26 30 fps\nmtc 6 hours-low 11\nmtc 5 minutes-high 0\n"
         "mtc 4 minutes-low 0\nmtc 3 seconds-high 11\nmtc 2 seconds-low 0\nmtc 1 frames-high 1\n"
         "mtc 0 frames-low 13 11:00:48:29 30 fps\n"},
    });
}

// The size counts F0 and, when it came, F7. A first ID byte of 00 announces two more, so the
// fields of an identity reply start two bytes later for such a maker. An unknown ID is printed in
// hex, and a message that ends before its ID is whole gets the size alone. Device 7F reads as
// "all".
TEST(MessageNames, SystemExclusive)
{
    // Volume and balance come low seven bits first: 00 40 is 8192, which is balance +0. The hour
    // byte of a time also carries the rate above its low five bits: 61 is hour 1 at 30 fps, and 21
    // in the locate is hour 1 as well.
    Check({
        {"manufacturers of one and of three bytes, known or not",
         {"F0 43 10 4C 00 00 7E 00 F7", "F0 41 10 42 12 F7", "F0 00 20 29 02 F7", "F0 00 00 0E 01 F7",
          "F0 00 21 1D 01 F7", "F0 45 01 F7", "F0 00 7F 7E 01 F7", "F0 7D 01 F7", "F0 F7", "F0 00 F7", "F0 43 10~"},
         "sysex 9 Yamaha\nsysex 6 Roland\nsysex 6 Focusrite/Novation\nsysex 6 Alesis\nsysex 6 Ableton\n"
         "sysex 4 manufacturer 45\nsysex 6 manufacturer 00 7F 7E\nsysex 4 non-commercial\nsysex 2\nsysex 3\n"
         "sysex 3 Yamaha cut short\n"},
        {"identity request and reply",
         {"F0 7E 7F 06 01 F7", "F0 7E 10 06 02 43 00 41 19 03 00 01 00 00 F7",
          "F0 7E 00 06 02 00 20 29 33 01 00 00 01 02 03 04 F7", "F0 7E 00 06 02 41 01 F7"},
         "sysex 6 universal non-real-time device all: identity request\n"
         "sysex 15 universal non-real-time device 16: identity reply Yamaha, family 00 41, model 19 03, version "
         "00 01 00 00\n"
         "sysex 17 universal non-real-time device 0: identity reply Focusrite/Novation, family 33 01, model 00 "
         "00, version 01 02 03 04\n"
         "sysex 8 universal non-real-time device 0: identity reply (too short)\n"},
        {"GM on and off, master volume and balance",
         {"F0 7E 7F 09 01 F7", "F0 7E 7F 09 02 F7", "F0 7E 7F 09 03 F7", "F0 7F 7F 04 01 7F 7F F7",
          "F0 7F 7F 04 02 00 40 F7", "F0 7F 7F 04 02 00 00 F7", "F0 7F 7F 04 04 00 3E F7"},
         "sysex 6 universal non-real-time device all: GM on\nsysex 6 universal non-real-time device all: GM off\n"
         "sysex 6 universal non-real-time device all: GM2 on\n"
         "sysex 8 universal real-time device all: master volume 16383\n"
         "sysex 8 universal real-time device all: master balance +0\n"
         "sysex 8 universal real-time device all: master balance -8192\n"
         "sysex 8 universal real-time device all: master coarse tuning -2 semitones\n"},
        {"MMC commands, a locate with its time",
         {"F0 7F 7F 06 02 F7", "F0 7F 7F 06 01 F7", "F0 7F 01 06 06 F7", "F0 7F 7F 06 44 06 01 21 02 03 04 00 F7",
          "F0 7F 7F 06 60 F7", "F0 7F 7F 06 F7"},
         "sysex 6 universal real-time device all: MMC play\nsysex 6 universal real-time device all: MMC stop\n"
         "sysex 6 universal real-time device 1: MMC record strobe\n"
         "sysex 13 universal real-time device all: MMC locate 01:02:03:04\n"
         "sysex 6 universal real-time device all: MMC command 60\n"
         "sysex 5 universal real-time device all: MMC\n"},
        {"a full-frame time code; other universal messages by their sub-ID",
         {"F0 7F 7F 01 01 61 02 03 04 F7", "F0 7E 00 7F 01 F7", "F0 7E 00 55 F7", "F0 7E 7F F7", "F0 7F 7F 06~"},
         "sysex 10 universal real-time device all: MTC full frame 01:02:03:04 30 fps\n"
         "sysex 6 universal non-real-time device 0: ACK\nsysex 5 universal non-real-time device 0: sub-ID 55\n"
         "sysex 4 universal non-real-time\nsysex 4 universal real-time cut short\n"},
    });
}

TEST(MessageNames, TablesAreWhole)
{
    // Sorted, each ID once, for the search.
    const auto table = Manufacturers();
    // This comparison accepts equal neighbours, so a repeated key needs the check that follows.
    EXPECT_TRUE(std::is_sorted(table.begin(), table.end(),
                               [](const Manufacturer& a, const Manufacturer& b) { return a.key < b.key; }));
    // Looking at neighbours is enough to find any repeated key, because equal keys stand side by
    // side in a sorted table.
    EXPECT_EQ(std::adjacent_find(table.begin(), table.end(),
                                 [](const Manufacturer& a, const Manufacturer& b) { return a.key == b.key; }),
              table.end());
    // The pointer is tested before it is read, so a missing name fails the check instead of
    // crashing the test.
    for (const Manufacturer& m : table)
        EXPECT_TRUE(m.name && *m.name) << m.key;
    // Covers the full range of a seven-bit controller number; one without a standard use still
    // needs a text, as controller 3 has with "undefined".
    for (int number = 0; number < 128; ++number)
        EXPECT_TRUE(*ControllerOf(uint8_t(number)).name) << number;
}

} // namespace
} // namespace orvix
