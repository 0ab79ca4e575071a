#pragma once
// The information line: what the host shows around the program's screen
// for what the program cannot show, on the terminal's bottom line or in its
// title. The front end asks for it a few times a second, from its own
// thread; one collector gathers what it shows each time, then one drawing
// draws it:
// - the source's latest notice;
// - a thru in trouble, the bytes lost and filtered, as the host has them;
// - the counters of the inlet's tap (InfoCounters);
// - the source's state, or each input's when merged (SourceStatus).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/info/InfoCounters.h"
#include "host/info/SourceStatus.h"
#include "host/sources/Source.h"

namespace orvix {

// What the host tells the line at each ask.
struct HostFigures {
    uint64_t dropped = 0;             // lost anywhere between the source and the program
    std::optional<uint64_t> filtered; // left out by --ignore and --channels; empty: no filter
    std::string thru;                 // a thru in trouble; empty while it is not
};

// What the line says besides the counters' reading.
struct InfoContext {
    std::string_view source;
    std::string_view state; // "connected", "gone", "reconnected", ...
    uint64_t dropped = 0;
    std::optional<uint64_t> filtered; // bytes --ignore and --channels left out; empty: no filter
    std::string_view notice;          // the source's latest notice; empty: none
    std::string_view thru;            // a thru in trouble; empty: none
};

// "orvix: NOTICE | THRU | 120.0 BPM | sensing lost | 96 B/s 48 msg/s |
// 1234 B 567 msg 0 dropped | demo connected" ("... 0 dropped 12 filtered |
// ..." with a filter); the notice and the thru only when there are any, the
// tempo "stopped" after a stop and left out when there is none, "sensing
// lost" only while it is. The notice and the source go through Visible();
// the line never holds a control character. The source stands last, so a
// line too long for the terminal loses its end.
std::string DrawHostLine(const InfoReading& reading, const InfoContext& context);

class HostLine {
public:
    // `name`: the source as --in gives it. `host` is called at each ask.
    HostLine(InfoCounters& counters, Source& source, std::string name, std::function<HostFigures()> host);

    // The front end's thread, never the CPU's.
    std::string Text();

private:
    InfoCounters& counters_;
    const SourceNotices& notices_;
    const std::string name_;
    std::function<HostFigures()> host_;
    SourceStatus status_;
    InputsStatus inputs_; // merged: each input's state ("demo connected, raw:x ended")
};

} // namespace orvix
