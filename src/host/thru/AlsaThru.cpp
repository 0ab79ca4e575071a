#include "host/thru/AlsaThru.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "host/Visible.h"
#include "host/ports/AlsaSequencer.h"
#include "host/ports/PortMatch.h"
#include "host/thru/AlsaThruEncoder.h"
#include "host/thru/AlsaThruPace.h"
#include "host/thru/ThreadedThru.h"

namespace orvix {

namespace {

constexpr PortSystem kAlsaTakers{"alsa", "ALSA", "send to"};

// `entry` is the text form that MatchPort compares and messages print; `addr` is the same address
// in the form that snd_seq_connect_to needs.
struct Taker {
    PortEntry entry; // "client:port", address "C:P"
    snd_seq_addr_t addr{};
    bool hardware = false;
};

// The ports that take MIDI (writable and open to subscription), in the
// order of their addresses, leaving out the system ports and our own.
std::vector<Taker> AlsaTakingPorts(snd_seq_t* seq)
{
    std::vector<Taker> ports;
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq, client) >= 0) {
        const int id = snd_seq_client_info_get_client(client);
        if (id == SND_SEQ_CLIENT_SYSTEM || id == snd_seq_client_id(seq))
            continue;
        snd_seq_port_info_set_client(port, id);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq, port) >= 0) {
            const unsigned caps = snd_seq_port_info_get_capability(port);
            const unsigned wanted = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
            if ((caps & wanted) != wanted || (caps & SND_SEQ_PORT_CAP_NO_EXPORT))
                continue;
            Taker taker;
            taker.addr = *snd_seq_port_info_get_addr(port);
            // Appended piece by piece: GCC 12 warns falsely on the
            // concatenation once the build is trained (tools/trained-build.sh).
            taker.entry.name = snd_seq_client_info_get_name(client);
            taker.entry.name += ':';
            taker.entry.name += snd_seq_port_info_get_name(port);
            taker.entry.address = std::to_string(taker.addr.client) + ":" + std::to_string(taker.addr.port);
            taker.hardware = (snd_seq_port_info_get_type(port) & SND_SEQ_PORT_TYPE_HARDWARE) != 0;
            ports.push_back(std::move(taker));
        }
    }
    return ports;
}

// How long the end waits for the sequencer to let go of our port.
constexpr std::chrono::milliseconds kLongestClose{100};

// Closes the client on a thread of its own and waits for it for at most
// kLongestClose. Closing unsubscribes our port, and a kernel port whose
// device does not drain (a USB gadget's MIDI port with nobody reading the
// other end) holds that in the kernel for up to 10 s, waiting for the
// device's output buffer to empty. Past the wait the close is left to
// finish on its own: at the process's exit the kernel interrupts it.
void CloseWithin(AlsaSeqPtr seq)
{
    struct Closing {
        std::mutex mutex;
        std::condition_variable done;
        bool closed = false;
    };
    auto closing = std::make_shared<Closing>();
    std::thread closer([closing, seq = std::move(seq)]() mutable {
        seq.reset();
        std::lock_guard lock(closing->mutex);
        closing->closed = true;
        closing->done.notify_all();
    });
    std::unique_lock lock(closing->mutex);
    const bool closed = closing->done.wait_for(lock, kLongestClose, [&] { return closing->closed; });
    lock.unlock();
    if (closed)
        closer.join();
    else
        closer.detach();
}

class AlsaThru final : public ThreadedThru {
public:
    static constexpr std::chrono::milliseconds kLongestFinalSend{30000};

    AlsaThru(const ThruTarget& target, AlsaSeqPtr seq, int port)
        : ThreadedThru(target.Label(), kRingBytes), seq_(std::move(seq)), port_(port)
    {
        StartSender();
    }
    ~AlsaThru() override
    {
        Finish();
        CloseWithin(std::move(seq_));
    }

private:
    // What the ring still holds goes at the pace it would have gone, for
    // up to kLongestFinalSend more.
    std::chrono::milliseconds FinalSend(std::size_t held) const override
    {
        // 3125 held bytes add 1000 ms to kFinalSend; from 93750 bytes on, the addition stays at
        // 30000 ms.
        const auto paced = std::chrono::milliseconds(uint64_t(double(held) * 1000 / AlsaThruPace::kBytesPerSecond));
        return kFinalSend + std::min(paced, kLongestFinalSend);
    }

    // Takes bytes up to the pace's allowance and sends each event they complete. `lost` counts the
    // source's bytes of refused events, and can exceed `taken` when an event began in an earlier
    // call.
    Sent Send(std::span<const uint8_t> bytes) override
    {
        Sent sent;
        const std::size_t allowed = std::min(bytes.size(), pace_.Allowed(AlsaThruPace::Clock::now()));
        for (;;) {
            if (pending_) {
                // The event lives inside encoder_ and the next Feed overwrites it, so it has to go
                // out before another byte is fed.
                const int result = snd_seq_event_output_direct(seq_.get(), const_cast<snd_seq_event_t*>(pending_));
                pending_ = nullptr;
                if (result == -EAGAIN) {
                    // A receiver's queue was full (a direct event takes no
                    // room of ours): it lost the event, and the sequencer
                    // empties that queue at its next read. Sent again, the
                    // event would reach the other receivers twice.
                    sent.lost += eventBytes_;
                    // One notice for a run of refusals: overran_ stays set until an event goes
                    // through.
                    if (!overran_)
                        notices().Post(SourceState::Connected,
                                       label() + ": a receiver's queue overran; messages were lost");
                    overran_ = true;
                } else if (result < 0) {
                    sent.lost += eventBytes_;
                    eventBytes_ = 0;
                    sent.failed = true;
                    sent.why = std::string("cannot send: ") + snd_strerror(result);
                    break;
                } else {
                    overran_ = false;
                }
                eventBytes_ = 0;
            }
            // Tested after the send above, so an event completed by the last allowed byte still
            // goes out in this call.
            if (sent.taken == allowed)
                break;
            // For 90 3C 40 the count reaches 3 as Feed returns the event. If only two bytes are
            // allowed, the count stays at 2 and the third byte completes the event in a later
            // call.
            ++eventBytes_;
            pending_ = encoder_.Feed(bytes[sent.taken++], port_);
        }
        pace_.Spend(sent.taken);
        return sent;
    }

    AlsaSeqPtr seq_;
    const int port_;
    AlsaThruEncoder encoder_;
    AlsaThruPace pace_;
    const snd_seq_event_t* pending_ = nullptr; // encoded, not yet taken by the sequencer
    std::size_t eventBytes_ = 0;               // the source's bytes in the event being made
    bool overran_ = false;                     // the last event was refused
};

} // namespace

std::unique_ptr<Thru> OpenAlsaThru(const ThruTarget& target, std::string& error)
{
    AlsaSeqPtr seq = OpenAlsaSequencer(error);
    if (!seq) {
        error = target.Label() + ": " + error;
        return nullptr;
    }
    const std::vector<Taker> ports = AlsaTakingPorts(seq.get());
    std::vector<const Taker*> connect;
    if (target.port) {
        std::vector<PortEntry> entries;
        for (const Taker& taker : ports)
            entries.push_back(taker.entry);
        const std::optional<std::size_t> index = MatchPort(kAlsaTakers, entries, *target.port, error);
        if (!index) {
            error = target.Label() + ": " + error;
            return nullptr;
        }
        // `connect` points into `ports`, which must not change from here on.
        connect.push_back(&ports[*index]);
    } else {
        // With no hardware port the list stays empty and the thru still opens, with no
        // subscribers.
        for (const Taker& taker : ports)
            if (taker.hardware)
                connect.push_back(&taker);
    }
    const int port = snd_seq_create_simple_port(seq.get(), "out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                                SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0) {
        error = target.Label() + ": cannot make a sequencer port: " + snd_strerror(port);
        return nullptr;
    }
    for (const Taker* taker : connect) {
        const int result = snd_seq_connect_to(seq.get(), port, taker->addr.client, taker->addr.port);
        // Only a port asked for by name must connect; among the hardware ports a refusal is passed
        // over and the rest are still tried.
        if (result < 0 && target.port) {
            error = target.Label() + ": cannot subscribe to " + Visible(taker->entry.name) + ": " +
                    snd_strerror(result);
            return nullptr;
        }
    }
    return std::make_unique<AlsaThru>(target, std::move(seq), port);
}

} // namespace orvix
