#include "host/sources/JackSource.h"

#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <semaphore.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <new>
#include <set>
#include <span>
#include <thread>
#include <vector>

#include "host/Visible.h"
#include "host/ports/JackClient.h"

namespace orvix {

namespace {

constexpr const char* kClientName = "orvix";
constexpr const char* kPortName = "in";
// Room for bursts: more than a second of the fastest stream JACK carries
// (about 190,000 short messages a second) and any sysex it can.
constexpr std::size_t kRingBytes = 1 << 20;
// How often a lost server is looked for.
constexpr auto kRetry = std::chrono::milliseconds(250);
// The longest the pusher sleeps with nothing to do; then it hands over
// what the wire's taker has not fetched.
constexpr auto kIdleWake = std::chrono::milliseconds(500);

// What stands before each message in the ring, or before the messages of
// one frame.
struct MessageHeader {
    int64_t usecs; // on the source's timeline (from its start)
    uint32_t size; // of the bytes that follow
    bool timed;    // false: the time is unknown
};

struct RingFree {
    void operator()(jack_ringbuffer_t* ring) const { jack_ringbuffer_free(ring); }
};

// JACK's process callback copies each message into a lock-free ring (it
// must not block or allocate), behind a header with its time (the cycle's
// start and the message's frame in it, mapped from JACK's clock onto ours),
// and wakes the wire's taker. The taker (the CPU thread, or the merge
// thread) fetches the messages when it finds the wire empty (Refill), as
// many as fit without waiting: no thread of ours runs between JACK's and
// the taker's. A thread of our own watches the server and the ports, and
// hands over what the taker cannot fetch without waiting (a message larger
// than the wire, the last bytes of a lost server), waiting while the wire
// is full. Both drain under one gate, which the taker only tries. A message
// that does not fit whole in the ring is dropped and counted.
class JackSource final : public Source, private WireRefill {
public:
    JackSource(JackClientPtr client, std::optional<std::string> target)
        : client_(std::move(client)),
          target_(std::move(target)),
          server_("JACK server '" + Visible(JackServerName()) + "'"),
          ring_(jack_ringbuffer_create(kRingBytes))
    {
        if (!ring_)
            throw std::bad_alloc();
        jack_ringbuffer_mlock(ring_.get());
        sem_init(&wake_, 0, 0);
        joined_.reserve(MidiWire::kCapacity);
    }
    ~JackSource() override
    {
        Stop();
        sem_destroy(&wake_);
    }

    // Gated, not live: JACK hands over a period's messages at once, far
    // faster than a MIDI cable, and a sysex of 16 KB in one piece, more than
    // the program's receive buffer holds while its handler takes byte after
    // byte. Gated, the program takes each byte when it is ready for it, and
    // our ring holds the rest; what does not fit there is counted.
    Pacing pacing() const override { return {MidiWire::Kind::Gated, 0}; }
    bool realTimes() const override { return true; }
    uint64_t dropped() const override { return dropped_.load(std::memory_order_relaxed); }
    uint64_t leftUnread() const override { return unread_.load(std::memory_order_relaxed); }

    void Start(Inlet& inlet) override
    {
        inlet_ = &inlet;
        start_ = std::chrono::steady_clock::now();
        inlet.wire().SetRefill(this);
        taker_.store(&inlet.wire(), std::memory_order_release);
        thread_ = std::thread([this] { Run(); });
    }

    void Stop() override
    {
        stop_ = true;
        sem_post(&wake_);
        if (inlet_)
            inlet_->Close();
        if (thread_.joinable())
            thread_.join();
        client_.reset(); // JACK's callbacks have ended
        taker_ = nullptr;
        if (inlet_) {
            // The taker has stopped (the host ends the CPU thread, the merge
            // its thread, before the source): it asks no more.
            inlet_->wire().SetRefill(nullptr);
        }
        inlet_ = nullptr; // a later Stop (the destructor's) must not touch a wire that may be gone
        // What the ring still holds (the wire was full or closed) is left
        // unread.
        DropRing(unread_);
    }

private:
    // --- JACK's threads ---
    static int Process(jack_nframes_t frames, void* arg)
    {
        auto& self = *static_cast<JackSource*>(arg);
        jack_port_t* port = self.port_.load(std::memory_order_acquire);
        if (!port)
            return 0;
        void* buffer = jack_port_get_buffer(port, frames);
        const uint32_t count = jack_midi_get_event_count(buffer);
        // The cycle's times map its frames onto JACK's clock.
        jack_nframes_t cycleFrames = 0;
        jack_time_t cycleStart = 0, nextCycle = 0;
        float periodUsecs = 0;
        jack_client_t* client = self.active_.load(std::memory_order_acquire);
        const bool timed = count > 0 && client &&
                           jack_get_cycle_times(client, &cycleFrames, &cycleStart, &nextCycle, &periodUsecs) == 0 &&
                           nextCycle >= cycleStart && frames > 0;
        // JACK's clock against ours (both are read without a lock or a
        // system call).
        int64_t offset = 0;
        if (timed) {
            using std::chrono::microseconds;
            const auto ours = std::chrono::steady_clock::now() - self.start_;
            offset = std::chrono::duration_cast<microseconds>(ours).count() - int64_t(jack_get_time());
        }
        // The messages of one frame go under one header, so that the pusher
        // hands them to the wire in one piece; when they do not fit whole,
        // each that fits goes under a header of its own.
        bool wrote = false;
        jack_ringbuffer_t* ring = self.ring_.get();
        for (uint32_t i = 0; i < count;) {
            jack_midi_event_t event;
            if (jack_midi_event_get(&event, buffer, i) != 0) {
                ++i;
                continue;
            }
            const int64_t usecs =
                timed ? int64_t(cycleStart + (nextCycle - cycleStart) * event.time / frames) + offset : 0;
            uint32_t end = i + 1;
            std::size_t size = event.size;
            for (jack_midi_event_t next; end < count && jack_midi_event_get(&next, buffer, end) == 0 &&
                                         next.time == event.time;
                 ++end)
                size += next.size;
            if (end - i > 1 && jack_ringbuffer_write_space(ring) >= sizeof(MessageHeader) + size) {
                const MessageHeader header{usecs, uint32_t(size), timed};
                jack_ringbuffer_write(ring, reinterpret_cast<const char*>(&header), sizeof header);
                for (; i < end; ++i) {
                    jack_midi_event_get(&event, buffer, i);
                    jack_ringbuffer_write(ring, reinterpret_cast<const char*>(event.buffer), event.size);
                }
                wrote = true;
                continue;
            }
            if (jack_ringbuffer_write_space(ring) >= sizeof(MessageHeader) + event.size) {
                const MessageHeader header{usecs, uint32_t(event.size), timed};
                jack_ringbuffer_write(ring, reinterpret_cast<const char*>(&header), sizeof header);
                jack_ringbuffer_write(ring, reinterpret_cast<const char*>(event.buffer), event.size);
                wrote = true;
            } else {
                self.dropped_.fetch_add(event.size, std::memory_order_relaxed);
            }
            ++i;
        }
        if (wrote) {
            // The taker fetches what came; the wake takes no lock.
            self.pending_.store(true, std::memory_order_seq_cst);
            if (MidiWire* taker = self.taker_.load(std::memory_order_acquire))
                taker->NotifyTaker();
            else
                sem_post(&self.wake_);
        }
        return 0;
    }

    static void Shutdown(jack_status_t, const char*, void* arg)
    {
        auto& self = *static_cast<JackSource*>(arg);
        self.serverGone_ = true;
        sem_post(&self.wake_);
    }

    static void PortRegistration(jack_port_id_t, int, void* arg)
    {
        auto& self = *static_cast<JackSource*>(arg);
        self.portsChanged_ = true;
        sem_post(&self.wake_);
    }

    // A connection of our port was made, or ended: its other end went
    // away, or someone took it apart.
    static void PortConnect(jack_port_id_t a, jack_port_id_t b, int connect, void* arg)
    {
        auto& self = *static_cast<JackSource*>(arg);
        jack_client_t* client = self.active_.load(std::memory_order_acquire);
        jack_port_t* port = self.port_.load(std::memory_order_acquire);
        if (!client || !port)
            return;
        if (jack_port_by_id(client, a) != port && jack_port_by_id(client, b) != port)
            return;
        if (!connect)
            self.linkLost_ = true;
        self.linksChanged_ = true;
        sem_post(&self.wake_);
    }

    // --- The pusher thread ---
    void Run()
    {
        Inlet& inlet = *inlet_;
        // Connect only once the card listens: what a live wire carries
        // before that is lost anyway.
        if (!inlet.WaitListening())
            return;
        if (!Begin())
            Lost();
        else if (target_ && !targetPresent_)
            notices().Post(SourceState::Gone, PortNamed() + " went away; waiting for it to come back");
        while (!stop_) {
            if (!client_) {
                Wait(kRetry);
                if (!stop_)
                    LookForServer();
                continue;
            }
            Wait(kIdleWake);
            if (!Help(inlet, Hand::Help))
                return;
            if (serverGone_)
                Lost();
            else if (linkLost_ || portsChanged_ || linksChanged_)
                Review();
        }
    }

    // Sleeps until JACK or Stop has something for us, or the time is up.
    void Wait(std::chrono::milliseconds most)
    {
        timespec until{};
        clock_gettime(CLOCK_MONOTONIC, &until);
        const auto ns = until.tv_nsec + std::chrono::nanoseconds(most).count();
        until.tv_sec += time_t(ns / 1'000'000'000);
        until.tv_nsec = long(ns % 1'000'000'000);
        while (sem_clockwait(&wake_, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR) {
        }
    }

    // --- The taker's thread ---
    // The wire is empty: what the ring holds, as far as it fits.
    // It is asked at every key test that finds the wire empty: with
    // nothing come since the last fetch, it costs one load.
    // The wire asked is the inlet's: the fetch goes through the inlet.
    void Refill(MidiWire& /*wire*/) override
    {
        if (!pending_.load(std::memory_order_relaxed))
            return;
        if (!TryEnterDrain())
            return; // the pusher drains: it wakes the taker when done
        // Cleared before the ring is read: a message written after the
        // read sets it again.
        pending_.exchange(false, std::memory_order_seq_cst);
        Drain(*inlet_, Hand::Fetch);
        LeaveDrain(inlet_->wire());
    }

    // --- Draining, on either thread ---
    // Fetch (the taker): what the wire queues without waiting; a message
    // it could never queue so is left for the pusher. Help (the pusher):
    // the same, and such a message waiting. All (the pusher): everything,
    // waiting while the wire is full.
    enum class Hand { Fetch, Help, All };

    // Hands the ring's messages to the inlet, each with its time, under
    // the gate; false when the wire was closed.
    bool Drain(Inlet& inlet, Hand hand)
    {
        // A message is taken once its header and all its bytes are in (the
        // callback writes them one after the other).
        MessageHeader header{};
        while (jack_ringbuffer_peek(ring_.get(), reinterpret_cast<char*>(&header), sizeof header) == sizeof header &&
               jack_ringbuffer_read_space(ring_.get()) >= sizeof header + header.size) {
            // The message's bytes: one piece, or two where the ring wraps.
            jack_ringbuffer_data_t parts[2];
            jack_ringbuffer_get_read_vector(ring_.get(), parts);
            std::span<const uint8_t> pieces[2];
            std::size_t skip = sizeof header, left = header.size;
            for (std::size_t p = 0, k = 0; p < 2; ++p) {
                const std::size_t from = std::min(skip, parts[p].len);
                skip -= from;
                const std::size_t n = std::min(left, parts[p].len - from);
                if (n == 0)
                    continue;
                pieces[k++] = {reinterpret_cast<const uint8_t*>(parts[p].buf) + from, n};
                left -= n;
            }
            const SourceTime time{std::chrono::microseconds(header.usecs)};
            const SourceTime* at = header.timed ? &time : nullptr;
            bool queued = false;
            if (hand != Hand::All) {
                std::span<const uint8_t> whole = pieces[0];
                if (!pieces[1].empty() && header.size <= joined_.capacity()) {
                    joined_.assign(pieces[0].begin(), pieces[0].end());
                    joined_.insert(joined_.end(), pieces[1].begin(), pieces[1].end());
                    whole = joined_;
                }
                queued = whole.size() == header.size && inlet.TryPush(whole, at);
                if (!queued && inlet.wire().queued() != 0) {
                    pending_.store(true, std::memory_order_seq_cst);
                    return true; // the taker fetches it once the wire is empty
                }
                if (!queued && hand == Hand::Fetch) {
                    sem_post(&wake_); // larger than the wire: the pusher waits
                    return true;
                }
            }
            if (!queued)
                for (const std::span<const uint8_t> piece : pieces)
                    if (!piece.empty() && !(at ? inlet.Push(piece, *at) : inlet.Push(piece)))
                        return false;
            jack_ringbuffer_read_advance(ring_.get(), sizeof header + header.size);
        }
        return true;
    }

    // The gate: held by whoever drains. The taker only tries, and leaves
    // word when it finds the gate held, so that the pusher wakes it as it
    // leaves: the taker may have found the wire empty while the ring was
    // not, and then wait.
    static constexpr unsigned kHeld = 1, kMissed = 2;
    bool TryEnterDrain()
    {
        unsigned state = drain_.load(std::memory_order_relaxed);
        for (;;) {
            if (state == 0) {
                if (drain_.compare_exchange_weak(state, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
                    return true;
            } else if ((state & kMissed) != 0 ||
                       drain_.compare_exchange_weak(state, state | kMissed, std::memory_order_relaxed,
                                                    std::memory_order_relaxed)) {
                return false;
            }
        }
    }
    // The pusher: the taker holds the gate only while it moves what fits.
    void EnterDrain()
    {
        for (unsigned tries = 0;; ++tries) {
            unsigned state = 0;
            if (drain_.compare_exchange_weak(state, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
                return;
            if (tries < 16)
                std::this_thread::yield();
            else
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    void LeaveDrain(MidiWire& wire)
    {
        if ((drain_.exchange(0, std::memory_order_acq_rel) & kMissed) != 0)
            wire.NotifyTaker();
    }

    // Counts what the ring holds (as dropped, or left unread) and empties
    // it, with no writer.
    void DropRing(std::atomic<uint64_t>& count)
    {
        EnterDrain();
        MessageHeader header{};
        while (jack_ringbuffer_read(ring_.get(), reinterpret_cast<char*>(&header), sizeof header) == sizeof header) {
            count.fetch_add(header.size, std::memory_order_relaxed);
            jack_ringbuffer_read_advance(ring_.get(), header.size);
        }
        jack_ringbuffer_reset(ring_.get());
        drain_.store(0, std::memory_order_release);
    }

    // The pusher's turn: what the taker has not fetched.
    bool Help(Inlet& inlet, Hand hand)
    {
        EnterDrain();
        const bool open = Drain(inlet, hand);
        LeaveDrain(inlet.wire());
        return open;
    }

    // Our port, its callbacks and its connections on a newly opened client;
    // false when the server is gone already.
    bool Begin()
    {
        jack_client_t* client = client_.get();
        serverGone_ = false;
        portsChanged_ = false;
        linkLost_ = false;
        linksChanged_ = false;
        // No writer: the client is not active yet. A lost server's last
        // bytes have been handed over, unless the wire was closed.
        DropRing(dropped_);
        if (jack_set_process_callback(client, Process, this) != 0 ||
            jack_set_port_registration_callback(client, PortRegistration, this) != 0 ||
            jack_set_port_connect_callback(client, PortConnect, this) != 0)
            return false;
        jack_on_info_shutdown(client, Shutdown, this);
        active_ = client;
        if (jack_activate(client) != 0)
            return false;
        // Registered once active, so that whoever sees the port can connect
        // to it at once.
        port_ = jack_port_register(client, kPortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput | JackPortIsTerminal, 0);
        if (!port_)
            return false;
        linked_.clear();
        targetPresent_ = false;
        Connect();
        SayLinks();
        return true;
    }

    // Connects what is there and not yet connected: the named port, or every
    // physical MIDI capture port.
    void Connect()
    {
        jack_client_t* client = client_.get();
        const char* me = jack_port_name(port_);
        if (target_) {
            if (!targetPresent_ && jack_port_by_name(client, target_->c_str())) {
                const int result = jack_connect(client, target_->c_str(), me);
                targetPresent_ = result == 0 || result == EEXIST;
            }
            return;
        }
        // A device that went away and comes back under its name is connected
        // again; one that stays is connected once.
        const std::vector<std::string> physical = JackMidiSenders(client, true);
        std::erase_if(linked_, [&](const std::string& name) {
            return std::find(physical.begin(), physical.end(), name) == physical.end();
        });
        for (const std::string& name : physical)
            if (linked_.insert(name).second)
                jack_connect(client, name.c_str(), me);
    }

    // Ports came or went, or a connection of ours ended. The named port
    // stays connected whenever it is there.
    void Review()
    {
        const bool lost = linkLost_.exchange(false);
        portsChanged_ = false;
        if (target_ && targetPresent_ && lost) {
            targetPresent_ = false;
            notices().Post(SourceState::Gone, PortNamed() + " went away; waiting for it to come back");
        }
        linksChanged_ = false;
        const bool wasPresent = targetPresent_;
        Connect();
        if (target_ && targetPresent_ && !wasPresent)
            notices().Post(SourceState::Connected, PortNamed() + " is back");
        SayLinks();
    }

    // What our own port is connected to, for the information line: the
    // hardware it joined and whatever else was connected to it.
    void SayLinks()
    {
        if (target_)
            return;
        std::string text;
        if (const char** ports = jack_port_get_all_connections(client_.get(), port_)) {
            for (const char** port = ports; *port; ++port)
                text += (text.empty() ? "'" : ", '") + Visible(*port) + "'";
            jack_free(ports);
        }
        notices().Describe(text.empty() ? "no port connected to " + Visible(jack_port_name(port_))
                                        : "connected to " + text);
    }

    void Lost()
    {
        client_.reset();
        active_ = nullptr;
        port_ = nullptr;
        // The client is closed: the ring has its last bytes.
        if (inlet_)
            Help(*inlet_, Hand::All);
        notices().Post(SourceState::Gone, server_ + " went away; waiting for it to come back");
    }

    void LookForServer()
    {
        std::string ignored;
        client_ = OpenJackClient(kClientName, ignored);
        if (!client_)
            return;
        if (!Begin()) {
            client_.reset();
            active_ = nullptr;
            port_ = nullptr;
            return;
        }
        if (!target_)
            notices().Post(SourceState::Connected, server_ + " is back");
        else if (targetPresent_)
            notices().Post(SourceState::Connected, server_ + " is back; listening to '" + Visible(*target_) + "'");
        else
            notices().Post(SourceState::Gone, server_ + " is back; waiting for " + PortNamed());
    }

    std::string PortNamed() const { return "JACK port '" + Visible(*target_) + "'"; }

    JackClientPtr client_;
    const std::optional<std::string> target_; // the port to listen to; none: our own port
    const std::string server_;                // for messages
    std::unique_ptr<jack_ringbuffer_t, RingFree> ring_;
    sem_t wake_{};
    // Our port and the client it is on, also for JACK's threads.
    std::atomic<jack_port_t*> port_{nullptr};
    std::atomic<jack_client_t*> active_{nullptr};
    bool targetPresent_ = false;
    std::set<std::string> linked_; // physical ports connected on this client
    Inlet* inlet_ = nullptr;
    // The source's zero (set before JACK's thread runs).
    std::chrono::steady_clock::time_point start_{};
    // The wire for JACK's process callback to wake the taker of.
    std::atomic<MidiWire*> taker_{nullptr};
    // The drain gate (kHeld, kMissed), and where a message the ring splits
    // is joined for the taker (as large as the wire).
    std::atomic<unsigned> drain_{0};
    // The callback has written since the taker's last fetch.
    std::atomic<bool> pending_{false};
    std::vector<uint8_t> joined_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> serverGone_{false};
    std::atomic<bool> portsChanged_{false};
    std::atomic<bool> linkLost_{false};
    std::atomic<bool> linksChanged_{false};
    std::atomic<uint64_t> dropped_{0};
    std::atomic<uint64_t> unread_{0};
};

} // namespace

std::unique_ptr<Source> MakeJackSource(const std::optional<std::string>& port, std::string& error)
{
    JackClientPtr client = OpenJackClient(kClientName, error);
    if (!client)
        return nullptr;
    std::optional<std::string> target;
    if (port) {
        std::vector<PortEntry> ports;
        for (std::string& name : JackMidiSenders(client.get()))
            ports.push_back({std::move(name), {}});
        const std::optional<std::size_t> index = MatchPort(kJackPorts, ports, *port, error);
        if (!index)
            return nullptr;
        target = ports[*index].name;
    }
    return std::make_unique<JackSource>(std::move(client), std::move(target));
}

std::optional<std::vector<PortEntry>> ListJackPorts(std::string& error)
{
    JackClientPtr client = OpenJackClient(kClientName, error);
    if (!client)
        return std::nullopt;
    std::vector<PortEntry> ports;
    for (std::string& name : JackMidiSenders(client.get()))
        ports.push_back({std::move(name), {}});
    return ports;
}

} // namespace orvix
