#include "host/sources/SmfReader.h"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "host/framing/MidiFramer.h"

namespace orvix {

namespace {

constexpr uint32_t kDefaultTempo = 500'000; // microseconds a quarter note: 120 BPM

// A track's buffer when the bytes are read by position: a track that plays
// alone, or checking; side by side, a share of kSideBySide, never below
// kLeast.
constexpr std::size_t kAlone = std::size_t(1) << 20;
constexpr std::size_t kSideBySide = std::size_t(16) << 20;
constexpr std::size_t kLeast = std::size_t(4) << 10;

struct Damage {
    std::size_t offset;
    std::string what;
};

// The file ends inside the last track, at an event that starts here.
struct CutShort {
    std::size_t offset;
};

std::string Hex(uint8_t byte)
{
    char text[4];
    std::snprintf(text, sizeof text, "$%02X", byte);
    return text;
}

uint32_t Big(std::span<const uint8_t> bytes, std::size_t at, int count)
{
    uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | bytes[at + std::size_t(i)];
    return value;
}

// `count` (at most 16) bytes from `at`; false when the file holds fewer.
bool ReadAt(SmfBytes& file, std::size_t at, std::size_t count, uint8_t* into)
{
    uint8_t buffer[16];
    std::size_t done = 0;
    while (done < count) {
        const std::span<const uint8_t> got = file.Fetch(at + done, buffer);
        if (got.empty())
            return false;
        const std::size_t n = std::min(got.size(), count - done);
        std::copy_n(got.begin(), n, into + done);
        done += n;
    }
    return true;
}

// The 8-byte headers of the chunks, read through a window of the file that
// grows while the chunks come close together: a walk over millions of
// empty chunks (a sparse file of zeros) costs a read of 64 kB each, not a
// read a chunk, and one over large tracks only a few bytes each.
class ChunkHeaders {
public:
    explicit ChunkHeaders(SmfBytes& file) : file_(file), window_(kMostWindow) {}

    bool Read(std::size_t at, uint8_t* into)
    {
        if (at < start_ || at + 8 > start_ + held_) {
            // Onwards and close by: the chunks are small, so read more at once.
            const bool near = at >= start_ && at - start_ < held_ + kMostWindow;
            size_ = near ? std::min(2 * size_, kMostWindow) : kLeastWindow;
            start_ = at;
            held_ = 0;
            while (held_ < size_) {
                const std::span<const uint8_t> got =
                    file_.Fetch(at + held_, std::span<uint8_t>(window_).subspan(held_, size_ - held_));
                if (got.empty())
                    break;
                const std::size_t n = std::min(got.size(), size_ - held_);
                if (got.data() != window_.data() + held_)
                    std::copy_n(got.begin(), n, window_.begin() + std::ptrdiff_t(held_));
                held_ += n;
            }
        }
        if (at + 8 > start_ + held_)
            return false;
        std::copy_n(window_.begin() + std::ptrdiff_t(at - start_), 8, into);
        return true;
    }

private:
    static constexpr std::size_t kLeastWindow = 64, kMostWindow = 1 << 16;
    SmfBytes& file_;
    std::vector<uint8_t> window_;
    std::size_t start_ = 0, held_ = 0, size_ = kLeastWindow;
};

} // namespace

// Ticks to microseconds, one step at a time so that no product overflows:
// between two events that follow each other in time there are fewer than
// 2^28 ticks (one delta time of the later event's track at most). Asking
// for a tick between two others changes no time.
class SmfPlayer::Timeline {
public:
    Timeline(uint16_t division, uint64_t start) : now_(start)
    {
        if (division & 0x8000) {
            // SMPTE: frames a second (29 is 30 drop-frame: 29.97) and ticks a frame.
            const int fps = -int(int8_t(division >> 8));
            const uint64_t perFrame = division & 0xFF;
            smpte_ = true;
            numerator_ = fps == 29 ? 1'001'000'000ull : 1'000'000ull;
            denominator_ = (fps == 29 ? 30'000ull : uint64_t(fps)) * perFrame;
        } else {
            numerator_ = kDefaultTempo;
            denominator_ = division;
        }
    }

    uint64_t At(uint64_t tick)
    {
        if (tick == tick_)
            return now_; // events at one tick: no time passes
        const uint64_t total = (tick - tick_) * numerator_ + remainder_;
        now_ += total / denominator_;
        remainder_ = total % denominator_;
        tick_ = tick;
        return now_;
    }
    // From the tick last asked for.
    void SetTempo(uint32_t microsecondsPerQuarter)
    {
        if (!smpte_)
            numerator_ = microsecondsPerQuarter;
    }

private:
    bool smpte_ = false;
    uint64_t numerator_ = 0;
    uint64_t denominator_ = 1;
    uint64_t tick_ = 0;
    uint64_t now_ = 0;
    uint64_t remainder_ = 0;
};

// A cursor over one track chunk, reading its events where they stand.
// Checking reads them all and throws what is damaged; playing reads one
// event ahead (its delta time, so that the merge knows its tick) and the
// event itself when it is played. The last track may be cut short: checking
// says where its event cut short starts, and playing stops there.
class SmfPlayer::Track {
public:
    enum class Kind : uint8_t { Nothing, Bytes, Tempo, End };

    Track(SmfBytes& file, std::size_t begin, std::size_t stop, bool last, std::span<uint8_t> buffer)
        : file_(&file), buffer_(buffer), at_(begin), stop_(stop), last_(last)
    {
    }

    // Reads every event up to the track's end; throws Damage. An event cut
    // short in the last track ends it: where it starts is in `cutShortAt`.
    void Check(std::optional<std::size_t>& cutShortAt)
    {
        try {
            uint32_t value = 0;
            while (Position() < stop_) {
                SkipQuick(); // it stops short of the track's stop
                start_ = Position();
                Variable();
                if (Event(nullptr, value) == Kind::End) {
                    ended_ = true;
                    return; // anything after the end of the track is not played
                }
            }
        } catch (const CutShort& cut) {
            cutShortAt = cut.offset;
        }
    }
    // The track's end-of-track came.
    bool ended() const { return ended_; }

    // Reads the next event's delta time; at the end of the track, the end
    // is next, at the tick of the last event.
    void Advance()
    {
        try {
            if (Position() >= stop_) {
                pendingEnd_ = true;
                pending_ = tick_;
                return;
            }
            start_ = Position();
            pending_ = tick_ + Variable();
        } catch (const Damage& d) {
            Break(d.offset, d.what);
        } catch (const CutShort& cut) {
            Break(cut.offset, "the track is cut short here");
        }
    }
    // The tick of the event Advance read ahead.
    uint64_t tick() const { return pending_; }
    bool pendingEnd() const { return pendingEnd_; }

    // Plays the event Advance read ahead and reads the next one's delta
    // time, as Play and Advance do, where both are a channel event and a
    // delta time that stand whole in the window: nearly every event of a
    // file. False, with nothing read, for any other; Play then reads it.
    // `tick`: the event's.
    [[gnu::flatten]] bool PlayQuick(std::vector<uint8_t>& bytes, uint64_t& tick)
    {
        if (pendingEnd_)
            return false;
        const uint8_t* p = p_;
        if (!QuickChannel(p, &bytes))
            return false;
        const uint8_t* deltaAt = p;
        uint32_t delta = 0;
        if (!QuickVariable(p, delta))
            return false; // the event is read again, with its delta, the long way
        start_ = Position() + std::size_t(deltaAt - p_);
        p_ = p;
        tick = pending_;
        tick_ = pending_;
        pending_ = tick_ + delta;
        return true;
    }

    // Reads the event Advance read ahead: its bytes onto `bytes`, a tempo
    // change into `value`. A track whose bytes no longer read as they did
    // ends at its tick.
    Kind Play(std::vector<uint8_t>& bytes, uint32_t& value)
    {
        const std::size_t kept = bytes.size();
        try {
            const Kind kind = Event(&bytes, value);
            tick_ = pending_;
            return kind;
        } catch (const Damage& d) {
            Break(d.offset, d.what);
        } catch (const CutShort& cut) {
            Break(cut.offset, "the track is cut short here");
        }
        bytes.resize(kept);
        return Kind::End;
    }
    const std::optional<SmfDamage>& broken() const { return broken_; }

private:
    void Break(std::size_t offset, const std::string& what)
    {
        if (!broken_)
            broken_ = SmfDamage{offset, what};
        pendingEnd_ = true;
        if (pending_ < tick_)
            pending_ = tick_;
    }

    // One event after its delta time; with `bytes` null, it is only checked
    // (system exclusive and meta data are skipped).
    Kind Event(std::vector<uint8_t>* bytes, uint32_t& value)
    {
        const std::size_t statusAt = Position();
        uint8_t status = Next();
        if (status < 0x80) {
            if (running_ < 0)
                throw Damage{statusAt, "running status with no status byte before it"};
            status = uint8_t(running_);
            --p_; // the byte is the event's first data byte
        }
        if (status < 0xF0) {
            running_ = status;
            if (bytes)
                bytes->push_back(status);
            const uint8_t count = MidiStatusInfo(status).dataBytes;
            for (uint8_t i = 0; i < count; ++i) {
                const uint8_t data = Next();
                if (data >= 0x80)
                    throw Damage{Position() - 1, "a data byte belongs here, not " + Hex(data)};
                if (bytes)
                    bytes->push_back(data);
            }
            return Kind::Bytes;
        }
        if (status == 0xF0 || status == 0xF7) {
            const uint32_t length = Length();
            if (!bytes) {
                Skip(length);
                return Kind::Nothing;
            }
            if (status == 0xF0)
                bytes->push_back(0xF0);
            else if (length == 0)
                return Kind::Nothing;
            Copy(length, *bytes);
            return Kind::Bytes;
        }
        if (status == 0xFF) {
            const uint8_t type = Next();
            const uint32_t length = Length();
            if (type == 0x51 && length == 3 && bytes) {
                value = uint32_t(Next()) << 16;
                value |= uint32_t(Next()) << 8;
                value |= Next();
                return Kind::Tempo;
            }
            Skip(length);
            return type == 0x2F ? Kind::End : Kind::Nothing;
        }
        throw Damage{statusAt, "event status " + Hex(status) + " cannot stand in a file"};
    }

    // The fast path shared by playing and checking: the window holds more
    // than the longest channel event with the delta time after it, so
    // nothing on it needs a refill or reaches the track's stop.
    static constexpr std::ptrdiff_t kQuickRoom = 3 + 4 + 1;

    // A channel event at `p` whose bytes are all data where they must be:
    // `p` moves past it and, with `bytes`, its bytes go there. False, with
    // `p` and `bytes` as they were, for any other event (Event then reads
    // it, and throws what is damaged).
    bool QuickChannel(const uint8_t*& p, std::vector<uint8_t>* bytes)
    {
        if (e_ - p < kQuickRoom)
            return false;
        const uint8_t* q = p;
        uint8_t status = *q;
        if (status >= 0xF0)
            return false;
        if (status < 0x80) {
            if (running_ < 0)
                return false;
            status = uint8_t(running_);
        } else {
            ++q;
        }
        const uint8_t count = MidiStatusInfo(status).dataBytes;
        if (q[0] >= 0x80 || (count > 1 && q[1] >= 0x80))
            return false;
        running_ = status;
        if (bytes) {
            bytes->push_back(status);
            bytes->push_back(q[0]);
            if (count > 1)
                bytes->push_back(q[1]);
        }
        p = q + count;
        return true;
    }
    // A delta time at `p` (the window holds it, QuickChannel said): false
    // for one longer than 4 bytes.
    static bool QuickVariable(const uint8_t*& p, uint32_t& value)
    {
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const uint8_t byte = *p++;
            value = (value << 7) | (byte & 0x7F);
            if (!(byte & 0x80))
                return true;
        }
        return false;
    }
    // Checking: moves past the delta times and the channel events after
    // them while both stand whole in the window, in one pass.
    void SkipQuick()
    {
        const uint8_t* p = p_;
        for (;;) {
            const uint8_t* q = p;
            uint32_t delta = 0;
            if (e_ - q < kQuickRoom || !QuickVariable(q, delta) || !QuickChannel(q, nullptr))
                break;
            p = q;
        }
        p_ = p;
    }

    [[noreturn]] void Short() const
    {
        if (last_)
            throw CutShort{start_};
        throw Damage{start_, "event cut short by the end of its track"};
    }
    std::size_t Position() const { return at_ + std::size_t(p_ - begin_); }
    // The bytes from the position on, up to where the track stops.
    void Refill()
    {
        const std::size_t at = Position();
        if (at >= stop_)
            Short();
        const std::span<const uint8_t> got = file_->Fetch(at, buffer_);
        if (got.empty())
            throw Damage{at, "the file cannot be read from here on"};
        at_ = at;
        begin_ = p_ = got.data();
        e_ = p_ + std::min(got.size(), stop_ - at);
    }
    uint8_t Next()
    {
        if (p_ == e_)
            Refill();
        return *p_++;
    }
    uint32_t Variable()
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const uint8_t byte = Next();
            value = (value << 7) | (byte & 0x7F);
            if (!(byte & 0x80))
                return value;
        }
        throw Damage{start_, "a number longer than 4 bytes"};
    }
    // The length of a system exclusive or meta event, whose bytes must follow.
    uint32_t Length()
    {
        const uint32_t length = Variable();
        if (length > stop_ - Position())
            Short();
        return length;
    }
    void Skip(std::size_t count)
    {
        if (count <= std::size_t(e_ - p_)) {
            p_ += count;
            return;
        }
        at_ = Position() + count;
        begin_ = p_ = e_ = nullptr;
    }
    void Copy(std::size_t count, std::vector<uint8_t>& bytes)
    {
        while (count > 0) {
            if (p_ == e_)
                Refill();
            const std::size_t n = std::min(count, std::size_t(e_ - p_));
            bytes.insert(bytes.end(), p_, p_ + n);
            p_ += n;
            count -= n;
        }
    }

    SmfBytes* file_;
    std::span<uint8_t> buffer_;
    // The window of bytes read: the first is at `at_` in the file.
    std::size_t at_;
    const uint8_t* begin_ = nullptr;
    const uint8_t* p_ = nullptr;
    const uint8_t* e_ = nullptr;
    std::size_t stop_;
    bool last_;
    bool ended_ = false;
    std::size_t start_ = 0; // of the event being read
    int running_ = -1;
    uint64_t tick_ = 0;    // of the last event played
    uint64_t pending_ = 0; // of the event read ahead
    bool pendingEnd_ = false;
    std::optional<SmfDamage> broken_;
};

SmfPlayer::SmfPlayer() = default;
SmfPlayer::~SmfPlayer() = default;

namespace {

// "1 byte", "2 bytes".
std::string Counted(uint64_t n, const char* thing)
{
    return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

// How far a file larger than any MIDI file reaches that the reader looks
// at, as SmfExtent sees it: the end of its last track. Null when the
// header is not that of a MIDI file (the reader then says so), or when that
// is past what any file may hold.
std::optional<std::size_t> Extent(SmfBytes& file, bool& midi)
{
    uint8_t header[14];
    midi = ReadAt(file, 0, sizeof header, header) && Big(header, 0, 4) == 0x4D546864 && Big(header, 4, 4) >= 6;
    if (!midi)
        return std::nullopt;
    uint32_t tracksLeft = Big(header, 10, 2);
    std::size_t next = 8 + std::size_t(Big(header, 4, 4));
    ChunkHeaders headers(file);
    while (tracksLeft > 0) {
        uint8_t chunk[8];
        if (next > kLargestSmf || !headers.Read(next, chunk))
            return std::nullopt;
        // A chunk's type is four letters: past one that is not (the zeros
        // of a sparse file), no track can follow.
        if (!std::all_of(chunk, chunk + 4, [](uint8_t c) { return c >= 0x20 && c < 0x7F; }))
            return std::nullopt;
        if (Big(chunk, 0, 4) == 0x4D54726B) // "MTrk"
            --tracksLeft;
        next += 8 + std::size_t(Big(chunk, 4, 4));
    }
    if (next > kLargestSmf)
        return std::nullopt;
    return next;
}

} // namespace

bool SmfPlayer::Open(SmfBytes& file, SmfDamage& damage)
{
    file_ = &file;
    format_ = tracks_ = division_ = 0;
    cutShortAt_.reset();
    lengthPastEndAt_.reset();
    damagedLater_.reset();
    endMicroseconds_ = 0;
    playing_.clear();
    waiting_.clear();
    hasCurrent_ = false;
    current_ = 0;
    try {
        std::size_t size = file.size();
        if (size > kLargestSmf) {
            // Read by position, a larger file is looked at as far as its
            // last track; held, it is what a stream gave before the cap.
            bool midi = false;
            const std::optional<std::size_t> extent = file.held() ? std::nullopt : Extent(file, midi);
            if (extent)
                size = std::min(size, *extent);
            else if (midi || file.held())
                throw Damage{kLargestSmf, "the file is too large to be a MIDI file"};
        }
        uint8_t header[14];
        if (size < 8 || !ReadAt(file, 0, 8, header) || Big(header, 0, 4) != 0x4D546864) // "MThd"
            throw Damage{0, "not a Standard MIDI File (no MThd header)"};
        const uint32_t headerLength = Big(header, 4, 4);
        if (headerLength < 6)
            throw Damage{4, "the header is " + Counted(headerLength, "byte") + " long, too short"};
        if (headerLength > size - 8 || !ReadAt(file, 8, 6, header + 8))
            throw Damage{4, "the header runs past the end of the file"};
        format_ = uint16_t(Big(header, 8, 2));
        tracks_ = uint16_t(Big(header, 10, 2));
        division_ = uint16_t(Big(header, 12, 2));
        if (format_ > 2)
            throw Damage{8, "format " + std::to_string(format_) + " is not 0, 1 or 2"};
        if (division_ & 0x8000) {
            const int fps = -int(int8_t(division_ >> 8));
            if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || (division_ & 0xFF) == 0)
                throw Damage{12, "the time division is not a valid SMPTE one"};
        } else if (division_ == 0) {
            throw Damage{12, "the time division is 0 ticks a quarter note"};
        }

        // Each track checked in turn, in the order of the file, with one
        // buffer; where each begins and stops is kept for playing.
        const std::size_t alone = file.held() ? 0 : std::min(kAlone, size);
        std::unique_ptr<uint8_t[]> checking = std::make_unique_for_overwrite<uint8_t[]>(alone);
        struct Range {
            std::size_t begin, stop;
        };
        std::vector<Range> ranges;
        std::size_t pos = 8 + std::size_t(headerLength);
        uint16_t seen = 0;
        ChunkHeaders headers(file);
        while (seen < tracks_) {
            const bool last = seen + 1 == tracks_;
            const std::size_t left = size - pos;
            if (left < 8 && !(last && left > 0))
                throw Damage{pos, "the header announces " + Counted(tracks_, "track") +
                                      ", the file ends after " + std::to_string(seen)};
            if (left < 8) { // the file ends inside the last track's chunk header
                cutShortAt_ = pos;
                break;
            }
            uint8_t chunk[8];
            if (!headers.Read(pos, chunk))
                throw Damage{pos, "the file cannot be read from here on"};
            const uint32_t length = Big(chunk, 4, 4);
            const bool track = Big(chunk, 0, 4) == 0x4D54726B; // "MTrk"; other chunks are skipped
            const bool open = length > left - 8;               // the chunk says more than the file holds
            if (open && !(last && track))
                throw Damage{pos + 4,
                             "a chunk of " + Counted(length, "byte") + " runs past the end of the file"};
            if (track) {
                const std::size_t stop = open ? size : pos + 8 + length;
                Track checker(file, pos + 8, stop, last, std::span<uint8_t>(checking.get(), alone));
                checker.Check(cutShortAt_);
                if (open && !checker.ended() && !cutShortAt_)
                    cutShortAt_ = size;
                if (open && checker.ended())
                    lengthPastEndAt_ = pos + 4;
                ranges.push_back({pos + 8, last && cutShortAt_ ? std::min(stop, *cutShortAt_) : stop});
                ++seen;
            }
            pos += 8 + std::size_t(length);
        }

        // The buffers for playing: one that each track has in turn, or one
        // a track side by side.
        const bool sideBySide = format_ != 2 && ranges.size() > 1;
        const std::size_t share = file.held()  ? 0
                                  : sideBySide ? std::clamp(kSideBySide / ranges.size(), kLeast, kAlone)
                                               : kAlone;
        std::size_t total = 0;
        for (const Range& range : ranges)
            total = sideBySide ? total + std::min(share, range.stop - range.begin)
                               : std::max(total, std::min(share, range.stop - range.begin));
        buffers_.reset(); // the checking buffer goes first
        checking.reset();
        buffers_ = std::make_unique_for_overwrite<uint8_t[]>(total);
        std::size_t used = 0;
        playing_.reserve(ranges.size());
        for (std::size_t t = 0; t < ranges.size(); ++t) {
            const Range& range = ranges[t];
            const std::size_t n = std::min(share, range.stop - range.begin);
            playing_.emplace_back(file, range.begin, range.stop, t + 1 == tracks_,
                                  std::span<uint8_t>(buffers_.get() + (sideBySide ? used : 0), n));
            used += n;
        }
    } catch (const Damage& d) {
        damage.offset = d.offset;
        damage.what = d.what;
        playing_.clear();
        return false;
    }
    if (format_ == 2) {
        timeline_ = std::make_unique<Timeline>(division_, 0);
        if (!playing_.empty())
            playing_[0].Advance();
    } else {
        timeline_ = std::make_unique<Timeline>(division_, 0);
        waiting_.reserve(playing_.size());
        for (std::size_t t = 0; t < playing_.size(); ++t) {
            playing_[t].Advance();
            waiting_.emplace_back(playing_[t].tick(), t);
        }
        std::make_heap(waiting_.begin(), waiting_.end(), std::greater<>());
    }
    return true;
}

bool SmfPlayer::Next(std::vector<uint8_t>& bytes, uint64_t& atMicroseconds)
{
    return format_ == 2 ? NextInTurn(bytes, atMicroseconds) : NextMerged(bytes, atMicroseconds);
}

// Plays the event a track read ahead: true when it gave bytes. `ended`:
// the track has no more.
bool SmfPlayer::PlayNext(Track& track, std::vector<uint8_t>& bytes, uint64_t& atMicroseconds, bool& ended)
{
    Track::Kind kind = Track::Kind::End;
    uint32_t value = 0;
    if (!track.pendingEnd())
        kind = track.Play(bytes, value);
    switch (kind) {
    case Track::Kind::Nothing: break;
    case Track::Kind::Bytes: atMicroseconds = timeline_->At(track.tick()); break;
    case Track::Kind::Tempo:
        timeline_->At(track.tick());
        timeline_->SetTempo(value);
        break;
    case Track::Kind::End:
        endMicroseconds_ = std::max(endMicroseconds_, timeline_->At(track.tick()));
        if (track.broken() && !damagedLater_)
            damagedLater_ = track.broken();
        ended = true;
        return false;
    }
    track.Advance();
    return kind == Track::Kind::Bytes;
}

namespace {

// Restores the heap (std::greater: the soonest on top) after its top was
// replaced by a later entry.
void SiftDown(std::vector<std::pair<uint64_t, std::size_t>>& heap)
{
    const std::pair<uint64_t, std::size_t> item = heap.front();
    const std::size_t n = heap.size();
    std::size_t at = 0;
    for (;;) {
        std::size_t child = 2 * at + 1;
        if (child >= n)
            break;
        if (child + 1 < n && heap[child] > heap[child + 1])
            ++child; // the sooner of the two
        if (!(item > heap[child]))
            break;
        heap[at] = heap[child];
        at = child;
    }
    heap[at] = item;
}

} // namespace

// Formats 0 and 1: every track on one timeline, merged by tick, ties in
// track order. The track that played last goes on without the heap while
// it is still the soonest.
bool SmfPlayer::NextMerged(std::vector<uint8_t>& bytes, uint64_t& atMicroseconds)
{
    for (;;) {
        if (!hasCurrent_) {
            if (waiting_.empty())
                return false;
            std::pop_heap(waiting_.begin(), waiting_.end(), std::greater<>());
            current_ = waiting_.back().second;
            waiting_.pop_back();
            hasCurrent_ = true;
        }
        Track& track = playing_[current_];
        bool ended = false;
        uint64_t tick = 0;
        bool played = true;
        if (track.PlayQuick(bytes, tick))
            atMicroseconds = timeline_->At(tick);
        else
            played = PlayNext(track, bytes, atMicroseconds, ended);
        if (ended) {
            hasCurrent_ = false;
        } else if (!waiting_.empty() && std::pair(track.tick(), current_) > waiting_.front()) {
            // The soonest waiting track plays next, and this one takes its
            // place in the heap: one sift down, where a push and a pop
            // would be two passes.
            const std::size_t next = waiting_.front().second;
            waiting_.front() = {track.tick(), current_};
            SiftDown(waiting_);
            current_ = next;
        }
        if (played)
            return true;
    }
}

// Format 2: each track a pattern of its own, one after another, each
// starting at the default tempo.
bool SmfPlayer::NextInTurn(std::vector<uint8_t>& bytes, uint64_t& atMicroseconds)
{
    while (current_ < playing_.size()) {
        bool ended = false;
        uint64_t tick = 0;
        if (playing_[current_].PlayQuick(bytes, tick)) {
            atMicroseconds = timeline_->At(tick);
            return true;
        }
        if (PlayNext(playing_[current_], bytes, atMicroseconds, ended))
            return true;
        if (ended && ++current_ < playing_.size()) {
            timeline_ = std::make_unique<Timeline>(division_, endMicroseconds_);
            playing_[current_].Advance();
        }
    }
    return false;
}

bool ReadSmf(std::span<const uint8_t> file, SmfSong& song, SmfDamage& damage)
{
    song = SmfSong{};
    SmfHeldBytes held(file);
    SmfPlayer player;
    if (!player.Open(held, damage))
        return false;
    song.format = player.format();
    song.tracks = player.tracks();
    song.cutShortAt = player.cutShortAt();
    uint64_t at = 0;
    for (;;) {
        const std::size_t offset = song.bytes.size();
        if (!player.Next(song.bytes, at))
            break;
        song.events.push_back({at, uint32_t(offset), uint32_t(song.bytes.size() - offset)});
    }
    song.endMicroseconds = player.endMicroseconds();
    return true;
}

bool SmfExtent::Enough(std::span<const uint8_t> prefix)
{
    return Enough(prefix.size(), [prefix](std::size_t at, std::span<uint8_t> into) {
        std::copy_n(prefix.begin() + std::ptrdiff_t(at), into.size(), into.begin());
    });
}

bool SmfExtent::Enough(std::size_t size, const ReadPrefix& read)
{
    if (size > kLargestSmf)
        return true;
    uint8_t bytes[14];
    if (!header_) {
        if (size < 4)
            return false;
        read(0, std::span(bytes, 4));
        if (Big(bytes, 0, 4) != 0x4D546864) // "MThd"
            return true;
        if (size < 14)
            return false;
        read(0, std::span(bytes, 14));
        const uint32_t headerLength = Big(bytes, 4, 4);
        if (headerLength < 6)
            return true;
        header_ = true;
        tracksLeft_ = Big(bytes, 10, 2);
        next_ = 8 + std::size_t(headerLength);
    }
    while (tracksLeft_ > 0) {
        if (size < next_ + 8)
            return false;
        read(next_, std::span(bytes, 8));
        if (Big(bytes, 0, 4) == 0x4D54726B) // "MTrk"
            --tracksLeft_;
        next_ += 8 + std::size_t(Big(bytes, 4, 4));
    }
    return size >= next_;
}

} // namespace orvix
