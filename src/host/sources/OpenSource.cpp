#include <optional>
#include <string_view>
#include <utility>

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

// "alsa" or "alsa:PORT" (and the same for jack): true with the PORT, if
// any, when `name` is of that kind.
bool PortSource(const std::string& name, std::string_view kind, std::optional<std::string>& port)
{
    if (name.rfind(kind, 0) != 0)
        return false;
    if (name.size() == kind.size())
        return true;
    if (name[kind.size()] != ':')
        return false;
    port = name.substr(kind.size() + 1);
    return true;
}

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
    if (name == "demo")
        return MakeDemoSource(options);
    if (name.rfind("hex:", 0) == 0)
        return MakeHexSource(name.substr(4), options, error);
    if (name.rfind("raw:", 0) == 0)
        return MakeFileSource(name.substr(4), options, error);
    if (name.rfind("smf:", 0) == 0)
        return MakeSmfSource(name.substr(4), options, error);
    if (name.rfind("serial:", 0) == 0)
        return MakeSerialSource(name.substr(7), options, error);
    if (name.rfind("rawmidi:", 0) == 0) {
        auto source = MakeRawMidiSource(name.substr(8), error);
        if (!source)
            error = "--in " + Visible(name) + ": " + error;
        return source;
    }
    using MakePortSource = std::unique_ptr<Source> (*)(const std::optional<std::string>&, std::string&);
    const std::pair<std::string_view, MakePortSource> portSources[] = {{"alsa", MakeAlsaSource},
                                                                       {"jack", MakeJackSource}};
    std::optional<std::string> port;
    for (const auto& [kind, make] : portSources)
        if (PortSource(name, kind, port)) {
            auto source = make(port, error);
            if (!source)
                error = "--in " + Visible(name) + ": " + error;
            return source;
        }
    error = "--in: unknown source '" + Visible(name) +
            "' (demo, hex:BYTES, raw:PATH, smf:PATH, serial:DEVICE[@BAUD], rawmidi:DEVICE, alsa[:PORT] or jack[:PORT])";
    return nullptr;
}

} // namespace orvix
