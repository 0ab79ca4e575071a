/*
 * Turns the parsed inputs into one source, choosing by how many there are and then by kind. Two or
 * more go to the merger, which calls back into OpenSource with one input at a time, so the
 * recursion is one level deep. With none, the system's MIDI ports are tried in turn. A null result
 * means nothing was opened.
 */
#include <optional>

#include "host/Visible.h"
#include "host/sources/AlsaSource.h"
#include "host/sources/DemoSource.h"
#include "host/sources/FileSource.h"
#include "host/sources/HexSource.h"
#include "host/sources/JackSource.h"
#include "host/sources/MergedSource.h"
#include "host/sources/RawMidiSource.h"
#include "host/sources/SerialSource.h"
#include "host/sources/SmfSource.h"
#include "host/sources/Source.h"

namespace orvix {

namespace {

// No --in: the ALSA sequencer, else a JACK server, else nothing to listen to.
std::unique_ptr<Source> OpenDefaultSource(std::string& error)
{
    // Each attempt gets its own string, so that when both fail the final message can give both
    // reasons.
    std::string alsa;
    if (auto source = MakeAlsaSource(std::nullopt, alsa))
        return source;
    std::string jack;
    if (auto source = MakeJackSource(std::nullopt, jack))
        return source;
    error = "no MIDI input to listen to (ALSA: " + alsa + "; JACK: " + jack +
            "); --in demo plays the demo stream, --list shows the ports";
    return nullptr;
}

} // namespace

std::unique_ptr<Source> OpenSource(const SourceOptions& options, std::string& error)
{
    if (options.inputs.size() > 1)
        return OpenMergedSource(options, error);
    if (options.inputs.empty())
        return OpenDefaultSource(error);
    const InputPlan& input = options.inputs.front();
    // The port sources' errors name the --in they come from.
    const auto named = [&](std::unique_ptr<Source> source) {
        // The maker has already run as the argument of this call, so `error` holds its reason here
        // and only gains a prefix.
        if (!source)
            error = "--in " + Visible(input.text) + ": " + error;
        return source;
    };
    // Demo and hex input are made without an error string; the other kinds can report a reason.
    switch (input.kind) {
    case EndpointKind::Demo: return MakeDemoSource(options);
    case EndpointKind::Hex: return MakeHexSource(input.bytes, options);
    case EndpointKind::Raw: return MakeFileSource(input.path, options, error);
    case EndpointKind::Smf: return MakeSmfSource(input.path, options, error);
    case EndpointKind::Serial: return MakeSerialSource(input.path, input.baud, options, error);
    case EndpointKind::RawMidi: return named(MakeRawMidiSource(input.path, error));
    case EndpointKind::Alsa: return named(MakeAlsaSource(input.port, error));
    case EndpointKind::Jack: return named(MakeJackSource(input.port, error));
    }
    return nullptr;
}

} // namespace orvix
