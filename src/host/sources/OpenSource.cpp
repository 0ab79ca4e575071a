#include <optional>
#include <string_view>
#include <utility>

#include "host/Visible.h"
#include "host/ports/Endpoint.h"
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
    if (!options.mergeWith.empty())
        return OpenMergedSource(options, error);
    const std::string& name = options.name;
    if (name.empty())
        return OpenDefaultSource(error);
    const std::optional<Endpoint> endpoint = ParseEndpoint(name);
    // The port sources' errors name the --in they come from.
    const auto named = [&](std::unique_ptr<Source> source) {
        if (!source)
            error = "--in " + Visible(name) + ": " + error;
        return source;
    };
    const auto port = [&] { return endpoint->hasRest ? std::optional<std::string>(endpoint->rest) : std::nullopt; };
    if (endpoint)
        switch (endpoint->kind) {
        case EndpointKind::Demo: return MakeDemoSource(options);
        case EndpointKind::Hex: return MakeHexSource(endpoint->rest, options, error);
        case EndpointKind::Raw: return MakeFileSource(endpoint->rest, options, error);
        case EndpointKind::Smf: return MakeSmfSource(endpoint->rest, options, error);
        case EndpointKind::Serial: return MakeSerialSource(endpoint->rest, options, error);
        case EndpointKind::RawMidi: return named(MakeRawMidiSource(endpoint->rest, error));
        case EndpointKind::Alsa: return named(MakeAlsaSource(port(), error));
        case EndpointKind::Jack: return named(MakeJackSource(port(), error));
        }
    error = "--in: unknown source '" + Visible(name) +
            "' (demo, hex:BYTES, raw:PATH, smf:PATH, serial:DEVICE[@BAUD], rawmidi:DEVICE, alsa[:PORT] or jack[:PORT])";
    return nullptr;
}

} // namespace orvix
