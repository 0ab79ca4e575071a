// What goes out to targets that carry messages: JACK's whole messages
// (ThruMessages) and ALSA's sequencer events (AlsaThruEncoder).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/thru/AlsaThruEncoder.h"
#include "host/thru/ThruMessages.h"

namespace orvix {
namespace {

using Bytes = std::vector<uint8_t>;

// Feeds byte streams one byte at a time to the two converters and compares what comes out with
// lists written by hand. Frame and Encode do the feeding: each copies a result into plain vectors
// before the next byte goes in, so the tests compare values. The framing tests also balance the
// books, since source bytes carried plus bytes left out must equal the input. Encode checks port,
// destination and queue on each event itself, so the encoder tests list just type and data.
Bytes Sysex(std::size_t size)
{
    Bytes m{0xF0, 0x7D};
    // The `+ 1` keeps room for the closing F7: Sysex(101) adds 98 data bytes between the two at
    // the front and the one at the end. The `% 128` keeps them below 80h, where none can be taken
    // for a status.
    for (std::size_t i = 0; m.size() + 1 < size; ++i)
        m.push_back(uint8_t(i * 7 % 128));
    m.push_back(0xF7);
    return m;
}

// The messages the bytes make, and the source's bytes they carry.
std::vector<Bytes> Frame(ThruMessages& messages, const Bytes& in, uint64_t& fromSource)
{
    std::vector<Bytes> out;
    fromSource = 0;
    for (uint8_t byte : in)
        if (const auto m = messages.Feed(byte)) {
            out.emplace_back(m->bytes.begin(), m->bytes.end());
            // Differs from the message's length under running status: 90 40 7F 41 00 makes two
            // messages of three bytes, but the second carries only two from the source, five in
            // all.
            fromSource += m->fromSource;
        }
    return out;
}

TEST(ThruMessages, EachMessageWholeWithItsStatus)
{
    const Bytes big = Sysex(16384);
    Bytes withClock = big;
    // Offset 5000 lies among the data bytes. The clock is expected ahead of the sysex because that
    // is complete only at its F7.
    withClock.insert(withClock.begin() + 5000, 0xF8);
    struct Case {
        const char* what;
        Bytes in;
        std::vector<Bytes> out;
        // Input bytes that end up in no message: in 90 40 80 40 00 the unfinished 90 40 counts 2.
        uint64_t leftOut;
    };
    const Case cases[] = {
        {"notes and a program change", {0x90, 0x40, 0x7F, 0xC1, 0x05}, {{0x90, 0x40, 0x7F}, {0xC1, 0x05}}, 0},
        {"running status put back", {0x90, 0x40, 0x7F, 0x41, 0x00}, {{0x90, 0x40, 0x7F}, {0x90, 0x41, 0x00}}, 0},
        {"a clock inside a note comes first", {0x90, 0x40, 0xF8, 0x7F}, {{0xF8}, {0x90, 0x40, 0x7F}}, 0},
        {"a 16 KB sysex whole", big, {big}, 0},
        {"a clock inside a sysex", withClock, {{0xF8}, big}, 0},
        {"system common, no running on", {0xF2, 0x01, 0x02, 0x03, 0xF6}, {{0xF2, 0x01, 0x02}, {0xF6}}, 1},
        {"data with no status", {0x40, 0x7F, 0xB0, 0x07, 0x64}, {{0xB0, 0x07, 0x64}}, 2},
        {"cut short by the next status", {0x90, 0x40, 0x80, 0x40, 0x00}, {{0x80, 0x40, 0x00}}, 2},
        {"a sysex cut short", {0xF0, 0x01, 0x02, 0x90, 0x40, 0x7F}, {{0x90, 0x40, 0x7F}}, 3},
        {"a stray end of exclusive", {0xF7, 0xFE}, {{0xFE}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // New for each case, so no running status or count carries over; the room of 65536 is well
        // above the 16384-byte sysex.
        ThruMessages messages(1 << 16);
        uint64_t fromSource = 0;
        EXPECT_EQ(Frame(messages, c.in, fromSource), c.out);
        EXPECT_EQ(messages.leftOut(), c.leftOut);
        EXPECT_EQ(fromSource + messages.leftOut(), c.in.size()); // every byte sent or left out
    }
}

TEST(ThruMessages, MessageLongerThanTheRoomIsLeftOutAndCounted)
{
    // One byte less room than the sysex needs. All 101 bytes must show in both counters, and the
    // note behind it must still come out.
    ThruMessages messages(100);
    Bytes in = Sysex(101);
    in.insert(in.end(), {0x90, 0x40, 0x7F});
    uint64_t fromSource = 0;
    EXPECT_EQ(Frame(messages, in, fromSource), (std::vector<Bytes>{{0x90, 0x40, 0x7F}}));
    EXPECT_EQ(messages.tooLong(), 101u);
    EXPECT_EQ(messages.leftOut(), 101u);
}

// The events the bytes make, as type and the bytes they carry.
struct Event {
    snd_seq_event_type_t type;
    Bytes data;
    bool operator==(const Event&) const = default;
};

std::vector<Event> Encode(const Bytes& in)
{
    // One encoder for the whole stream, as running status and half-received messages live on
    // between calls to Feed.
    AlsaThruEncoder encoder;
    std::vector<Event> out;
    for (uint8_t byte : in)
        if (const snd_seq_event_t* ev = encoder.Feed(byte, 3)) {
            EXPECT_EQ(ev->source.port, 3);
            // Subscribers plus the direct queue: the event goes to whoever is connected to the
            // port, with no scheduling.
            EXPECT_EQ(ev->dest.client, SND_SEQ_ADDRESS_SUBSCRIBERS);
            EXPECT_EQ(ev->queue, SND_SEQ_QUEUE_DIRECT);
            // Types without a branch below keep empty data, which is what the clock and sensing
            // events are compared with.
            Event e{ev->type, {}};
            if (ev->type == SND_SEQ_EVENT_SYSEX) {
                // A sysex event holds only a pointer and a length, so the bytes are copied before
                // the encoder is fed again.
                const auto* p = static_cast<const uint8_t*>(ev->data.ext.ptr);
                e.data.assign(p, p + ev->data.ext.len);
            } else if (ev->type == SND_SEQ_EVENT_NOTEON || ev->type == SND_SEQ_EVENT_NOTEOFF) {
                e.data = {ev->data.note.channel, ev->data.note.note, ev->data.note.velocity};
            } else if (ev->type == SND_SEQ_EVENT_CONTROLLER || ev->type == SND_SEQ_EVENT_PGMCHANGE) {
                // A program change has its number in `value`, with `param` expected to be 0: C3 05
                // becomes {3, 0, 5}.
                e.data = {ev->data.control.channel, uint8_t(ev->data.control.param), uint8_t(ev->data.control.value)};
            }
            out.push_back(std::move(e));
        }
    return out;
}

TEST(AlsaThruEncoder, BytesBecomeTheEventsTheyMean)
{
    const std::vector<Event> events =
        Encode({0x91, 0x40, 0x7F, 0x41, 0x00, 0xB2, 0x07, 0xF8, 0x64, 0xC3, 0x05, 0x80, 0x40, 0x00, 0xFE});
    // The note with velocity 0 stays a NOTEON; it is not turned into a NOTEOFF.
    const std::vector<Event> expected = {
        {SND_SEQ_EVENT_NOTEON, {1, 0x40, 0x7F}},
        {SND_SEQ_EVENT_NOTEON, {1, 0x41, 0x00}}, // running status
        {SND_SEQ_EVENT_CLOCK, {}},               // inside the controller, first
        {SND_SEQ_EVENT_CONTROLLER, {2, 7, 0x64}},
        {SND_SEQ_EVENT_PGMCHANGE, {3, 0, 5}},
        {SND_SEQ_EVENT_NOTEOFF, {0, 0x40, 0x00}},
        {SND_SEQ_EVENT_SENSING, {}},
    };
    EXPECT_EQ(events, expected);
}

TEST(AlsaThruEncoder, StatusesOfNoEventSendNothing)
{
    // F4, F5 and an F7 outside a sysex; the note after them still goes.
    const std::vector<Event> expected = {{SND_SEQ_EVENT_NOTEON, {0, 0x40, 0x7F}}};
    EXPECT_EQ(Encode({0xF4, 0xF5, 0xF7, 0x90, 0x40, 0x7F}), expected);
}

TEST(AlsaThruEncoder, SysexGoesOutInPiecesThatJoinToTheWhole)
{
    const Bytes big = Sysex(16384);
    Bytes joined;
    const std::vector<Event> events = Encode(big);
    for (const Event& e : events) {
        ASSERT_EQ(e.type, SND_SEQ_EVENT_SYSEX);
        EXPECT_LE(e.data.size(), AlsaThruEncoder::kSysexPiece);
        joined.insert(joined.end(), e.data.begin(), e.data.end());
    }
    EXPECT_EQ(joined, big);
    // Division rounded up: no more events than the size calls for, with at most the last one
    // short.
    EXPECT_EQ(events.size(), (big.size() + AlsaThruEncoder::kSysexPiece - 1) / AlsaThruEncoder::kSysexPiece);
}

} // namespace
} // namespace orvix
