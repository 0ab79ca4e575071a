/*
 * Keeps running figures on a stream of MIDI bytes and words them as one status line. Delivered
 * feeds each byte to the message counter, the tempo and the active-sensing watch, then adds the
 * totals to a ring of time buckets. Read takes a consistent copy under the same mutex, and
 * FormatInfoLine works from that copy alone, so it needs no lock.
 */
#include "host/InfoLine.h"

#include <cstdio>

#include "host/Visible.h"

namespace orvix {

void InfoLine::Delivered(std::span<const uint8_t> bytes)
{
    if (bytes.empty())
        return;
    const Clock::TimePoint now = clock_.Now();
    std::lock_guard lock(mutex_);
    CheckSensing(now); // a silence that ended only now still counts
    // Bytes of any kind end a loss, but losses_ keeps its count.
    lost_ = false;
    lastByte_ = now;
    uint64_t messages = 0;
    for (uint8_t byte : bytes) {
        messages += counter_.Add(byte);
        switch (byte) {
        case 0xF8: tempo_.Tick(now); break;
        case 0xFA:
        case 0xFB: tempo_.Start(); break;
        case 0xFC: tempo_.Stop(); break;
        case 0xFE: sensing_ = true; break;
        default: break;
        }
    }
    bytes_ += bytes.size();
    messages_ += messages;
    Bucket& bucket = BucketAt(now);
    bucket.bytes += bytes.size();
    bucket.messages += messages;
}

// Callers hold mutex_. Both Delivered and Read come here, so a silence is noticed even when no
// more bytes arrive.
void InfoLine::CheckSensing(Clock::TimePoint now)
{
    if (sensing_ && now - lastByte_ > kSensingTimeout) {
        // The sender stopped: it is watched again only after its next FEh.
        sensing_ = false;
        lost_ = true;
        ++losses_;
    }
}

// Callers hold mutex_. A slot is reused once the ring has gone round, so a stale index means old
// counts, which are cleared before new ones are added.
InfoLine::Bucket& InfoLine::BucketAt(Clock::TimePoint now)
{
    const int64_t index = (now - epoch_) / kBucket;
    Bucket& bucket = buckets_[std::size_t(index) % kBuckets];
    if (bucket.index != index)
        bucket = Bucket{index, 0, 0};
    return bucket;
}

InfoReading InfoLine::Read()
{
    const Clock::TimePoint now = clock_.Now();
    std::lock_guard lock(mutex_);
    CheckSensing(now);
    InfoReading reading;
    reading.bpm = tempo_.Bpm(now);
    reading.stopped = tempo_.stopped();
    reading.lastBpm = tempo_.last();
    reading.sensingLost = lost_;
    reading.sensingLosses = losses_;
    reading.bytes = bytes_;
    reading.messages = messages_;
    const int64_t current = (now - epoch_) / kBucket;
    for (const Bucket& bucket : buckets_) {
        // The current bucket is still filling and would make the rate dip, so only completed ones
        // count. With 5 buckets and current 20, indexes 16 to 19 are summed; slots left from
        // before a pause fall outside.
        if (bucket.index >= current - int64_t(kBuckets - 1) && bucket.index < current) {
            reading.bytesPerSecond += bucket.bytes;
            reading.messagesPerSecond += bucket.messages;
        }
    }
    return reading;
}

std::string InfoLine::FormatInfoLine(const InfoReading& reading, const InfoContext& context)
{
    std::string line;
    auto field = [&line](std::string_view text) {
        if (!line.empty())
            line += " | ";
        line += text;
    };
    char number[32];
    // Stopped wins over a tempo; with neither, the line has no tempo field.
    if (reading.stopped) {
        field("stopped");
    } else if (reading.bpm) {
        std::snprintf(number, sizeof number, "%.1f BPM", *reading.bpm);
        field(number);
    }
    if (reading.sensingLost)
        field("sensing lost");
    field(std::to_string(reading.bytesPerSecond) + " B/s " + std::to_string(reading.messagesPerSecond) + " msg/s");
    field(std::to_string(reading.bytes) + " B " + std::to_string(reading.messages) + " msg " +
          std::to_string(context.dropped) + " dropped" +
          (context.filtered ? " " + std::to_string(*context.filtered) + " filtered" : std::string()));
    // The source last: a line too long for the terminal loses its end.
    std::string source = Visible(context.source);
    if (!context.state.empty())
        source += (source.empty() ? "" : " ") + std::string(context.state);
    if (!source.empty())
        field(source);
    return line;
}

} // namespace orvix
