// The merge of two byte streams: every message arrives whole and in its
// input's order, whatever the interleaving of the bytes as they come; a
// running status that the merged stream does not carry gets its status
// byte back; real-time bytes go out at once; a system exclusive that
// stalls gives way after the timeout.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "host/framing/MidiFramer.h"
#include "host/framing/MidiMerge.h"

namespace orvix {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

const Clock::TimePoint kT0{std::chrono::seconds(1000)};

// A stream as a receiver sees it: its messages in order (a running status
// message with its status byte put back), and its real-time bytes.
struct Framed {
    std::vector<Bytes> messages;
    Bytes realTime;
};

Framed FrameAll(const Bytes& bytes)
{
    Framed framed;
    MidiFramer framer;
    Bytes current;
    for (uint8_t byte : bytes) {
        const MidiFramed f = framer.Feed(byte);
        if (f.role == MidiRole::RealTime) {
            framed.realTime.push_back(byte);
            continue;
        }
        if (f.starts || f.role == MidiRole::Stray) {
            if (!current.empty())
                framed.messages.push_back(current); // cut short
            current.clear();
            if (f.role == MidiRole::Data)
                current.push_back(f.status);
        }
        current.push_back(byte);
        if (f.completes || f.role == MidiRole::Stray) {
            framed.messages.push_back(current);
            current.clear();
        }
    }
    if (!current.empty())
        framed.messages.push_back(current);
    return framed;
}

Bytes Only(const Bytes& bytes, uint8_t which)
{
    Bytes out;
    for (uint8_t b : bytes)
        if (b == which)
            out.push_back(b);
    return out;
}

Bytes Sysex(std::size_t dataBytes, uint8_t first)
{
    Bytes bytes{0xF0};
    for (std::size_t i = 0; i < dataBytes; ++i)
        bytes.push_back(uint8_t((first + i) & 0x7F));
    bytes.push_back(0xF7);
    return bytes;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Plays the two inputs into a merge in an interleaving chosen by `seed`
// (0: all of a, then all of b), at one instant, so that no stall counts.
Bytes Play(const Bytes& a, const Bytes& b, unsigned seed, MidiMerge& merge)
{
    const Bytes* inputs[2] = {&a, &b};
    std::size_t at[2] = {0, 0};
    std::mt19937 random(seed);
    Bytes out;
    while (at[0] < a.size() || at[1] < b.size()) {
        std::size_t lane = at[0] < a.size() ? 0 : 1;
        if (seed != 0 && at[0] < a.size() && at[1] < b.size())
            lane = random() % 2;
        for (unsigned n = seed == 0 ? 1 : 1 + random() % 4; n > 0 && at[lane] < inputs[lane]->size(); --n) {
            if (!merge.HasRoom(lane))
                merge.Merge(kT0, out);
            if (!merge.HasRoom(lane))
                break; // it waits for the other's system exclusive
            merge.Put(lane, (*inputs[lane])[at[lane]++], kT0, out);
        }
        if (seed == 0 || random() % 2)
            merge.Merge(kT0, out);
    }
    merge.End(0);
    merge.End(1);
    merge.Merge(kT0, out);
    return out;
}

TEST(MidiMerge, EveryMessageWholeAndInItsInputsOrder)
{
    // Inputs on channels of their own, and real-time bytes of their own
    // (F8 for a, FE for b), so that each message out tells its input.
    struct Case {
        const char* what;
        Bytes a, b;
    };
    const Case cases[] = {
        {"running status on one channel each",
         {0x90, 0x3C, 0x64, 0x3E, 0x64, 0x40, 0x64},
         {0x91, 0x50, 0x10, 0x52, 0x10, 0x81, 0x50, 0x00, 0x52, 0x00}},
        {"running status with one data byte", {0xC0, 0x05, 0x06, 0x07}, {0xD1, 0x10, 0x11, 0x12}},
        {"real-time inside messages",
         {0x90, 0xF8, 0x3C, 0xF8, 0x64, 0x3E, 0xF8, 0x64},
         {0xB1, 0x07, 0xFE, 0x7F, 0xFE, 0x0A, 0x40}},
        {"a sysex against running status",
         Join({{0xF8}, Sysex(40, 1), {0xF8, 0x90, 0x3C, 0x64}}),
         {0x91, 0x50, 0x10, 0xFE, 0x52, 0x10, 0x54, 0x10, 0x56, 0x10}},
        {"a sysex with real-time inside",
         {0xF0, 0x7E, 0xF8, 0x01, 0x02, 0xF8, 0x03, 0xF7},
         {0xE1, 0x00, 0x40, 0x7F, 0x7F, 0xFE}},
        {"sysex on both", Join({Sysex(30, 5), {0x90, 0x3C, 0x64}, Sysex(3, 9)}),
         Join({Sysex(20, 0x40), {0xFE}, Sysex(2, 0x60), {0x91, 0x01, 0x02}})},
        {"a sysex longer than the backlog", Join({Sysex(1500, 0), {0x90, 0x3C, 0x64, 0x3D, 0x64}}),
         Join({{0x91, 0x50, 0x10}, Sysex(700, 0x20), {0x91, 0x52, 0x10}})},
        {"system common between",
         {0x90, 0x3C, 0x64, 0xF2, 0x10, 0x20, 0x90, 0x3E, 0x64, 0xF3, 0x05, 0xF6},
         {0x91, 0x50, 0x10, 0xF1, 0x12, 0x91, 0x52, 0x10}},
        {"a status byte that cuts its own message short",
         {0x90, 0x3C, 0x80, 0x3C, 0x00},
         {0x91, 0x50, 0x10, 0x52, 0x10}},
    };
    for (const Case& c : cases) {
        const Framed a = FrameAll(c.a), b = FrameAll(c.b);
        for (unsigned seed = 0; seed < 60; ++seed) {
            SCOPED_TRACE(std::string(c.what) + ", interleaving " + std::to_string(seed));
            MidiMerge merge(2);
            const Bytes out = Play(c.a, c.b, seed, merge);
            EXPECT_TRUE(merge.Done());
            EXPECT_EQ(merge.dropped(), 0u);
            // The merged stream's messages, each given to the input whose
            // next message it is: none left over, none missing.
            const Framed merged = FrameAll(out);
            std::size_t nextA = 0, nextB = 0;
            for (const Bytes& message : merged.messages) {
                if (nextA < a.messages.size() && message == a.messages[nextA])
                    ++nextA;
                else if (nextB < b.messages.size() && message == b.messages[nextB])
                    ++nextB;
                else
                    ADD_FAILURE() << "a message of neither input, or out of order, at " << nextA << "/" << nextB;
            }
            EXPECT_EQ(nextA, a.messages.size());
            EXPECT_EQ(nextB, b.messages.size());
            EXPECT_EQ(Only(out, 0xF8), a.realTime);
            EXPECT_EQ(Only(out, 0xFE), b.realTime);
        }
    }
}

TEST(MidiMerge, AnyBytesComeOutAsMessagesOfTheirInputs)
{
    // Bytes at random, strays and messages cut short among them: every
    // whole channel or system common message out is one an input sent,
    // never data of one read under another's status; all goes out.
    const auto messagesOf = [](const Bytes& bytes) {
        std::vector<Bytes> whole;
        for (const Bytes& message : FrameAll(bytes).messages)
            if (message[0] >= 0x80 && message[0] != 0xF0 && message[0] != 0xF7)
                whole.push_back(message);
        return whole;
    };
    for (unsigned seed = 1; seed <= 300; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const auto bytes = [&] {
            Bytes b(random() % 200);
            for (uint8_t& byte : b)
                byte = random() % 3 == 0 ? uint8_t(0x80 | random() % 128) : uint8_t(random() % 128);
            return b;
        };
        const Bytes a = bytes(), b = bytes();
        MidiMerge merge(2);
        const Bytes out = Play(a, b, seed, merge);
        EXPECT_TRUE(merge.Done());
        std::vector<Bytes> sent = messagesOf(a);
        const std::vector<Bytes> fromB = messagesOf(b);
        sent.insert(sent.end(), fromB.begin(), fromB.end());
        for (const Bytes& message : messagesOf(out)) {
            const bool complete = message.size() == 1u + MidiStatusInfo(message[0]).dataBytes;
            if (complete) {
                EXPECT_NE(std::find(sent.begin(), sent.end(), message), sent.end())
                    << "a message no input sent, of " << message.size() << " bytes from " << int(message[0]);
            }
        }
    }
}

TEST(MidiMerge, TheStreamAsItGoesOut)
{
    struct Case {
        const char* what;
        Bytes a, b, out;
    };
    const Case cases[] = {
        {"one status for both",
         {0x90, 0x3C, 0x64},
         {0x90, 0x40, 0x64, 0x41, 0x64},
         {0x90, 0x3C, 0x64, 0x90, 0x40, 0x64, 0x41, 0x64}},
        {"a part cut short goes out as it came", {0x90, 0x3C, 0x80, 0x3C, 0x00}, {}, {0x90, 0x3C, 0x80, 0x3C, 0x00}},
        {"what an ended input holds goes out", {0x90, 0x3C}, {0xB0, 0x07, 0x7F}, {0xB0, 0x07, 0x7F, 0x90, 0x3C}},
    };
    {
        // a: 90 3C 64 | b: 91 50 10 | a: 3E 64 | b: 52 10, both under
        // running status: each gets its status byte back after the other.
        MidiMerge merge(2);
        Bytes out;
        for (uint8_t byte : Bytes{0x90, 0x3C, 0x64})
            merge.Put(0, byte, kT0, out);
        merge.Merge(kT0, out);
        for (uint8_t byte : Bytes{0x91, 0x50, 0x10})
            merge.Put(1, byte, kT0, out);
        merge.Merge(kT0, out);
        for (uint8_t byte : Bytes{0x3E, 0x64})
            merge.Put(0, byte, kT0, out);
        merge.Merge(kT0, out);
        for (uint8_t byte : Bytes{0x52, 0x10})
            merge.Put(1, byte, kT0, out);
        merge.Merge(kT0, out);
        EXPECT_EQ(out, (Bytes{0x90, 0x3C, 0x64, 0x91, 0x50, 0x10, 0x90, 0x3E, 0x64, 0x91, 0x52, 0x10}));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MidiMerge merge(2);
        EXPECT_EQ(Play(c.a, c.b, 0, merge), c.out);
    }
}

TEST(MidiMerge, RealTimeGoesOutInsideAnothersSysex)
{
    MidiMerge merge(2);
    Bytes out;
    for (uint8_t byte : Bytes{0xF0, 0x01, 0x02})
        merge.Put(0, byte, kT0, out);
    merge.Merge(kT0, out);
    // b's note waits for the sysex; its clock does not.
    for (uint8_t byte : Bytes{0x91, 0xF8, 0x50, 0x10, 0xF8})
        merge.Put(1, byte, kT0, out);
    merge.Merge(kT0, out);
    EXPECT_EQ(out, (Bytes{0xF0, 0x01, 0x02, 0xF8, 0xF8}));
    for (uint8_t byte : Bytes{0x03, 0xF7})
        merge.Put(0, byte, kT0, out);
    merge.Merge(kT0, out);
    EXPECT_EQ(out, (Bytes{0xF0, 0x01, 0x02, 0xF8, 0xF8, 0x03, 0xF7, 0x91, 0x50, 0x10}));
}

TEST(MidiMerge, AStalledSysexGivesWayAfterTheTimeout)
{
    MidiMerge merge(2);
    Bytes out;
    for (uint8_t byte : Bytes{0xF0, 0x01, 0x02})
        merge.Put(0, byte, kT0, out);
    merge.Merge(kT0, out);
    EXPECT_EQ(merge.Deadline(), Clock::TimePoint::max()) << "no one waits yet";
    for (uint8_t byte : Bytes{0x91, 0x50, 0x10})
        merge.Put(1, byte, kT0 + 100ms, out);
    merge.Merge(kT0 + 100ms, out);
    EXPECT_EQ(merge.Deadline(), kT0 + MidiMerge::kStallTimeout);
    // Paced bytes still to come keep the sysex going.
    merge.StillSending(0, kT0 + 300ms);
    merge.Merge(kT0 + 600ms, out);
    EXPECT_EQ(out, (Bytes{0xF0, 0x01, 0x02}));
    merge.Merge(kT0 + 300ms + MidiMerge::kStallTimeout, out);
    EXPECT_EQ(out, (Bytes{0xF0, 0x01, 0x02, 0x91, 0x50, 0x10}));
    // The rest of the sysex that lost the stream is dropped; a's next
    // message goes out as any other.
    const Clock::TimePoint later = kT0 + 2s;
    for (uint8_t byte : Bytes{0x03, 0x04, 0xF7, 0x90, 0x3C, 0x64})
        merge.Put(0, byte, later, out);
    merge.Merge(later, out);
    EXPECT_EQ(out, (Bytes{0xF0, 0x01, 0x02, 0x91, 0x50, 0x10, 0x90, 0x3C, 0x64}));
    EXPECT_EQ(merge.dropped(), 3u);
    merge.End(0);
    merge.End(1);
    merge.Merge(later, out);
    EXPECT_TRUE(merge.Done());
}

TEST(MidiMerge, ADataByteOfNoMessageGoesOutOnlyWhereNoStatusClaimsIt)
{
    MidiMerge merge(2);
    Bytes out;
    merge.Put(0, 0x3C, kT0, out); // nothing in force yet: it stays a stray
    merge.Merge(kT0, out);
    for (uint8_t byte : Bytes{0x91, 0x50, 0x10})
        merge.Put(1, byte, kT0, out);
    merge.Merge(kT0, out);
    merge.Put(0, 0x3D, kT0, out); // would read as b's running status
    merge.Merge(kT0, out);
    EXPECT_EQ(out, (Bytes{0x3C, 0x91, 0x50, 0x10}));
    EXPECT_EQ(merge.dropped(), 1u);
}

} // namespace
} // namespace orvix
