/*
 * Turns the text of one --send into bytes. A known name gives its bytes from a table; other text
 * is read as hex and then run through a MidiFramer, which finds messages that are cut short, stray
 * or unfinished. Each step that fails writes its own reason and stops the rest.
 */
#include "host/send/SendBytes.h"

#include <array>
#include <string_view>

#include "host/Visible.h"
#include "host/framing/MidiFramer.h"
#include "util/Hex.h"

namespace orvix {

namespace {

struct SendName {
    std::string_view name;
    std::vector<uint8_t> (*bytes)();
};

std::vector<uint8_t> AllNotesOff()
{
    std::vector<uint8_t> bytes;
    // Three bytes for each of 16 channels, 48 in all; channel 15 gives BF 7B 00.
    for (uint8_t channel = 0; channel < 16; ++channel)
        bytes.insert(bytes.end(), {uint8_t(0xB0 | channel), 0x7B, 0x00});
    return bytes;
}

// Plain function pointers let the table be constexpr, while each vector is built when its name is
// asked for.
constexpr std::array<SendName, 3> kSendNames{{
    {"identity", [] { return std::vector<uint8_t>{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}; }},
    {"gm-on", [] { return std::vector<uint8_t>{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}; }},
    {"all-notes-off", AllNotesOff},
}};

std::string HexOf(uint8_t byte) { return std::string(HexStr(byte, 1).view()); }

// Runs of digits between separators, each an even number of digits.
bool ParseHex(const std::string& text, std::vector<uint8_t>& bytes, std::string& error)
{
    bytes.clear();
    const HexBytesFault fault = ReadHexBytes(text, [&bytes](uint8_t byte) { bytes.push_back(byte); });
    if (fault.kind == HexBytesFault::Kind::NotDigit) {
        error = "'" + Visible(text) + "': '" + Visible(text.substr(fault.at, 1)) + "' is not a hex digit (give " +
                SendNames() + ", or bytes in hex such as F0 7E 7F 06 01 F7)";
        return false;
    }
    if (fault) {
        const std::string run = text.substr(fault.runBegin, fault.runEnd - fault.runBegin);
        // The example pads the run's last digit: for F07 it suggests 07.
        error = "'" + Visible(text) + "': '" + run +
                "' is an odd number of hex digits: give two for each byte (such as 0" + run.substr(run.size() - 1) +
                ")";
        return false;
    }
    // Text without a single digit has no fault to report, yet would send nothing.
    if (bytes.empty()) {
        error = "give " + SendNames() + ", or bytes in hex such as F0 7E 7F 06 01 F7";
        return false;
    }
    return true;
}

// Whole messages only: a device must not be left inside one.
bool WholeMessages(const std::string& text, const std::vector<uint8_t>& bytes, std::string& error)
{
    MidiFramer framer;
    uint8_t open = 0; // the status of the message under way
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const MidiFramed framed = framer.Feed(bytes[i]);
        // Positions count from one for the user: in 90 3C 80 the third byte is named as byte 3
        // (80), cutting the 90h message short.
        const std::string at = "byte " + std::to_string(i + 1) + " (" + HexOf(bytes[i]) + ")";
        if (framed.cutsShort) {
            error = "'" + Visible(text) + "': " + at + " cuts the " + HexOf(open) + "h message before it short";
            return false;
        }
        if (framed.role == MidiRole::Stray) {
            error = "'" + Visible(text) + "': " + at +
                    (bytes[i] == 0xF7 ? " ends no system exclusive" : " is a data byte with no status byte before it");
            return false;
        }
        // A real-time byte may stand inside another message, so it must not replace the status
        // kept for the errors: after F0 7E F8 the open message is still F0.
        if (framed.starts && framed.role != MidiRole::RealTime)
            open = framed.status;
    }
    // The loop sees only bytes that are wrong where they stand; a message that simply stops, such
    // as 90 3C, shows up here.
    if (framer.inMessage()) {
        error = "'" + Visible(text) + "': the last message is not whole (" +
                (open == 0xF0 ? std::string("a system exclusive ends with F7")
                              : HexOf(open) + "h takes " + std::to_string(MidiStatusInfo(open).dataBytes) +
                                    " data bytes") +
                ")";
        return false;
    }
    return true;
}

} // namespace

std::string SendNames()
{
    std::string names;
    // The first name is tested for before the last, so a table of one name would get no separator.
    for (std::size_t i = 0; i < kSendNames.size(); ++i)
        names += (i == 0 ? "" : i + 1 == kSendNames.size() ? " or " : ", ") + std::string(kSendNames[i].name);
    return names;
}

bool ParseSendBytes(const std::string& text, std::vector<uint8_t>& bytes, std::string& error)
{
    // The match is exact, case included. Named bytes skip the check for whole messages, so each
    // table entry must be whole by itself.
    for (const SendName& name : kSendNames)
        if (text == name.name) {
            bytes = name.bytes();
            return true;
        }
    return ParseHex(text, bytes, error) && WholeMessages(text, bytes, error);
}

} // namespace orvix
