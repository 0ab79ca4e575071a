#include "host/thru/JackThru.h"

#include <jack/midiport.h>
#include <semaphore.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <optional>
#include <thread>

#include "host/Visible.h"
#include "host/ports/JackClient.h"
#include "host/ports/PortMatch.h"
#include "host/thru/ThruMessages.h"

namespace orvix {

namespace {

constexpr PortSystem kJackTakers{"jack", "JACK", "send to"};
constexpr const char* kClientName = "orvix";
constexpr const char* kPortName = "out";
// The longest message the thru frames: a sysex longer than this, or than
// JACK's port buffer, is left out and said.
constexpr std::size_t kLongestMessage = 1 << 16;
// The longest the watcher sleeps between passes; a post to the semaphore wakes it sooner.
constexpr std::chrono::milliseconds kWatchWake{250};

// The ports that take MIDI (other clients' input ports), in the server's
// order; only the physical ones when asked.
std::vector<std::string> JackMidiTakers(jack_client_t* client, bool physicalOnly)
{
    std::vector<std::string> names;
    const unsigned long flags = JackPortIsInput | (physicalOnly ? JackPortIsPhysical : 0);
    // The server may have given this client another name than the one it asked for, so the name is
    // read back. The colon keeps a client whose name merely starts the same from being taken for
    // this one.
    const std::string own = std::string(jack_get_client_name(client)) + ":";
    // Null when no port matches, which leaves the list empty. The names are copied because the
    // array is freed below.
    if (const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, flags)) {
        for (const char** port = ports; *port; ++port)
            if (std::string_view(*port).rfind(own, 0) != 0)
                names.emplace_back(*port);
        jack_free(ports);
    }
    return names;
}

class JackThru final : public Thru {
public:
    JackThru(const ThruTarget& target, JackClientPtr client, std::optional<std::string> port)
        : Thru(target.Label(), kRingBytes),
          client_(std::move(client)),
          raw_(client_.get()),
          target_(std::move(port)),
          messages_(kLongestMessage)
    {
        sem_init(&wake_, 0, 0);
    }
    ~JackThru() override
    {
        // Joins the watcher and closes the client first, since both the watcher and JACK's
        // callbacks use the semaphore.
        Finish();
        sem_destroy(&wake_);
    }

    // Registers the port, activates and connects; false with the reason.
    bool Begin(std::string& error)
    {
        jack_client_t* client = client_.get();
        // JACK accepts callbacks only while the client is inactive, so they are set before
        // jack_activate.
        if (jack_set_process_callback(client, Process, this) != 0 ||
            jack_set_port_registration_callback(client, PortRegistration, this) != 0 ||
            jack_set_port_connect_callback(client, PortConnect, this) != 0) {
            error = "the server refused the callbacks";
            return false;
        }
        jack_on_info_shutdown(client, Shutdown, this);
        // Registered before activation because Process uses port_ without testing it, and may run
        // as soon as the client is active.
        port_ =
            jack_port_register(client, kPortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput | JackPortIsTerminal, 0);
        if (!port_) {
            error = "the server refused the port " + std::string(kPortName);
            return false;
        }
        if (jack_activate(client) != 0) {
            error = "the client could not be activated";
            return false;
        }
        active_ = true;
        if (target_) {
            const int result = jack_connect(client, jack_port_name(port_), target_->c_str());
            // EEXIST means the connection was already there, which is as good as a new one.
            connected_ = result == 0 || result == EEXIST;
            if (!connected_) {
                error = "cannot connect to '" + Visible(*target_) + "'";
                return false;
            }
        } else {
            // Results are ignored: a physical port that refuses does not stop the others, and
            // having none at all is no error.
            for (const std::string& name : JackMidiTakers(client, true))
                jack_connect(client, jack_port_name(port_), name.c_str());
        }
        // Started last, so connected_ is written here before the watcher, its only user from then
        // on, can read it.
        watcher_ = std::thread([this] { Watch(); });
        return true;
    }

    // Can be called more than once: the destructor calls it again after an explicit call. It also
    // cleans up after a Begin that failed partway, when the watcher or the activation may be
    // lacking.
    void Finish() override
    {
        if (finished_)
            return;
        finished_ = true;
        // A period or two to send what the ring holds.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
        // Waits only while a process callback can still empty the ring; without an active client
        // or a server the wait would be for nothing.
        while (active_ && !serverGone_ && (ring().size() > 0 || pendingSize_.load() > 0) &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // stop_ is set before the post, so the watcher wakes at once and sees it. It is joined
        // before the client closes because it calls JACK through client_.
        stop_ = true;
        sem_post(&wake_);
        if (watcher_.joinable())
            watcher_.join();
        if (active_ && !serverGone_)
            jack_deactivate(client_.get());
        client_.reset();
        active_ = false;
        // Counted after the client has closed, when no process callback can still take bytes from
        // the ring.
        CountDropped(ring().Discard() + pendingSize_.load());
        if (const uint64_t tooLong = messages_.tooLong() + tooBig_.load(); tooLong > 0)
            notices().Post(SourceState::Failed, label() + ": " + std::to_string(tooLong) +
                                                    " bytes of messages too long for a JACK port were not sent");
        // Bytes already named as too long are taken out: with 10 left out, 6 of them too long,
        // this notice says 4.
        if (const uint64_t stray = messages_.leftOut() - messages_.tooLong(); stray > 0)
            notices().Post(SourceState::Failed, label() + ": " + std::to_string(stray) +
                                                    " bytes that made no whole message were not sent");
    }

private:
    uint64_t uncarried() const override { return messages_.leftOut() + tooBig_.load(); }
    bool SendsAtTimes() const override { return true; }

    // The cycle being processed, on JACK's clock (microseconds), and where
    // the source's zero lies on it, when the thru keeps times.
    struct Cycle {
        jack_nframes_t frames = 0;
        int64_t start = 0, next = 0;
        int64_t zero = 0;
        bool timed = false;
    };
    Cycle CycleNow(jack_nframes_t frames)
    {
        Cycle cycle;
        cycle.frames = frames;
        jack_nframes_t cycleFrames = 0;
        jack_time_t start = 0, next = 0;
        float periodUsecs = 0;
        if (!times() || frames == 0 || jack_get_cycle_times(raw_, &cycleFrames, &start, &next, &periodUsecs) != 0 ||
            next <= start)
            return cycle;
        // Ours against JACK's clock, both read without a lock or a system
        // call.
        using std::chrono::microseconds;
        const auto sinceZero = std::chrono::steady_clock::now() - sourceZero();
        cycle.start = int64_t(start);
        cycle.next = int64_t(next);
        cycle.zero = int64_t(jack_get_time()) - std::chrono::duration_cast<microseconds>(sinceZero).count();
        cycle.timed = true;
        return cycle;
    }

    // --- JACK's process thread: no locks, no allocation ---
    static int Process(jack_nframes_t frames, void* arg)
    {
        auto& self = *static_cast<JackThru*>(arg);
        void* buffer = jack_port_get_buffer(self.port_, frames);
        jack_midi_clear_buffer(buffer);
        if (self.away()) {
            self.DropHeld();
            return 0;
        }
        self.SendAll(buffer, self.CycleNow(frames));
        return 0;
    }

    // Sends what is due in this cycle: with times, each message at its
    // source time one period late, at its own frame (a late one at once);
    // without, everything at once.
    void SendAll(void* buffer, const Cycle& cycle)
    {
        ThruRing& ring = this->ring();
        jack_nframes_t last = 0; // a buffer's events never go back in time
        for (;;) {
            if (!pending_) {
                const std::span<const uint8_t> bytes = Sendable();
                if (bytes.empty())
                    break;
                const uint64_t first = ring.head();
                std::size_t used = 0;
                while (used < bytes.size() && !pending_)
                    pending_ = messages_.Feed(bytes[used++]);
                // A message stands at the time of its last byte: it can go
                // no earlier.
                if (pending_ && times())
                    pendingAt_ = times()->TimeOf(first + used - 1);
                ring.Consume(used);
                if (const uint64_t leftOut = messages_.leftOut(); leftOut != countedLeftOut_) {
                    CountDropped(leftOut - countedLeftOut_);
                    countedLeftOut_ = leftOut;
                }
                if (!pending_)
                    continue;
                pendingSize_.store(pending_->fromSource, std::memory_order_relaxed);
            }
            jack_nframes_t offset = last;
            if (cycle.timed && pendingAt_) {
                int64_t due = cycle.zero + std::chrono::duration_cast<std::chrono::microseconds>(*pendingAt_).count() +
                              (cycle.next - cycle.start) + lag_;
                // Later than a period after its time (its source's zero is
                // later than the thru's, or the host was held up): from now
                // on every message is that much later, so that the spacing
                // holds.
                if (due < cycle.start) {
                    lag_ += cycle.start - due;
                    due = cycle.start;
                }
                if (due >= cycle.next)
                    break; // a later cycle's
                if (due > cycle.start)
                    offset = std::max(last, jack_nframes_t((due - cycle.start) * int64_t(cycle.frames) /
                                                           (cycle.next - cycle.start)));
                offset = std::min(offset, cycle.frames - 1);
            }
            if (jack_midi_event_write(buffer, offset, pending_->bytes.data(), pending_->bytes.size()) != 0) {
                // The port's buffer is full: the message waits for the next
                // period, unless it could never fit.
                if (jack_midi_get_event_count(buffer) > 0)
                    break;
                tooBig_.fetch_add(pending_->fromSource, std::memory_order_relaxed);
                CountDropped(pending_->fromSource);
            } else {
                CountSent(pending_->fromSource);
                last = offset;
            }
            pending_.reset();
            pendingAt_.reset();
            pendingSize_.store(0, std::memory_order_relaxed);
        }
    }

    // --- JACK's other threads: only flags and the semaphore ---
    static void Shutdown(jack_status_t, const char*, void* arg)
    {
        auto& self = *static_cast<JackThru*>(arg);
        self.serverGone_ = true;
        self.SetAway(true);
        sem_post(&self.wake_);
    }

    static void PortRegistration(jack_port_id_t, int, void* arg)
    {
        auto& self = *static_cast<JackThru*>(arg);
        self.portsChanged_ = true;
        sem_post(&self.wake_);
    }

    static void PortConnect(jack_port_id_t a, jack_port_id_t b, int connect, void* arg)
    {
        auto& self = *static_cast<JackThru*>(arg);
        // Only a lost connection matters, and only with a named target, the one kind the watcher
        // reconnects.
        if (connect || !self.target_)
            return;
        jack_client_t* client = self.raw_;
        if (jack_port_by_id(client, a) != self.port_ && jack_port_by_id(client, b) != self.port_)
            return;
        self.linkLost_ = true;
        sem_post(&self.wake_);
    }

    // --- The watcher: says what happened, connects the port again ---
    void Watch()
    {
        while (!stop_) {
            timespec until{};
            clock_gettime(CLOCK_MONOTONIC, &until);
            // sem_clockwait takes an absolute time with nanoseconds below one second: 900,000,000
            // plus 250,000,000 becomes one second more and 150,000,000.
            const auto ns = until.tv_nsec + std::chrono::nanoseconds(kWatchWake).count();
            until.tv_sec += time_t(ns / 1'000'000'000);
            until.tv_nsec = long(ns % 1'000'000'000);
            // A signal can interrupt the wait; it resumes with the same deadline, so the sleep
            // does not grow.
            while (sem_clockwait(&wake_, CLOCK_MONOTONIC, &until) != 0 && errno == EINTR) {
            }
            if (stop_)
                return;
            if (serverGone_) {
                if (!saidGone_) {
                    saidGone_ = true;
                    notices().Post(SourceState::Gone, label() + ": the JACK server went away; nothing more is sent");
                }
                // The thread keeps looping until stop_ is set, but says this only once and makes
                // no more JACK calls.
                continue;
            }
            if (!target_)
                continue;
            jack_client_t* client = client_.get();
            // The callback reports any connection of port_ that ends, so the link to the target
            // itself is checked before it is called lost.
            if (linkLost_.exchange(false) && connected_ && !jack_port_connected_to(port_, target_->c_str())) {
                connected_ = false;
                SetAway(true);
                notices().Post(SourceState::Gone, label() + ": JACK port '" + Visible(*target_) +
                                                      "' went away; waiting for it to come back");
            }
            // Comes after the lost-link test, so a target that vanished and returned between two
            // passes is marked away and connected again in the same pass.
            if (portsChanged_.exchange(false) && !connected_ && jack_port_by_name(client, target_->c_str())) {
                const int result = jack_connect(client, jack_port_name(port_), target_->c_str());
                if (result == 0 || result == EEXIST) {
                    connected_ = true;
                    // From here on Process sends again instead of discarding.
                    SetAway(false);
                    notices().Post(SourceState::Connected,
                                   label() + ": JACK port '" + Visible(*target_) + "' is back");
                }
            }
        }
    }

    JackClientPtr client_;
    jack_client_t* const raw_; // for JACK's threads, which may call while client_ closes
    const std::optional<std::string> target_;
    jack_port_t* port_ = nullptr;
    // The process thread's own.
    ThruMessages messages_;
    std::optional<ThruMessages::Message> pending_;
    std::optional<Clock::Duration> pendingAt_; // its source time, when kept
    int64_t lag_ = 0;                          // microseconds later than a period after the source time
    uint64_t countedLeftOut_ = 0; // of messages_.leftOut(), counted as dropped
    std::atomic<uint64_t> pendingSize_{0};
    std::atomic<uint64_t> tooBig_{0};

    sem_t wake_{};
    std::thread watcher_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> active_{false};
    std::atomic<bool> serverGone_{false};
    std::atomic<bool> portsChanged_{false};
    std::atomic<bool> linkLost_{false};
    bool connected_ = false; // the watcher's
    bool saidGone_ = false;
    bool finished_ = false;
};

} // namespace

std::unique_ptr<Thru> OpenJackThru(const ThruTarget& target, std::string& error)
{
    JackClientPtr client = OpenJackClient(kClientName, error);
    if (!client) {
        error = target.Label() + ": " + error;
        return nullptr;
    }
    std::optional<std::string> port;
    if (target.port) {
        std::vector<PortEntry> ports;
        // JACK ports are known by name alone, so the address stays empty. The full name found here
        // is what jack_connect needs later.
        for (std::string& name : JackMidiTakers(client.get(), false))
            ports.push_back({std::move(name), {}});
        const std::optional<std::size_t> index = MatchPort(kJackTakers, ports, *target.port, error);
        if (!index) {
            error = target.Label() + ": " + error;
            return nullptr;
        }
        port = ports[*index].name;
    }
    auto thru = std::make_unique<JackThru>(target, std::move(client), std::move(port));
    // On failure the object is destroyed on return, and its Finish undoes whatever Begin had set
    // up.
    if (!thru->Begin(error)) {
        error = target.Label() + ": " + error;
        return nullptr;
    }
    return thru;
}

} // namespace orvix
