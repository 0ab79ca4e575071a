#include "host/sources/AlsaSource.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <vector>

#include "host/Visible.h"
#include "host/ports/AlsaSequencer.h"
#include "host/sources/CardOverruns.h"
#include "host/sources/RingSource.h"

namespace orvix {

namespace {

// The sequencer's queue for us: as many events as it allows, so that a
// burst waits there while our ring is full.
constexpr std::size_t kInputPool = 2000;
constexpr std::size_t kInputBuffer = 1 << 20;
// How often the overrun counters of the cards listened to are read.
constexpr auto kOverrunLook = std::chrono::milliseconds(250);

bool SameAddr(const snd_seq_addr_t& a, const snd_seq_addr_t& b)
{
    return a.client == b.client && a.port == b.port;
}

// Two threads (RingSource): the reader takes what the sequencer delivers
// (whole messages, each turned back into its bytes with its status byte)
// into the ring, each with the time the sequencer stamped on it as it
// reached our port; the pusher hands the ring's bytes to the wire with
// that time as the program takes them. Gated, not live: the sequencer
// hands over a sysex of any length as fast as its sender writes it, more
// than the program's receive buffer holds while its handler takes byte
// after byte. Gated, the program takes each byte when it is ready for it,
// and the ring holds the rest.
class AlsaSource final : public RingSource {
public:
    AlsaSource(AlsaSeqPtr seq, std::optional<AlsaPort> target)
        : seq_(std::move(seq)), target_(std::move(target))
    {
        if (snd_midi_event_new(16, &decoder_) == 0)
            snd_midi_event_no_status(decoder_, 1);
    }
    ~AlsaSource() override
    {
        Stop();
        if (decoder_)
            snd_midi_event_free(decoder_);
    }

    uint64_t droppedKernel() const override { return droppedKernel_.load(std::memory_order_relaxed); }

    // The port's own write side, when it has one; before Start.
    std::optional<ThruTarget> wayBack(std::string& why) const override
    {
        if (!target_) {
            why = "bare --in alsa listens to every device, not one (--in alsa:PORT names one)";
            return std::nullopt;
        }
        snd_seq_port_info_t* info = nullptr;
        snd_seq_port_info_alloca(&info);
        const unsigned wanted = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
        if (snd_seq_get_any_port_info(seq_.get(), target_->addr.client, target_->addr.port, info) < 0 ||
            (snd_seq_port_info_get_capability(info) & wanted) != wanted) {
            why = PortNamed() + " only sends: it takes no MIDI";
            return std::nullopt;
        }
        ThruTarget back;
        back.kind = ThruTarget::Kind::Alsa;
        back.text = "alsa:" + target_->entry.name;
        back.port = target_->entry.address;
        return back;
    }

private:
    // Once both threads have ended.
    void Stopped() override
    {
        LookAtOverruns(); // while the cards' inputs are still open for us
        seq_.reset();
    }

    // --- The reader: ready to read once subscribed to the port (or to the
    // devices), as the sequencer keeps nothing for a port not yet
    // subscribed to ---
    void Read() override
    {
        // Subscribe only once the card listens, as for a device: what was
        // played before the program started is not for it.
        if (!inlet().WaitListening())
            return;
        std::string failure;
        if (!Begin(failure)) {
            Reading(kNever);
            notices().Post(SourceState::Gone, "ALSA: " + failure);
            return;
        }
        Reading(kReading);
        const int count = snd_seq_poll_descriptors_count(seq_.get(), POLLIN);
        std::vector<pollfd> fds(std::size_t(std::max(count, 0)) + 1);
        snd_seq_poll_descriptors(seq_.get(), fds.data(), unsigned(count), POLLIN);
        fds.back() = {stopFd(), POLLIN, 0};
        while (!stopping()) {
            const int wait = overruns_.empty() ? -1 : int(kOverrunLook.count());
            if (::poll(fds.data(), fds.size(), wait) < 0 && errno != EINTR)
                return;
            if (!ReadEvents())
                return;
            if (!overruns_.empty() && std::chrono::steady_clock::now() - lastLook_ >= kOverrunLook)
                LookAtOverruns();
        }
    }

    // A hardware port's card: its driver's overruns are watched from now.
    void WatchCard(const AlsaPort& port)
    {
        if (port.hardware && port.card >= 0)
            overruns_.Watch(port.card);
    }

    // What the drivers of the cards listened to lost since the last look;
    // said once.
    void LookAtOverruns()
    {
        lastLook_ = std::chrono::steady_clock::now();
        if (overruns_.empty())
            return;
        const uint64_t lost = overruns_.Rise();
        if (lost == 0)
            return;
        droppedKernel_.fetch_add(lost, std::memory_order_relaxed);
        if (!kernelTold_) {
            kernelTold_ = true;
            notices().Post(notices().state(),
                           "ALSA: the card's driver lost bytes before the sequencer had them (its input buffer "
                           "overran); --in rawmidi: reads the device without that loss");
        }
    }

    bool Begin(std::string& failure)
    {
        snd_seq_t* seq = seq_.get();
        if (!decoder_ || stopFd() < 0) {
            failure = "out of resources";
            return false;
        }
        snd_seq_set_client_pool_input(seq, kInputPool);
        snd_seq_set_input_buffer_size(seq, kInputBuffer);
        // A queue of our own, running in real time, stamps every event
        // that reaches the port. Without one the events count as come when
        // the pusher hands them on.
        const std::optional<AlsaTimeQueue> queue = StartAlsaTimeQueue(seq);
        port_ = CreateAlsaInputPort(seq, "in", queue ? queue->queue : -1);
        if (port_ < 0) {
            failure = std::string("cannot create orvix's port: ") + snd_strerror(port_);
            return false;
        }
        if (queue) {
            queue_ = queue->queue;
            queueZero_ = queue->started - started();
        }
        // Hear of ports that come and go.
        snd_seq_connect_from(seq, port_, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
        if (target_) {
            targetPresent_ = snd_seq_connect_from(seq, port_, target_->addr.client, target_->addr.port) == 0;
            if (targetPresent_)
                WatchCard(*target_);
            else
                notices().Post(SourceState::Gone, PortNamed() + " went away; waiting for it to come back");
        } else {
            for (const AlsaPort& port : AlsaSendingPorts(seq))
                if (port.hardware)
                    ConnectDevice(port);
            SayDevices();
        }
        return true;
    }

    // Everything the sequencer has for us; false when stopped.
    bool ReadEvents()
    {
        for (;;) {
            snd_seq_event_t* event = nullptr;
            const int result = snd_seq_event_input(seq_.get(), &event);
            if (result == -ENOSPC) {
                // The sequencer's queue for us overflowed and it dropped what
                // did not fit. It does not say how much: at least a byte.
                AddDropped(1);
                if (!overrunTold_) {
                    overrunTold_ = true;
                    notices().Post(notices().state(),
                                   "ALSA: the sequencer's queue overran; messages were lost (how many, it does not say)");
                }
                continue;
            }
            if (result < 0 || !event)
                return !stopping();
            if (!Handle(*event))
                return false;
        }
    }

    bool Handle(const snd_seq_event_t& event)
    {
        if (event.source.client == SND_SEQ_CLIENT_SYSTEM && event.source.port == SND_SEQ_PORT_SYSTEM_ANNOUNCE) {
            Announced(event);
            return true;
        }
        if (event.type == SND_SEQ_EVENT_SYSEX) {
            const auto* bytes = static_cast<const uint8_t*>(event.data.ext.ptr);
            return ring().Hold({bytes, event.data.ext.len}, TimeOf(event));
        }
        uint8_t bytes[16];
        const long n = snd_midi_event_decode(decoder_, bytes, sizeof bytes, &event);
        if (n <= 0)
            return true; // not MIDI (a subscription notice, ...)
        return ring().Hold({bytes, std::size_t(n)}, TimeOf(event));
    }

    // An event's time since the source started: its real-time stamp on our
    // queue. Never before the event before it: senders on other CPUs may
    // reach our port a little out of the order they were stamped in, and
    // a timeline that steps back would read as a source that started
    // again.
    std::optional<Clock::Duration> TimeOf(const snd_seq_event_t& event)
    {
        if (queue_ < 0 || event.queue != queue_ ||
            (event.flags & SND_SEQ_TIME_STAMP_MASK) != SND_SEQ_TIME_STAMP_REAL)
            return std::nullopt;
        const Clock::Duration stamp = std::chrono::seconds(event.time.time.tv_sec) +
                                      std::chrono::nanoseconds(event.time.time.tv_nsec);
        lastTime_ = std::max(lastTime_, queueZero_ + stamp);
        return lastTime_;
    }

    void Announced(const snd_seq_event_t& event)
    {
        const snd_seq_addr_t addr = event.data.addr;
        switch (event.type) {
        case SND_SEQ_EVENT_PORT_START: {
            const std::optional<AlsaPort> port = AlsaSendingPort(seq_.get(), addr);
            if (!port)
                return;
            if (!target_) {
                if (port->hardware && ConnectDevice(*port))
                    SayDevices();
            } else if (!targetPresent_ && port->entry.name == target_->entry.name &&
                       snd_seq_connect_from(seq_.get(), port_, addr.client, addr.port) == 0) {
                target_->addr = addr;
                target_->card = port->card;
                targetPresent_ = true;
                WatchCard(*target_);
                notices().Post(SourceState::Connected, PortNamed() + " is back");
            }
            return;
        }
        case SND_SEQ_EVENT_PORT_EXIT:
        case SND_SEQ_EVENT_CLIENT_EXIT: {
            const bool whole = event.type == SND_SEQ_EVENT_CLIENT_EXIT;
            const auto gone = [&](const snd_seq_addr_t& at) { return whole ? addr.client == at.client : SameAddr(addr, at); };
            if (target_ && targetPresent_ && gone(target_->addr)) {
                targetPresent_ = false;
                notices().Post(SourceState::Gone, PortNamed() + " went away; waiting for it to come back");
            }
            if (!target_ && std::erase_if(devices_, [&](const auto& device) { return gone(device.second.addr); }))
                SayDevices();
            return;
        }
        default: return;
        }
    }

    // Bare `alsa`: listens to a device's port; true when newly connected.
    bool ConnectDevice(const AlsaPort& port)
    {
        const int key = port.addr.client << 8 | port.addr.port;
        if (devices_.count(key) || snd_seq_connect_from(seq_.get(), port_, port.addr.client, port.addr.port) < 0)
            return false;
        devices_[key] = port;
        WatchCard(port);
        return true;
    }

    // What bare `alsa` listens to, for the information line.
    void SayDevices()
    {
        if (devices_.empty()) {
            notices().Describe("waiting for a device");
            return;
        }
        std::string text = "connected to ";
        for (auto it = devices_.begin(); it != devices_.end(); ++it)
            text += (it == devices_.begin() ? "'" : ", '") + Visible(it->second.entry.name) + "'";
        notices().Describe(text);
    }

    std::string PortNamed() const { return "ALSA port '" + Visible(target_->entry.name) + "'"; }

    AlsaSeqPtr seq_;
    std::optional<AlsaPort> target_; // the port to listen to; none: our own port
    snd_midi_event_t* decoder_ = nullptr;
    int port_ = -1;
    // Our queue and where its zero stands on the source's timeline (the
    // reader's); the time of the last event stamped.
    int queue_ = -1;
    Clock::Duration queueZero_{};
    Clock::Duration lastTime_{};
    bool targetPresent_ = false;
    std::map<int, AlsaPort> devices_; // bare `alsa`: the devices' ports we listen to, by address
    bool overrunTold_ = false;
    CardOverrunWatch overruns_; // the reader's, then Stop's once it has ended
    std::chrono::steady_clock::time_point lastLook_{};
    bool kernelTold_ = false;
    std::atomic<uint64_t> droppedKernel_{0};
};

} // namespace

std::unique_ptr<Source> MakeAlsaSource(const std::optional<std::string>& port, std::string& error)
{
    AlsaSeqPtr seq = OpenAlsaSequencer(error);
    if (!seq)
        return nullptr;
    std::optional<AlsaPort> target;
    if (port) {
        std::vector<AlsaPort> ports = AlsaSendingPorts(seq.get());
        std::vector<PortEntry> entries;
        for (const AlsaPort& p : ports)
            entries.push_back(p.entry);
        const std::optional<std::size_t> index = MatchPort(kAlsaPorts, entries, *port, error);
        if (!index)
            return nullptr;
        target = ports[*index];
    }
    return std::make_unique<AlsaSource>(std::move(seq), std::move(target));
}

std::optional<std::vector<PortEntry>> ListAlsaPorts(std::string& error)
{
    AlsaSeqPtr seq = OpenAlsaSequencer(error);
    if (!seq)
        return std::nullopt;
    std::vector<PortEntry> entries;
    for (const AlsaPort& p : AlsaSendingPorts(seq.get()))
        entries.push_back(p.entry);
    return entries;
}

} // namespace orvix
