#include "host/sources/AlsaSource.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "host/Visible.h"
#include "host/sources/AlsaSequencer.h"

namespace orvix {

namespace {

// The sequencer's queue for us: as many events as it allows, so that a
// burst waits there rather than being lost.
constexpr std::size_t kInputPool = 2000;
constexpr std::size_t kInputBuffer = 1 << 20;

bool SameAddr(const snd_seq_addr_t& a, const snd_seq_addr_t& b)
{
    return a.client == b.client && a.port == b.port;
}

// The sequencer delivers whole messages; the decoder turns each back into
// its bytes, every one with its status byte.
class AlsaSource final : public Source {
public:
    AlsaSource(AlsaSeqPtr seq, std::optional<AlsaPort> target)
        : seq_(std::move(seq)), target_(std::move(target)), stopFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        if (snd_midi_event_new(16, &decoder_) == 0)
            snd_midi_event_no_status(decoder_, 1);
    }
    ~AlsaSource() override
    {
        Stop();
        if (decoder_)
            snd_midi_event_free(decoder_);
        if (stopFd_ >= 0)
            ::close(stopFd_);
    }

    Pacing pacing() const override { return {MidiWire::Kind::Live, 0}; }
    uint64_t dropped() const override { return dropped_.load(std::memory_order_relaxed); }

    void Start(MidiWire& wire) override
    {
        wire_ = &wire;
        thread_ = std::thread([this] { Run(); });
    }

    void Stop() override
    {
        stop_ = true;
        const uint64_t one = 1;
        if (stopFd_ >= 0)
            [[maybe_unused]] const ssize_t written = ::write(stopFd_, &one, sizeof one);
        if (wire_)
            wire_->Close();
        if (thread_.joinable())
            thread_.join();
        seq_.reset();
    }

private:
    void Run()
    {
        MidiWire& wire = *wire_;
        // Subscribe only once the card listens: what a live wire carries
        // before that is lost anyway.
        if (!wire.WaitListening())
            return;
        std::string failure;
        if (!Begin(failure)) {
            notices().Post(SourceState::Gone, "ALSA: " + failure);
            return;
        }
        const int count = snd_seq_poll_descriptors_count(seq_.get(), POLLIN);
        std::vector<pollfd> fds(std::size_t(std::max(count, 0)) + 1);
        snd_seq_poll_descriptors(seq_.get(), fds.data(), unsigned(count), POLLIN);
        fds.back() = {stopFd_, POLLIN, 0};
        while (!stop_) {
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
                return;
            if (!Read(wire))
                return;
        }
    }

    bool Begin(std::string& failure)
    {
        snd_seq_t* seq = seq_.get();
        if (!decoder_ || stopFd_ < 0) {
            failure = "out of resources";
            return false;
        }
        snd_seq_set_client_pool_input(seq, kInputPool);
        snd_seq_set_input_buffer_size(seq, kInputBuffer);
        port_ = snd_seq_create_simple_port(seq, "in", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                           SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (port_ < 0) {
            failure = std::string("cannot create orvix's port: ") + snd_strerror(port_);
            return false;
        }
        // Hear of ports that come and go.
        snd_seq_connect_from(seq, port_, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
        if (target_) {
            targetPresent_ = snd_seq_connect_from(seq, port_, target_->addr.client, target_->addr.port) == 0;
            if (!targetPresent_)
                notices().Post(SourceState::Gone, PortNamed() + " went away; waiting for it to come back");
        } else {
            for (const AlsaPort& port : AlsaSendingPorts(seq))
                if (port.hardware)
                    snd_seq_connect_from(seq, port_, port.addr.client, port.addr.port);
        }
        return true;
    }

    // Everything the sequencer has for us; false when the wire was closed.
    bool Read(MidiWire& wire)
    {
        for (;;) {
            snd_seq_event_t* event = nullptr;
            const int result = snd_seq_event_input(seq_.get(), &event);
            if (result == -ENOSPC) {
                // The sequencer's queue for us overflowed: at least one
                // message is lost.
                dropped_.fetch_add(1, std::memory_order_relaxed);
                if (!overrunTold_) {
                    overrunTold_ = true;
                    notices().Post(SourceState::Connected, "ALSA: the sequencer overran; messages were lost");
                }
                continue;
            }
            if (result < 0 || !event)
                return true;
            if (!Handle(*event, wire))
                return false;
        }
    }

    bool Handle(const snd_seq_event_t& event, MidiWire& wire)
    {
        if (event.source.client == SND_SEQ_CLIENT_SYSTEM && event.source.port == SND_SEQ_PORT_SYSTEM_ANNOUNCE) {
            Announced(event);
            return true;
        }
        if (event.type == SND_SEQ_EVENT_SYSEX) {
            const auto* bytes = static_cast<const uint8_t*>(event.data.ext.ptr);
            return wire.Push({bytes, event.data.ext.len});
        }
        uint8_t bytes[16];
        const long n = snd_midi_event_decode(decoder_, bytes, sizeof bytes, &event);
        if (n <= 0)
            return true; // not MIDI (a subscription notice, ...)
        return wire.Push({bytes, std::size_t(n)});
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
                if (port->hardware)
                    snd_seq_connect_from(seq_.get(), port_, addr.client, addr.port);
            } else if (!targetPresent_ && port->entry.name == target_->entry.name &&
                       snd_seq_connect_from(seq_.get(), port_, addr.client, addr.port) == 0) {
                target_->addr = addr;
                targetPresent_ = true;
                notices().Post(SourceState::Connected, PortNamed() + " is back");
            }
            return;
        }
        case SND_SEQ_EVENT_PORT_EXIT:
        case SND_SEQ_EVENT_CLIENT_EXIT: {
            const bool whole = event.type == SND_SEQ_EVENT_CLIENT_EXIT;
            if (target_ && targetPresent_ &&
                (whole ? addr.client == target_->addr.client : SameAddr(addr, target_->addr))) {
                targetPresent_ = false;
                notices().Post(SourceState::Gone, PortNamed() + " went away; waiting for it to come back");
            }
            return;
        }
        default: return;
        }
    }

    std::string PortNamed() const { return "ALSA port '" + Visible(target_->entry.name) + "'"; }

    AlsaSeqPtr seq_;
    std::optional<AlsaPort> target_; // the port to listen to; none: our own port
    int stopFd_;
    snd_midi_event_t* decoder_ = nullptr;
    int port_ = -1;
    bool targetPresent_ = false;
    bool overrunTold_ = false;
    MidiWire* wire_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> dropped_{0};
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
