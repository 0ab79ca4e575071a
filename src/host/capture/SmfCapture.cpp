/*
 * Keeps a MIDI file growing in place. Begin writes the header and a track with no notes, Flush
 * collects the encoder's events in events_, and Write puts them where the end of track stands and
 * moves end_ on. Begin must come first, since it sets the end_ that Write counts from.
 */
#include "host/capture/SmfCapture.h"

namespace orvix {

namespace {

constexpr uint8_t kEndOfTrack[] = {0x00, 0xFF, 0x2F, 0x00};
constexpr uint64_t kLengthAt = 18; // of the track chunk
constexpr uint64_t kTrackStart = 22;

void Big32(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = uint8_t(value >> (24 - 8 * i));
}

} // namespace

bool SmfCapture::Begin()
{
    std::vector<uint8_t> head{
        'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, // format 0, one track
        uint8_t(SmfTrackEncoder::kTicksPerQuarter >> 8), uint8_t(SmfTrackEncoder::kTicksPerQuarter & 0xFF),
        'M', 'T', 'r', 'k', 0, 0, 0, 0,
        0x00, 0xFF, 0x51, 0x03, // the tempo: 120 BPM
        uint8_t(SmfTrackEncoder::kMicrosecondsPerQuarter >> 16),
        uint8_t(SmfTrackEncoder::kMicrosecondsPerQuarter >> 8),
        uint8_t(SmfTrackEncoder::kMicrosecondsPerQuarter & 0xFF)};
    end_ = head.size();
    head.insert(head.end(), std::begin(kEndOfTrack), std::end(kEndOfTrack));
    // The head is 29 bytes, so end_ is 29; with the end of track it is 33, and the track's length
    // 33 - 22 = 11.
    Big32(&head[kLengthAt], uint32_t(head.size() - kTrackStart));
    return out_.WriteAt(head, 0);
}

bool SmfCapture::Flush(uint64_t nowMicroseconds, bool last)
{
    // Before kCutAfter has passed the limit is 0, as the unsigned subtraction would wrap and cut
    // everything.
    if (last)
        encoder_.Finish();
    else
        encoder_.Cut(nowMicroseconds >= kCutAfter ? nowMicroseconds - kCutAfter : 0);
    events_.clear();
    encoder_.Take(events_);
    return events_.empty() || Write();
}

// The three steps, each of which leaves a whole file.
bool SmfCapture::Write()
{
    const uint64_t events = events_.size();
    events_.insert(events_.end(), std::begin(kEndOfTrack), std::end(kEndOfTrack));
    const std::span<const uint8_t> bytes(events_);
    // With end_ at 29 and 6 bytes of events, bytes 4 to 9 go to 33, the length becomes 17, the
    // first four go to 29, and end_ moves to 35.
    constexpr std::size_t kOver = sizeof kEndOfTrack; // the bytes that go over the old end of track
    if (!out_.WriteAt(bytes.subspan(kOver), end_ + kOver))
        return false;
    uint8_t length[4];
    Big32(length, uint32_t(end_ + bytes.size() - kTrackStart));
    if (!out_.WriteAt(length, kLengthAt) || !out_.WriteAt(bytes.first(kOver), end_))
        return false;
    end_ += events;
    return true;
}

} // namespace orvix
