#include "host/sources/SmfReader.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <queue>
#include <tuple>

#include "host/midi/MidiFramer.h"

namespace orvix {

namespace {

constexpr uint32_t kDefaultTempo = 500'000; // microseconds a quarter note: 120 BPM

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

uint32_t Big(std::span<const uint8_t> file, std::size_t at, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | file[at + std::size_t(i)];
    return value;
}

// Ticks to microseconds, one step at a time so that no product overflows:
// between two events that follow each other in time there are fewer than
// 2^28 ticks (one delta time of the later event's track at most).
class Timeline {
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

struct TrackEvent {
    enum class Kind : uint8_t { Bytes, Tempo, End };
    uint64_t tick;
    Kind kind;
    uint32_t value;  // Bytes: offset in the song's bytes; Tempo: microseconds a quarter
    uint32_t length; // Bytes
};

// Reads one track chunk's events; their bytes go onto `bytes`. The last
// track may be cut short: it then ends with its last whole event, and
// `cutShortAt` says where the event cut short starts.
class TrackReader {
public:
    TrackReader(std::span<const uint8_t> file, std::size_t begin, std::size_t end, std::vector<uint8_t>& bytes,
                bool last)
        : file_(file), pos_(begin), end_(end), last_(last), bytes_(bytes)
    {
    }

    std::vector<TrackEvent> Read(std::optional<std::size_t>& cutShortAt)
    {
        std::vector<TrackEvent> events;
        uint64_t tick = 0;
        std::size_t kept = bytes_.size();
        try {
            int running = -1;
            while (pos_ < end_) {
                start_ = pos_;
                kept = bytes_.size();
                if (Event(events, tick, running))
                    return events; // anything after the end of the track is not played
            }
        } catch (const CutShort& cut) {
            bytes_.resize(kept); // of the event cut short
            cutShortAt = cut.offset;
        }
        events.push_back({tick, TrackEvent::Kind::End, 0, 0});
        return events;
    }

    // The track's end-of-track came.
    bool ended() const { return ended_; }

private:
    // One event; true when it is the end of the track. `tick` moves on only
    // once the event is whole.
    bool Event(std::vector<TrackEvent>& events, uint64_t& tick, int& running)
    {
        const uint64_t now = tick + DeltaTime();
        const std::size_t statusAt = pos_;
        uint8_t status = Next();
        if (status < 0x80) {
            if (running < 0)
                throw Damage{statusAt, "running status with no status byte before it"};
            status = uint8_t(running);
            --pos_; // the byte is the event's first data byte
        }
        if (status < 0xF0) {
            running = status;
            const uint32_t at = Begin();
            bytes_.push_back(status);
            const uint8_t count = MidiStatusInfo(status).dataBytes;
            for (uint8_t i = 0; i < count; ++i) {
                const std::size_t dataAt = pos_;
                const uint8_t data = Next();
                if (data >= 0x80)
                    throw Damage{dataAt, "a data byte belongs here, not " + Hex(data)};
                bytes_.push_back(data);
            }
            events.push_back({now, TrackEvent::Kind::Bytes, at, uint32_t(bytes_.size() - at)});
        } else if (status == 0xF0 || status == 0xF7) {
            const uint32_t length = Length();
            const uint32_t at = Begin();
            if (status == 0xF0)
                bytes_.push_back(0xF0);
            bytes_.insert(bytes_.end(), file_.begin() + std::ptrdiff_t(pos_), file_.begin() + std::ptrdiff_t(pos_ + length));
            pos_ += length;
            if (bytes_.size() > at)
                events.push_back({now, TrackEvent::Kind::Bytes, at, uint32_t(bytes_.size() - at)});
        } else if (status == 0xFF) {
            const uint8_t type = Next();
            const uint32_t length = Length();
            if (type == 0x51 && length == 3)
                events.push_back({now, TrackEvent::Kind::Tempo, Big(file_, pos_, 3), 0});
            pos_ += length;
            if (type == 0x2F) {
                events.push_back({now, TrackEvent::Kind::End, 0, 0});
                ended_ = true;
                return true;
            }
        } else {
            throw Damage{statusAt, "event status " + Hex(status) + " cannot stand in a file"};
        }
        tick = now;
        return false;
    }

    [[noreturn]] void Short() const
    {
        if (last_)
            throw CutShort{start_};
        throw Damage{start_, "event cut short by the end of its track"};
    }
    uint8_t Next()
    {
        if (pos_ >= end_)
            Short();
        return file_[pos_++];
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
    uint32_t DeltaTime() { return Variable(); }
    // The length of a system exclusive or meta event, whose bytes must follow.
    uint32_t Length()
    {
        const uint32_t length = Variable();
        if (length > end_ - pos_)
            Short();
        return length;
    }
    uint32_t Begin() const { return uint32_t(bytes_.size()); }

    std::span<const uint8_t> file_;
    std::size_t pos_;
    std::size_t end_;
    bool last_;
    bool ended_ = false;
    std::size_t start_ = 0; // of the event being read
    std::vector<uint8_t>& bytes_;
};

void Play(const TrackEvent& event, Timeline& timeline, SmfSong& song)
{
    const uint64_t at = timeline.At(event.tick);
    switch (event.kind) {
    case TrackEvent::Kind::Bytes: song.events.push_back({at, event.value, event.length}); break;
    case TrackEvent::Kind::Tempo: timeline.SetTempo(event.value); break;
    case TrackEvent::Kind::End: song.endMicroseconds = std::max(song.endMicroseconds, at); break;
    }
}

// Formats 0 and 1: every track on one timeline, merged by tick, ties in
// track order.
void Merge(const std::vector<std::vector<TrackEvent>>& tracks, uint16_t division, SmfSong& song)
{
    using Next = std::tuple<uint64_t, std::size_t, std::size_t>; // tick, track, index
    std::priority_queue<Next, std::vector<Next>, std::greater<>> next;
    for (std::size_t t = 0; t < tracks.size(); ++t)
        if (!tracks[t].empty())
            next.emplace(tracks[t][0].tick, t, 0);
    Timeline timeline(division, 0);
    while (!next.empty()) {
        const auto [tick, t, i] = next.top();
        next.pop();
        Play(tracks[t][i], timeline, song);
        if (i + 1 < tracks[t].size())
            next.emplace(tracks[t][i + 1].tick, t, i + 1);
    }
}

// Format 2: each track a pattern of its own, one after another, each
// starting at the default tempo.
void Sequence(const std::vector<std::vector<TrackEvent>>& tracks, uint16_t division, SmfSong& song)
{
    for (const std::vector<TrackEvent>& track : tracks) {
        Timeline timeline(division, song.endMicroseconds);
        for (const TrackEvent& event : track)
            Play(event, timeline, song);
    }
}

void Read(std::span<const uint8_t> file, SmfSong& song)
{
    if (file.size() > kLargestSmf)
        throw Damage{kLargestSmf, "the file is too large to be a MIDI file"};
    if (file.size() < 8 || Big(file, 0, 4) != 0x4D546864) // "MThd"
        throw Damage{0, "not a Standard MIDI File (no MThd header)"};
    const uint32_t headerLength = Big(file, 4, 4);
    if (headerLength < 6)
        throw Damage{4, "the header is " + std::to_string(headerLength) + " bytes long, too short"};
    if (headerLength > file.size() - 8)
        throw Damage{4, "the header runs past the end of the file"};
    song.format = uint16_t(Big(file, 8, 2));
    song.tracks = uint16_t(Big(file, 10, 2));
    const auto division = uint16_t(Big(file, 12, 2));
    if (song.format > 2)
        throw Damage{8, "format " + std::to_string(song.format) + " is not 0, 1 or 2"};
    if (division & 0x8000) {
        const int fps = -int(int8_t(division >> 8));
        if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || (division & 0xFF) == 0)
            throw Damage{12, "the time division is not a valid SMPTE one"};
    } else if (division == 0) {
        throw Damage{12, "the time division is 0 ticks a quarter note"};
    }

    std::vector<std::vector<TrackEvent>> tracks;
    std::size_t pos = 8 + headerLength;
    while (tracks.size() < song.tracks) {
        const bool last = tracks.size() + 1 == song.tracks;
        const std::size_t left = file.size() - pos;
        if (left < 8 && !(last && left > 0))
            throw Damage{pos, "the header announces " + std::to_string(song.tracks) + " tracks, the file ends after " +
                                  std::to_string(tracks.size())};
        if (left < 8) { // the file ends inside the last track's chunk header
            song.cutShortAt = pos;
            break;
        }
        const uint32_t length = Big(file, pos + 4, 4);
        const bool track = Big(file, pos, 4) == 0x4D54726B; // "MTrk"; other chunks are skipped
        const bool open = length > left - 8; // the chunk says more than the file holds
        if (open && !(last && track))
            throw Damage{pos + 4, "a chunk of " + std::to_string(length) + " bytes runs past the end of the file"};
        if (track) {
            TrackReader reader(file, pos + 8, open ? file.size() : pos + 8 + length, song.bytes, last);
            tracks.push_back(reader.Read(song.cutShortAt));
            if (open && !reader.ended() && !song.cutShortAt)
                song.cutShortAt = file.size();
        }
        pos += 8 + std::size_t(length);
    }
    if (song.format == 2)
        Sequence(tracks, division, song);
    else
        Merge(tracks, division, song);
}

} // namespace

bool ReadSmf(std::span<const uint8_t> file, SmfSong& song, SmfDamage& damage)
{
    song = SmfSong{};
    try {
        Read(file, song);
        return true;
    } catch (const Damage& d) {
        damage.offset = d.offset;
        damage.what = d.what;
        song = SmfSong{};
        return false;
    }
}

bool SmfExtent::Enough(std::span<const uint8_t> prefix)
{
    if (prefix.size() > kLargestSmf)
        return true;
    if (!header_) {
        if (prefix.size() >= 4 && Big(prefix, 0, 4) != 0x4D546864) // "MThd"
            return true;
        if (prefix.size() < 14)
            return false;
        const uint32_t headerLength = Big(prefix, 4, 4);
        if (headerLength < 6)
            return true;
        header_ = true;
        tracksLeft_ = Big(prefix, 10, 2);
        next_ = 8 + std::size_t(headerLength);
    }
    while (tracksLeft_ > 0) {
        if (prefix.size() < next_ + 8)
            return false;
        if (Big(prefix, next_, 4) == 0x4D54726B) // "MTrk"
            --tracksLeft_;
        next_ += 8 + std::size_t(Big(prefix, next_ + 4, 4));
    }
    return prefix.size() >= next_;
}

} // namespace orvix
