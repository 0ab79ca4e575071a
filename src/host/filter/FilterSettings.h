#pragma once
// What --ignore and --channels ask the filter in front of the card to leave
// out: kinds of message by name, and the channels whose channel messages
// pass. One table names the kinds; the help, the errors and the filter read
// it.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvix {

struct FilterSettings {
    uint16_t ignored = 0;       // bit i: kFilterKinds[i] is left out
    uint16_t channels = 0xFFFF; // bit n: channel messages of channel n + 1 pass

    // Any message is left out at all.
    bool Any() const { return ignored != 0 || channels != 0xFFFF; }
    // Whether a message of this status byte (80h-FFh; F7h: an end of
    // exclusive of no system exclusive) passes.
    bool Passes(uint8_t status) const;
};

// A kind --ignore names, with the status bytes it covers.
struct FilterKind {
    std::string_view name;
    bool (*covers)(uint8_t status);
};
extern const std::array<FilterKind, 10> kFilterKinds;

// "notes|aftertouch|...": the names, in the table's order.
std::string FilterKindNames();

// "notes,clock" into `ignored`; false with a one-line reason in `error`.
bool ParseIgnoredKinds(const std::string& list, uint16_t& ignored, std::string& error);
// "1-4,10" into `channels`; false with a one-line reason in `error`.
bool ParseChannelList(const std::string& list, uint16_t& channels, std::string& error);

} // namespace orvix
