/*
 * Decides by status byte whether a MIDI message passes the filter, and parses the two option lists
 * that set it up. Both settings are bit masks: bit i of the ignored kinds stands for entry i of
 * kFilterKinds, and bit n-1 of the channels for channel n. Each parser builds its mask in a local
 * and stores it only when the whole list is good, so a bad list leaves the old setting alone.
 */
#include "host/filter/FilterSettings.h"

#include <algorithm>

#include "host/Visible.h"

namespace orvix {

namespace {

bool Channel(uint8_t status, uint8_t high)
{
    return status < 0xF0 && (status >> 4) == high;
}

// The pieces of a comma-separated list, empty ones included; `each` says
// whether a piece is good.
template <class Each>
bool EachPiece(const std::string& list, Each each)
{
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        // The list "1,,3" gives "1", "" and "3", and an empty list gives one empty piece, so both
        // parsers refuse stray commas.
        if (!each(list.substr(start, comma == std::string::npos ? comma : comma - start)))
            return false;
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

// A channel number, 1 to 16, in plain decimal digits; 0 when it is none.
unsigned ChannelNumber(const std::string& text)
{
    // Leading zeros are allowed, as many as given: 01 and 001 are channel 1.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return 0;
    // "001" becomes "1", and "000" becomes empty and so 0. The length test below keeps stoul from
    // overflowing on a long number.
    const std::string digits = text.substr(std::min(text.find_first_not_of('0'), text.size()));
    if (digits.size() > 2)
        return 0;
    const unsigned n = digits.empty() ? 0 : unsigned(std::stoul(digits));
    return n >= 1 && n <= 16 ? n : 0;
}

} // namespace

// The position of an entry is its bit in the `ignored` mask, which has room for 16. Kinds may
// overlap: F8 is both clock and realtime, while F9 is realtime alone.
const std::array<FilterKind, 10> kFilterKinds{{
    {"notes", [](uint8_t s) { return Channel(s, 0x8) || Channel(s, 0x9); }},
    {"aftertouch", [](uint8_t s) { return Channel(s, 0xA) || Channel(s, 0xD); }},
    {"controllers", [](uint8_t s) { return Channel(s, 0xB); }},
    {"programs", [](uint8_t s) { return Channel(s, 0xC); }},
    {"bend", [](uint8_t s) { return Channel(s, 0xE); }},
    {"sysex", [](uint8_t s) { return s == 0xF0 || s == 0xF7; }},
    {"common", [](uint8_t s) { return s >= 0xF1 && s <= 0xF6; }},
    {"clock", [](uint8_t s) { return s == 0xF8 || (s >= 0xFA && s <= 0xFC); }},
    {"sensing", [](uint8_t s) { return s == 0xFE; }},
    {"realtime", [](uint8_t s) { return s >= 0xF8; }},
}};

bool FilterSettings::Passes(uint8_t status) const
{
    // Status 93 tests bit 3, channel 4. Statuses from F0 up carry no channel and skip this test.
    if (status < 0xF0 && !(channels & (1u << (status & 0x0F))))
        return false;
    // One ignored kind that covers the status is enough to stop it, even if another that covers it
    // is not ignored.
    for (std::size_t i = 0; i < kFilterKinds.size(); ++i)
        if ((ignored & (1u << i)) && kFilterKinds[i].covers(status))
            return false;
    return true;
}

std::string FilterKindNames()
{
    std::string names;
    for (const FilterKind& kind : kFilterKinds)
        names.append(names.empty() ? "" : "|").append(kind.name);
    return names;
}

bool ParseIgnoredKinds(const std::string& list, uint16_t& ignored, std::string& error)
{
    uint16_t mask = 0;
    const bool good = EachPiece(list, [&](const std::string& name) {
        for (std::size_t i = 0; i < kFilterKinds.size(); ++i)
            if (kFilterKinds[i].name == name) {
                // "notes,bend" sets bits 0 and 4, giving 0x11; a repeated name changes nothing.
                mask = uint16_t(mask | (1u << i));
                return true;
            }
        error = "takes kinds of message, comma-separated, from " + FilterKindNames() + ", not '" + Visible(name) +
                "'";
        return false;
    });
    if (good)
        ignored = mask;
    return good;
}

bool ParseChannelList(const std::string& list, uint16_t& channels, std::string& error)
{
    uint16_t mask = 0;
    const bool good = EachPiece(list, [&](const std::string& piece) {
        const std::size_t dash = piece.find('-');
        const unsigned first = ChannelNumber(piece.substr(0, dash));
        const unsigned last = dash == std::string::npos ? first : ChannelNumber(piece.substr(dash + 1));
        // ChannelNumber gives 0 for anything unreadable, so `last < first` catches a bad end as
        // well as a backward range: "5-3", "5-" and "1-2-3" all fail here.
        if (first == 0 || last < first) {
            error = "takes channels 1 to 16 and ranges of them, comma-separated (such as 1-4,10), not '" +
                    Visible(piece) + "'";
            return false;
        }
        // "1-4,10" sets bits 0 to 3 and bit 9, giving 0x20F.
        for (unsigned n = first; n <= last; ++n)
            mask = uint16_t(mask | (1u << (n - 1)));
        return true;
    });
    if (good)
        channels = mask;
    return good;
}

} // namespace orvix
