#pragma once
// What the monitor's screen cannot tell, worked out in the host from the
// bytes as they pass into the card's wire: the tempo of the MIDI clock,
// active sensing that has stopped, bytes and messages per second and in
// all. Values for the information line (HostLine) and for --stats.
//
// It is a tap on the wire (Inlet::AddTap before the source starts), so
// Delivered runs on the source's thread: it takes the clock's time once and
// a lock, and is otherwise a pass over the bytes. Read may be called from
// any thread. Times come from the clock it is given, so a test
// can move time by hand.
//
// Every figure is worked out on the source's timeline: the source's own
// time of the bytes where it has one (a file's ticks and tempo, a server's
// frame clock), so that a replay faster than real time still tells the
// file's tempo; else the time they arrived. The timeline starts at the
// first byte's arrival and moves on with the clock after the last byte:
// silence that follows a replay is silence on both.

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>

#include "host/info/ClockTempo.h"
#include "host/info/MessageCounter.h"
#include "pc/Clock.h"
#include "host/inlet/InletTap.h"

namespace orvix {

// A moment's values.
struct InfoReading {
    std::optional<double> bpm;     // the tempo now; empty: no clock for a second
    bool stopped = false;          // after FCh, until FAh or FBh
    std::optional<double> lastBpm; // the latest tempo seen at all
    bool sensingLost = false;      // active sensing came, then more than 300 ms of nothing
    uint64_t sensingLosses = 0;
    uint64_t bytesPerSecond = 0;   // over the last whole second
    uint64_t messagesPerSecond = 0;
    uint64_t bytes = 0;
    uint64_t messages = 0;
};

class InfoCounters final : public InletTap {
public:
    // After an active-sensing byte, silence longer than this means the
    // sender is gone (the MIDI 1.0 rule).
    static constexpr std::chrono::milliseconds kSensingTimeout{300};

    explicit InfoCounters(Clock& clock) : clock_(clock) {}

    void Delivered(std::span<const uint8_t> bytes) override;
    void DeliveredAt(std::span<const uint8_t> bytes, const SourceTime& time) override;
    // One clock reading and one hold of the lock for them all.
    void DeliveredRuns(std::span<const uint8_t> bytes, std::span<const InletRun> runs) override;

    InfoReading Read();

private:
    // Counts per quarter second, for the rates over the last whole second.
    static constexpr std::chrono::milliseconds kBucket{250};
    static constexpr std::size_t kBuckets = 5; // four whole ones and the current
    struct Bucket {
        int64_t index = -1;
        uint64_t bytes = 0, messages = 0;
    };

    // DeliveredAt with the lock held, `now` the clock's time.
    void Timed(std::span<const uint8_t> bytes, const SourceTime& time, Clock::TimePoint now);
    // The bytes, the first at `first` on the timeline, each next one
    // `perByte` later.
    void Count(std::span<const uint8_t> bytes, Clock::TimePoint first, Clock::Duration perByte);
    // Bytes that all fall in `bucket`, spaced as Count's.
    void CountRun(std::span<const uint8_t> bytes, Clock::TimePoint first, Clock::Duration perByte, Bucket& bucket);
    // A real-time byte's effect on the tempo and the sensing.
    void RealTime(uint8_t byte, Clock::TimePoint at);
    // Where the timeline stands at the clock's `now`.
    Clock::TimePoint TimelineNow(Clock::TimePoint now) const { return last_ + (now - lastArrival_); }
    void CheckSensing(Clock::TimePoint now);
    Bucket& BucketAt(Clock::TimePoint now);

    Clock& clock_;
    std::mutex mutex_;
    const Clock::TimePoint epoch_ = clock_.Now();
    ClockTempo tempo_;
    MessageCounter counter_;
    std::array<Bucket, kBuckets> buckets_{};
    // The bucket BucketAt gave last and the times it holds.
    Bucket* bucket_ = &buckets_[0];
    Clock::TimePoint bucketStart_ = epoch_, bucketEnd_ = epoch_;
    uint64_t bytes_ = 0, messages_ = 0;
    Clock::TimePoint lastByte_{};
    // The timeline: where its last byte stands and when that push came; a
    // source's time t stands at origin_ + t, origin_ set by its first push.
    Clock::TimePoint last_ = epoch_;
    Clock::TimePoint lastArrival_ = epoch_;
    std::optional<Clock::TimePoint> origin_;
    bool sensing_ = false; // an FEh came and no loss since
    bool lost_ = false;
    uint64_t losses_ = 0;
};

} // namespace orvix
