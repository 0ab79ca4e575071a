// The inlet's framing into messages: every byte told once, in order, in
// the push it came in, with what the one framer says of its message.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/framing/FramedPushes.h"

namespace orvix {
namespace {

using Bytes = std::vector<uint8_t>;

// A push's messages, one word each: "^" the message begins, "x" it cut the
// one before short, "r90" under running status 90h, then its bytes, and
// "$" when it is whole; pushes apart by " | ".
std::string Parts(const std::vector<Bytes>& pushes)
{
    FramedPushes framed;
    std::string out;
    for (const Bytes& push : pushes) {
        if (&push != &pushes.front())
            out += " |";
        for (const FramedMessage& m : framed.Of(push)) {
            char status[8];
            std::snprintf(status, sizeof status, "r%02X", m.status);
            out += ' ';
            out += std::string(m.cutsShort ? "x" : "") + (m.starts ? "^" : "") + (m.running ? status : "") + "[";
            for (uint32_t i = 0; i < m.length; ++i) {
                char hex[4];
                std::snprintf(hex, sizeof hex, i ? " %02X" : "%02X", push[m.offset + i]);
                out += hex;
            }
            out += m.whole ? "]$" : "]";
        }
    }
    return out;
}

TEST(MessageFramer, EachPushIsToldAsTheMessagesItCarries)
{
    struct Case {
        const char* what;
        std::vector<Bytes> pushes;
        const char* parts;
    };
    const Case cases[] = {
        {"running status", {{0x90, 0x3C, 0x64, 0x3E, 0x64}}, " ^[90 3C 64]$ ^r90[3E 64]$"},
        {"a real-time byte splits the message it interrupts",
         {{0x90, 0x3C, 0xF8, 0x64}},
         " ^[90 3C] ^[F8]$ [64]$"},
        {"a message over pushes goes on where it stopped",
         {{0xB0, 0x07}, {0x64, 0xC0}, {0x05}},
         " ^[B0 07] | [64]$ ^[C0] | [05]$"},
        {"a sysex cut short by a status byte, and by a stray F7",
         {{0xF0, 0x01, 0x02, 0x90, 0x3C, 0xF7}},
         " ^[F0 01 02] x^[90 3C] x^[F7]$"},
        {"a sysex over pushes with a clock inside",
         {{0xF0, 0x01, 0xF8, 0x02}, {0x03, 0xF7}},
         " ^[F0 01] ^[F8]$ [02] | [03 F7]$"},
        {"strays: data before any status, after F4, and an F7 alone",
         {{0x3C, 0xF4, 0x01, 0xF6, 0xF7}},
         " ^[3C]$ ^[F4]$ ^[01]$ ^[F6]$ ^[F7]$"},
        {"an empty push tells nothing", {{}, {0xF8}}, " | ^[F8]$"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Parts(c.pushes), c.parts) << c.what;
}

} // namespace
} // namespace orvix
