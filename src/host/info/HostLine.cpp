/*
 * Draws the information line in two steps. Text gathers the notice, the input states and the
 * host's figures, then reads the counters, and DrawHostLine joins them into one string, keeping
 * nothing between calls. Parts with nothing to say are left out.
 */
#include "host/info/HostLine.h"

#include <cstdio>

#include "host/Visible.h"

namespace orvix {

std::string DrawHostLine(const InfoReading& reading, const InfoContext& context)
{
    std::string line;
    if (!context.notice.empty())
        line = "orvix: " + Visible(context.notice);
    if (!context.thru.empty())
        line += (line.empty() ? "" : " | ") + std::string(context.thru);
    // The separator goes before a field, and only when something precedes it, so a missing notice
    // or tempo leaves no stray bar.
    auto field = [&line](std::string_view text) {
        if (!line.empty())
            line += " | ";
        line += text;
    };
    char number[32];
    if (reading.stopped) {
        // A stop hides the tempo even while clocks still give one.
        field("stopped");
    } else if (reading.bpm) {
        std::snprintf(number, sizeof number, "%.1f BPM", *reading.bpm);
        field(number);
    }
    if (reading.sensingLost)
        field("sensing lost");
    field(std::to_string(reading.bytesPerSecond) + " B/s " + std::to_string(reading.messagesPerSecond) + " msg/s");
    field(std::to_string(reading.bytes) + " B " + std::to_string(reading.messages) + " msg " +
          std::to_string(context.dropped) + " dropped" +
          (context.filtered ? " " + std::to_string(*context.filtered) + " filtered" : std::string()));
    // The source last: a line too long for the terminal loses its end.
    std::string source = Visible(context.source);
    if (!context.state.empty())
        source += (source.empty() ? "" : " ") + std::string(context.state);
    if (!source.empty())
        field(source);
    return line;
}

HostLine::HostLine(InfoCounters& counters, Source& source, std::string name, std::function<HostFigures()> host)
    : counters_(counters), notices_(source.notices()), name_(std::move(name)), host_(std::move(host)),
      status_(source.notices()), inputs_(source.inputs())
{
}

std::string HostLine::Text()
{
    // Kept in locals because InfoContext holds only views of them, which must last until the
    // drawing returns.
    const std::string notice = notices_.Latest();
    const std::string states = inputs_.Now();
    const HostFigures host = host_();
    InfoContext context{name_, {}, host.dropped, host.filtered, notice, host.thru};
    // Without states the source shows as name_ plus its state; a merge's text already names each
    // input, so it replaces both.
    if (states.empty())
        context.state = status_.Now();
    else
        context.source = states;
    return DrawHostLine(counters_.Read(), context);
}

} // namespace orvix
