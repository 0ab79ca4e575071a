#include "host/Visible.h"
#include "host/sources/DemoSource.h"
#include "host/sources/FileSource.h"
#include "host/sources/HexSource.h"
#include "host/sources/Source.h"

namespace orvix {

Pacing RecordedPacing(const Rate& rate)
{
    return rate.max ? Pacing{MidiWire::Kind::Gated, 0} : Pacing{MidiWire::Kind::Recorded, rate.bytesPerSecond};
}

std::unique_ptr<Source> OpenSource(const SourceOptions& options, std::string& error)
{
    const std::string& name = options.name;
    if (name == "demo")
        return MakeDemoSource(options);
    if (name.rfind("hex:", 0) == 0)
        return MakeHexSource(name.substr(4), options, error);
    if (name.rfind("raw:", 0) == 0)
        return MakeFileSource(name.substr(4), options, error);
    for (const char* kind : {"smf:", "serial:", "alsa", "jack"})
        if (name.rfind(kind, 0) == 0) {
            error = "--in " + Visible(name) + ": this source is not available in this build";
            return nullptr;
        }
    error = "--in: unknown source '" + Visible(name) + "' (demo, hex:BYTES or raw:PATH)";
    return nullptr;
}

} // namespace orvix
