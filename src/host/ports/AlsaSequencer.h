#pragma once
// The ALSA sequencer, opened as client "orvix", with libasound's own error
// lines kept off standard error (orvix says what went wrong), the ports on
// it that orvix can listen to, and the queue and port that stamp what
// reaches orvix with its time.

#include <alsa/asoundlib.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/ports/PortMatch.h"

namespace orvix {

struct AlsaSeqCloser {
    void operator()(snd_seq_t* seq) const { snd_seq_close(seq); }
};
using AlsaSeqPtr = std::unique_ptr<snd_seq_t, AlsaSeqCloser>;

// Null with the reason in `error` when there is no sequencer.
AlsaSeqPtr OpenAlsaSequencer(std::string& error);

struct AlsaPort {
    PortEntry entry; // "client:port", address "C:P"
    snd_seq_addr_t addr{};
    bool hardware = false; // a device's port, not a program's
    int card = -1;         // the sound card of a kernel client's port; -1: none
};

// The ports that send (readable and open to subscription), in the order of
// their addresses, leaving out the system ports and our own.
std::vector<AlsaPort> AlsaSendingPorts(snd_seq_t* seq);

// The sending port at `addr`, when there is one.
std::optional<AlsaPort> AlsaSendingPort(snd_seq_t* seq, snd_seq_addr_t addr);

// A queue of our own, running: its real time is the clock that stamps
// what reaches a port that uses it.
struct AlsaTimeQueue {
    int queue = -1;
    // Where the queue's real time stood at zero, on the steady clock.
    std::chrono::steady_clock::time_point started{};
};

// Empty when the sequencer gives no queue or cannot start it.
std::optional<AlsaTimeQueue> StartAlsaTimeQueue(snd_seq_t* seq);

// A port that others write to and subscribe to, stamping each event that
// reaches it with its real time on `queue` (none when negative); its
// number, or a negative error.
int CreateAlsaInputPort(snd_seq_t* seq, const char* name, int queue);

} // namespace orvix
