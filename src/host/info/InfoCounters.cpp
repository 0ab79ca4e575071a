#include "host/info/InfoCounters.h"

#include <algorithm>

namespace orvix {

void InfoCounters::Delivered(std::span<const uint8_t> bytes)
{
    if (bytes.empty())
        return;
    const Clock::TimePoint now = clock_.Now();
    std::lock_guard lock(mutex_);
    lastArrival_ = now;
    Count(bytes, std::max(now, last_), {});
}

void InfoCounters::DeliveredAt(std::span<const uint8_t> bytes, const SourceTime& time)
{
    if (bytes.empty())
        return;
    const Clock::TimePoint now = clock_.Now();
    std::lock_guard lock(mutex_);
    Timed(bytes, time, now);
}

void InfoCounters::DeliveredRuns(std::span<const uint8_t> bytes, std::span<const InletRun> runs)
{
    if (bytes.empty())
        return;
    const Clock::TimePoint now = clock_.Now();
    std::lock_guard lock(mutex_);
    ForEachRun(bytes, runs,
               [&](std::span<const uint8_t> run, const SourceTime& time) { Timed(run, time, now); });
}

void InfoCounters::Timed(std::span<const uint8_t> bytes, const SourceTime& time, Clock::TimePoint now)
{
    // The first push sets where the source's zero stands; a source time
    // that steps back (a source that started again) sets it afresh, at
    // the timeline's now: the timeline never runs backwards.
    if (!origin_ || *origin_ + time.at < last_)
        origin_ = std::max(now, TimelineNow(now)) - time.at;
    lastArrival_ = now;
    Count(bytes, *origin_ + time.at, std::max(time.perByte, Clock::Duration::zero()));
}

void InfoCounters::Count(std::span<const uint8_t> bytes, Clock::TimePoint first, Clock::Duration perByte)
{
    CheckSensing(first); // a silence that ended only now still counts
    lost_ = false;
    const auto at = [&](std::size_t i) { return first + perByte * int64_t(i); };
    if (perByte > kSensingTimeout) {
        // Bytes further apart than the timeout: the sensing is checked before each.
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (i > 0)
                CheckSensing(at(i));
            CountRun(bytes.subspan(i, 1), at(i), perByte, BucketAt(at(i)));
            lastByte_ = at(i);
        }
    } else {
        // A run of bytes a bucket at a time: the count of a run is one pass
        // over its bytes.
        for (std::size_t i = 0; i < bytes.size();) {
            Bucket& bucket = BucketAt(at(i));
            std::size_t end = bytes.size();
            if (perByte != Clock::Duration::zero()) {
                const Clock::TimePoint bucketEnd = epoch_ + (bucket.index + 1) * kBucket;
                const int64_t more = (bucketEnd - at(i) + perByte - Clock::Duration(1)) / perByte;
                end = std::min<std::size_t>(bytes.size(), i + std::size_t(std::max<int64_t>(more, 1)));
                while (end > i + 1 && at(end - 1) >= bucketEnd)
                    --end;
                while (end < bytes.size() && at(end) < bucketEnd)
                    ++end;
            }
            CountRun(bytes.subspan(i, end - i), at(i), perByte, bucket);
            i = end;
        }
        lastByte_ = at(bytes.size() - 1);
    }
    last_ = at(bytes.size() - 1);
    bytes_ += bytes.size();
}

void InfoCounters::CountRun(std::span<const uint8_t> bytes, Clock::TimePoint first, Clock::Duration perByte,
                            Bucket& bucket)
{
    const uint64_t messages = counter_.Add(
        bytes, [&](std::size_t i, uint8_t byte) { RealTime(byte, first + perByte * int64_t(i)); });
    bucket.bytes += bytes.size();
    bucket.messages += messages;
    messages_ += messages;
}

void InfoCounters::RealTime(uint8_t byte, Clock::TimePoint at)
{
    switch (byte) {
    case 0xF8: tempo_.Tick(at); break;
    case 0xFA:
    case 0xFB: tempo_.Start(); break;
    case 0xFC: tempo_.Stop(); break;
    case 0xFE: sensing_ = true; break;
    default: break;
    }
}

void InfoCounters::CheckSensing(Clock::TimePoint now)
{
    if (sensing_ && now - lastByte_ > kSensingTimeout) {
        // The sender stopped: it is watched again only after its next FEh.
        sensing_ = false;
        lost_ = true;
        ++losses_;
    }
}

InfoCounters::Bucket& InfoCounters::BucketAt(Clock::TimePoint now)
{
    // Most pushes fall in the bucket of the one before.
    if (now >= bucketStart_ && now < bucketEnd_)
        return *bucket_;
    const int64_t index = (now - epoch_) / kBucket;
    Bucket& bucket = buckets_[std::size_t(index) % kBuckets];
    if (bucket.index != index)
        bucket = Bucket{index, 0, 0};
    bucket_ = &bucket;
    bucketStart_ = epoch_ + index * kBucket;
    bucketEnd_ = bucketStart_ + kBucket;
    return bucket;
}

InfoReading InfoCounters::Read()
{
    std::lock_guard lock(mutex_);
    const Clock::TimePoint now = TimelineNow(clock_.Now());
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
        if (bucket.index >= current - int64_t(kBuckets - 1) && bucket.index < current) {
            reading.bytesPerSecond += bucket.bytes;
            reading.messagesPerSecond += bucket.messages;
        }
    }
    return reading;
}

} // namespace orvix
