/*
 * Builds one text from three listings, in the order ALSA, raw MIDI, JACK. Each lister either
 * returns its ports or returns nothing and leaves a reason in the error string, and Append turns
 * either outcome into lines.
 */
#include "host/sources/ListPorts.h"

#include <optional>
#include <vector>

#include "host/sources/AlsaSource.h"
#include "host/sources/JackSource.h"
#include "host/sources/RawMidiDevices.h"

namespace orvix {

namespace {

void Append(std::string& out, const PortSystem& system, const std::optional<std::vector<PortEntry>>& ports,
            const std::string& error)
{
    const std::string title(system.title);
    if (!ports) {
        out += title + ": " + error + "\n";
        return;
    }
    if (ports->empty())
        out += title + ": no MIDI ports to listen to\n";
    for (std::size_t i = 0; i < ports->size(); ++i)
        out += PortLine(system, i, (*ports)[i]) + "\n";
}

} // namespace

std::string ListPorts()
{
    std::string out;
    std::string error;
    const auto alsa = ListAlsaPorts(error);
    Append(out, kAlsaPorts, alsa, error);
    // The three listers share this string, so it is emptied between them to keep one system's
    // reason out of another's line.
    error.clear();
    // Stays without a value when listing fails, so Append prints the reason; a present but empty
    // list prints the no-ports line.
    std::optional<std::vector<PortEntry>> raw;
    if (const auto devices = ListRawMidiDevices(error)) {
        raw.emplace();
        for (const RawMidiDevice& device : *devices)
            raw->push_back(device.entry);
    }
    Append(out, kRawMidiPorts, raw, error);
    error.clear();
    const auto jack = ListJackPorts(error);
    Append(out, kJackPorts, jack, error);
    return out;
}

} // namespace orvix
