#pragma once
// A Standard MIDI File, read into the bytes a MIDI cable would carry and
// when: formats 0 and 1 merged by time (events at the same time in the
// order of their tracks, the first track's first), format 2 played one
// track after another. Tempo changes are honoured (in formats 0 and 1 a
// tempo change in any track applies to the times of every track); meta
// events are not MIDI and give no bytes; system exclusive goes out as its
// bytes (F0 form: F0 and the data, F7 form: the data as it stands); every
// channel event goes out with its status byte, also where the file uses
// running status.
//
// A file cut off inside its last track (a download broken off, a disk that
// filled) plays the events of that track that are whole.
//
// SmfPlayer streams: it checks the whole file first, keeping nothing, then
// reads each track where it stands as it plays (a cursor a track, over the
// file's bytes in memory or read by position), so that what it holds does
// not grow with the file. ReadSmf reads a file held in memory into a song
// at once. Neither does I/O of its own.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace orvix {

struct SmfEvent {
    uint64_t atMicroseconds = 0; // from the start of the file
    uint32_t offset = 0;         // of its bytes in SmfSong::bytes
    uint32_t length = 0;
};

struct SmfSong {
    uint16_t format = 0;
    uint16_t tracks = 0;
    std::vector<SmfEvent> events; // in the order they are played
    std::vector<uint8_t> bytes;   // the bytes of every event, back to back
    uint64_t endMicroseconds = 0; // when the last track ends
    // The file ends inside its last track: where the first byte that is not
    // played stands (an event cut short, or the end of the file when the
    // track's length says more and its end-of-track is missing).
    std::optional<std::size_t> cutShortAt;

    std::span<const uint8_t> Bytes(const SmfEvent& event) const
    {
        return std::span<const uint8_t>(bytes).subspan(event.offset, event.length);
    }
};

struct SmfDamage {
    std::size_t offset = 0; // in the file
    std::string what;
};

// No MIDI file is larger.
constexpr std::size_t kLargestSmf = std::size_t(1) << 30;

// Reads a whole file. False when it is damaged (a bad header, larger than
// kLargestSmf, a chunk that runs past the end before the last track, a
// truncated event in a track before the last, a running status with no
// status before it, an event kind a file cannot hold): where and what in
// `damage`.
bool ReadSmf(std::span<const uint8_t> file, SmfSong& song, SmfDamage& damage);

// Where a file's bytes come from.
class SmfBytes {
public:
    virtual ~SmfBytes() = default;
    virtual std::size_t size() const = 0;
    // The bytes from `at` on, at least one while `at` is before the end:
    // read into `buffer` (as many as fit), or where they are held. Empty at
    // the end, and when they cannot be read (the file shrank, an I/O error).
    virtual std::span<const uint8_t> Fetch(std::size_t at, std::span<uint8_t> buffer) = 0;
    // Fetch needs no buffer.
    virtual bool held() const = 0;
};

// A file held in memory.
class SmfHeldBytes final : public SmfBytes {
public:
    explicit SmfHeldBytes(std::span<const uint8_t> file) : file_(file) {}
    std::size_t size() const override { return file_.size(); }
    std::span<const uint8_t> Fetch(std::size_t at, std::span<uint8_t>) override
    {
        return at < file_.size() ? file_.subspan(at) : std::span<const uint8_t>();
    }
    bool held() const override { return true; }

private:
    std::span<const uint8_t> file_;
};

// Plays a file event by event. Open checks it whole, as ReadSmf does, and
// finds the same damage; Next then hands the events in the order they are
// played. What the player holds is a cursor a track, with a buffer of its
// own unless the bytes are held; the file's bytes must stay as they were
// checked: should they change meanwhile, a track ends where they no longer
// read (DamagedLater says where).
class SmfPlayer {
public:
    SmfPlayer();
    ~SmfPlayer();
    SmfPlayer(const SmfPlayer&) = delete;
    SmfPlayer& operator=(const SmfPlayer&) = delete;

    // False when the file is damaged: where and what in `damage`. `file`
    // must outlive the player.
    bool Open(SmfBytes& file, SmfDamage& damage);

    uint16_t format() const { return format_; }
    uint16_t tracks() const { return tracks_; }
    // As SmfSong::cutShortAt.
    std::optional<std::size_t> cutShortAt() const { return cutShortAt_; }
    // The last track's length says more than the file holds, but its
    // end-of-track is there: where that length stands. It plays whole.
    std::optional<std::size_t> lengthPastEndAt() const { return lengthPastEndAt_; }

    // Appends the next event's bytes to `bytes` and says when it is played;
    // false when there are no more.
    bool Next(std::vector<uint8_t>& bytes, uint64_t& atMicroseconds);
    // When the last track ends: final once Next has returned false.
    uint64_t endMicroseconds() const { return endMicroseconds_; }
    // The first damage a track met while playing, which Open did not find
    // (the file changed after it was checked).
    const std::optional<SmfDamage>& damagedLater() const { return damagedLater_; }

    class Track;

private:
    bool PlayNext(Track& track, std::vector<uint8_t>& bytes, uint64_t& atMicroseconds, bool& ended);
    bool NextMerged(std::vector<uint8_t>& bytes, uint64_t& atMicroseconds);
    bool NextInTurn(std::vector<uint8_t>& bytes, uint64_t& atMicroseconds);

    class Timeline;

    SmfBytes* file_ = nullptr;
    uint16_t format_ = 0;
    uint16_t tracks_ = 0;
    uint16_t division_ = 0;
    std::optional<std::size_t> cutShortAt_;
    std::optional<std::size_t> lengthPastEndAt_;
    std::optional<SmfDamage> damagedLater_;
    uint64_t endMicroseconds_ = 0;
    std::vector<Track> playing_;
    std::unique_ptr<uint8_t[]> buffers_; // the tracks' buffers
    std::unique_ptr<Timeline> timeline_;
    std::vector<std::pair<uint64_t, std::size_t>> waiting_; // a heap of (tick, track), the soonest on top
    std::size_t current_ = 0;                               // the track that plays, outside the heap
    bool hasCurrent_ = false;
};

// How much of a file ReadSmf looks at: the header and the chunks up to the
// last track the header announces (what follows is never played). Fed the
// file's first bytes as they are read, a prefix that only grows, it says
// when reading can stop: all of that is in, the bytes so far are no MIDI
// file, or they are more than kLargestSmf. A stream without end is known
// from its first bytes.
class SmfExtent {
public:
    bool Enough(std::span<const uint8_t> prefix);
    // The same for a prefix of `size` bytes kept elsewhere (a stream
    // spooled to a file): `read` copies bytes of it at a position.
    using ReadPrefix = std::function<void(std::size_t at, std::span<uint8_t> into)>;
    bool Enough(std::size_t size, const ReadPrefix& read);

private:
    bool header_ = false; // the header is read
    uint32_t tracksLeft_ = 0;
    std::size_t next_ = 0; // where the next chunk starts
};

} // namespace orvix
