#pragma once
// The ALSA sequencer, opened as client "orvix", with libasound's own error
// lines kept off standard error (orvix says what went wrong), and the
// ports on it that orvix can listen to.

#include <alsa/asoundlib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/sources/PortMatch.h"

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
};

// The ports that send (readable and open to subscription), in the order of
// their addresses, leaving out the system ports and our own.
std::vector<AlsaPort> AlsaSendingPorts(snd_seq_t* seq);

// The sending port at `addr`, when there is one.
std::optional<AlsaPort> AlsaSendingPort(snd_seq_t* seq, snd_seq_addr_t addr);

} // namespace orvix
