#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "host/framing/MidiFramer.h"
#include "host/trace/MessageNames.h"

namespace orvix {
namespace {

using Bytes = std::vector<uint8_t>;

std::string Hex(uint8_t byte)
{
    char text[4];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

// A status byte's kind as the trace names it.
const char* KindOf(uint8_t status)
{
    return MessageKindName(std::span<const uint8_t>(&status, 1));
}

// The messages of a stream as the framer frames them, in the order they
// end: "note-on 90 3C 64", "(90) 3E 64" under running status, a "~" after
// one that a status byte cut short or the stream left unfinished, "stray
// XX" for a byte of no message. A real-time byte is a message of its own
// where it stands, before the message it interrupts.
std::vector<std::string> Frame(const Bytes& stream)
{
    std::vector<std::string> messages;
    MidiFramer framer;
    std::string current;   // the message under way
    uint32_t expected = 0; // the index its next data byte must have
    for (uint8_t byte : stream) {
        const MidiFramed f = framer.Feed(byte);
        if (f.cutsShort) {
            messages.push_back(current + " ~");
            current.clear();
        }
        switch (f.role) {
        case MidiRole::RealTime:
            EXPECT_TRUE(f.starts && f.completes);
            messages.push_back(std::string(KindOf(byte)) + " " + Hex(byte));
            continue;
        case MidiRole::Stray: messages.push_back("stray " + Hex(byte)); continue;
        case MidiRole::Status:
            EXPECT_TRUE(f.starts);
            EXPECT_EQ(f.dataBytes, MidiStatusInfo(byte).dataBytes);
            current = std::string(KindOf(byte)) + " " + Hex(byte);
            expected = 0;
            break;
        case MidiRole::Data:
            if (f.starts) {
                current = std::string(KindOf(f.status)) + " (" + Hex(f.status) + ")";
                expected = 0;
            }
            [[fallthrough]];
        case MidiRole::SysexData:
        case MidiRole::SysexEnd:
            EXPECT_EQ(f.index, expected++) << Hex(byte);
            current += " " + Hex(byte);
            break;
        }
        if (f.completes) {
            messages.push_back(current);
            current.clear();
        }
    }
    if (!current.empty())
        messages.push_back(current + " ~");
    return messages;
}

TEST(MidiFramer, StreamsFrameAsAReceiverFramesThem)
{
    struct Case {
        const char* what;
        Bytes stream;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"channel messages and running status",
         {0x90, 0x3C, 0x64, 0x3E, 0x64, 0xC5, 0x01, 0x02, 0xE0, 0x00, 0x40},
         {"note-on 90 3C 64", "note-on (90) 3E 64", "program C5 01", "program (C5) 02",
          "pitch-bend E0 00 40"}},
        {"real time inside a message and a sysex",
         {0xB0, 0x07, 0xF8, 0x64, 0xF0, 0x41, 0xFE, 0x42, 0xF7},
         {"clock F8", "control B0 07 64", "sensing FE", "sysex F0 41 42 F7"}},
        {"a status byte cuts a message short",
         {0x90, 0x3C, 0x80, 0x3C, 0x00, 0x3E, 0xB1},
         {"note-on 90 3C ~", "note-off 80 3C 00", "note-off (80) 3E ~", "control B1 ~"}},
        {"a sysex ended by a status byte, then no running status",
         {0xF0, 0x7E, 0x01, 0x90, 0x3C, 0x64, 0xF0, 0xF7, 0x3C},
         {"sysex F0 7E 01 ~", "note-on 90 3C 64", "sysex F0 F7", "stray 3C"}},
        {"system common messages end running status",
         {0x90, 0x3C, 0x64, 0xF2, 0x10, 0x02, 0x3E, 0xF1, 0x23, 0xF3, 0x05, 0xF6, 0x40},
         {"note-on 90 3C 64", "song-pos F2 10 02", "stray 3E", "mtc F1 23", "song-select F3 05",
          "tune-request F6", "stray 40"}},
        {"undefined status bytes",
         {0x90, 0x3C, 0xF9, 0x64, 0xFD, 0xF4, 0x3C, 0xF5, 0x64},
         {"undefined F9", "note-on 90 3C 64", "undefined FD", "undefined F4", "stray 3C", "undefined F5",
          "stray 64"}},
        {"bytes of no message",
         {0x3C, 0x64, 0xF7, 0xD3, 0x10, 0xF7, 0x20},
         {"stray 3C", "stray 64", "stray F7", "channel-pressure D3 10", "stray F7", "stray 20"}},
        {"an F7 outside a sysex cuts a message short",
         {0xA0, 0x3C, 0xF7, 0x10}, {"poly-pressure A0 3C ~", "stray F7", "stray 10"}},
        {"a message left unfinished", {0xE0, 0x00}, {"pitch-bend E0 00 ~"}},
        {"real time bytes alone", {0xFA, 0xFB, 0xFC, 0xFF}, {"start FA", "continue FB", "stop FC", "reset FF"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Frame(c.stream), c.messages);
    }
}

TEST(MidiFramer, ASysexOfAnyLengthIsOneMessage)
{
    MidiFramer framer;
    EXPECT_TRUE(framer.Feed(0xF0).starts);
    for (uint32_t i = 0; i < 100'000; ++i) {
        const MidiFramed f = framer.Feed(uint8_t(i & 0x7F));
        ASSERT_EQ(f.role, MidiRole::SysexData);
        ASSERT_EQ(f.index, i);
        ASSERT_FALSE(f.starts || f.completes);
    }
    const MidiFramed end = framer.Feed(0xF7);
    EXPECT_EQ(end.role, MidiRole::SysexEnd);
    EXPECT_EQ(end.kind, MidiKind::SystemExclusive);
    EXPECT_EQ(end.index, 100'000u);
    EXPECT_TRUE(end.completes);
    EXPECT_FALSE(framer.inMessage());
}

// After a stream, whether a data byte would run on under a status (the
// rule for putting a status byte back), and whether a byte would be one
// of no message.
TEST(MidiFramer, WhatTheNextByteWouldBe)
{
    struct Case {
        const char* what;
        Bytes stream;
        uint8_t runsOn; // a status that runs on, 0 none
        bool dataStrays, f7Strays;
    };
    const Case cases[] = {
        {"nothing yet", {}, 0, true, true},
        {"a whole note", {0x90, 0x40, 0x7F}, 0x90, false, true},
        {"a note under way", {0x90, 0x40}, 0, false, true},
        {"a clock after a note", {0x90, 0x40, 0x7F, 0xF8}, 0x90, false, true},
        {"a system common message ends it", {0x90, 0x40, 0x7F, 0xF3, 0x01}, 0, true, true},
        {"a sysex under way", {0xF0, 0x01}, 0, false, false},
        {"after a sysex", {0xB0, 0x07, 0x64, 0xF0, 0x01, 0xF7}, 0, true, true},
        {"a stray F7 ends running status", {0xC0, 0x05, 0xF7}, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MidiFramer framer;
        for (uint8_t b : c.stream)
            framer.Feed(b);
        for (unsigned status = 0x80; status < 0xF0; status += 0x10)
            EXPECT_EQ(framer.RunsOn(uint8_t(status)), status == c.runsOn) << std::hex << status;
        EXPECT_EQ(framer.WouldStray(0x40), c.dataStrays);
        EXPECT_EQ(framer.WouldStray(0xF7), c.f7Strays);
        EXPECT_FALSE(framer.WouldStray(0x90));
    }
}

// Counting a stretch at once frames it as feeding it byte by byte does:
// the same count and real-time bytes, and a state from which every next
// byte frames the same. Random streams of every kind of byte, in pieces
// of any length, each piece followed by one byte fed to both framers. The
// second kind of stream is mostly data bytes, in runs longer than the eight
// bytes a count looks at in one step.
TEST(MidiFramer, CountingAStretchFramesAsFeedingIt)
{
    struct Kind {
        uint32_t longestPiece;
        uint32_t statusOneIn; // a byte is a status byte one time in this many
    };
    for (const Kind kind : {Kind{12, 3}, Kind{80, 25}}) {
        uint32_t seed = 12345;
        auto next = [&seed](uint32_t below) {
            seed = seed * 1'103'515'245u + 12'345u;
            return (seed >> 16) % below;
        };
        const uint8_t statuses[] = {0x80, 0x90, 0xA5, 0xB0, 0xC3, 0xD0, 0xE1, 0xF0, 0xF1, 0xF2, 0xF3,
                                    0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFC, 0xFD, 0xFE, 0xFF};
        MidiFramer counted, fed;
        for (int piece = 0; piece < 3000; ++piece) {
            Bytes bytes(next(kind.longestPiece));
            for (uint8_t& b : bytes)
                b = next(kind.statusOneIn) == 0 ? statuses[next(std::size(statuses))] : uint8_t(next(0x80));
            std::vector<std::pair<std::size_t, uint8_t>> realTime, expected;
            const std::size_t starts =
                counted.CountStarts(bytes, [&](std::size_t i, uint8_t b) { realTime.emplace_back(i, b); });
            std::size_t fedStarts = 0;
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                const MidiFramed f = fed.Feed(bytes[i]);
                fedStarts += f.starts ? 1 : 0;
                if (f.role == MidiRole::RealTime)
                    expected.emplace_back(i, bytes[i]);
            }
            ASSERT_EQ(starts, fedStarts) << "piece " << piece;
            ASSERT_EQ(realTime, expected) << "piece " << piece;
            const uint8_t probe = next(2) ? uint8_t(next(0x80)) : statuses[next(std::size(statuses))];
            const MidiFramed a = counted.Feed(probe), b = fed.Feed(probe);
            ASSERT_EQ(std::tuple(a.role, a.kind, a.status, a.dataBytes, a.starts, a.completes, a.cutsShort, a.index),
                      std::tuple(b.role, b.kind, b.status, b.dataBytes, b.starts, b.completes, b.cutsShort, b.index))
                << "piece " << piece << ", then " << Hex(probe);
        }
    }
}

} // namespace
} // namespace orvix
