/*
 * Renders a finished or running RunReport in two forms: lines of "name: value" and one JSON
 * object. Both walk the same table of drop causes and take the end's word from RunEndName, so a
 * figure goes by the same name in each. The functions only read the report and keep nothing
 * between calls. Outputs that lost nothing, and a run without thru counts, add no entries in
 * either form.
 */
#include "host/run/RunReport.h"

#include <array>
#include <cstdio>

namespace orvix {

namespace {

// The caller picks the word for a missing tempo, because JSON needs a bare null where the lines
// show a dash. Otherwise the value is rounded to one decimal: 119.96 reads 120.0.
std::string BpmText(const std::optional<double>& bpm, const char* none)
{
    if (!bpm)
        return none;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", *bpm);
    return text;
}

// Each cause with the name --stats and the JSON give it.
struct DropCause {
    const char* name;
    uint64_t DropCounts::*count;
};
// The order here is the order printed. DropCounts::Total adds up the fields by itself, so a new
// cause must go both here and there, or the parts no longer make up the total.
constexpr std::array<DropCause, 5> kDropCauses{{
    {"live-wire", &DropCounts::liveWire},
    {"program-overrun", &DropCounts::programOverrun},
    {"source-ring", &DropCounts::sourceRing},
    {"left-unread", &DropCounts::leftUnread},
    {"kernel", &DropCounts::kernel},
}};

} // namespace

const char* RunEndName(RunEnd end)
{
    switch (end) {
    case RunEnd::Running: return "running";
    case RunEnd::Program: return "program";
    case RunEnd::Timeout: return "timeout";
    case RunEnd::Signal: return "signal";
    case RunEnd::HostError: return "host-error";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new enumerator gets no case.
    return "running";
}

std::string StatsText(const RunReport& report)
{
    std::string out = "received: " + std::to_string(report.received) + '\n' +
                      "ring-peak: " + std::to_string(report.ringPeak) + '\n' +
                      "dropped: " + std::to_string(report.dropped.Total()) + '\n' +
                      "clock-bpm: " + BpmText(report.lastBpm, "-") + '\n' +
                      "sensing-lost: " + std::to_string(report.sensingLosses) + '\n';
    for (const DropCause& cause : kDropCauses)
        out += std::string("dropped-") + cause.name + ": " + std::to_string(report.dropped.*cause.count) + '\n';
    out += std::string("end: ") + RunEndName(report.end) + '\n';
    out += "filtered: " + std::to_string(report.filtered) + '\n';
    for (const OutputReport& output : report.outputs)
        if (output.lost > 0)
            out += output.name + "-lost: " + std::to_string(output.lost) + '\n';
    if (report.thru)
        out += "thru-sent: " + std::to_string(report.thru->sent) + "\nthru-dropped: " +
               std::to_string(report.thru->dropped) + '\n';
    return out;
}

std::string ReportJson(const RunReport& report)
{
    std::string out = "{\"received\": " + std::to_string(report.received) +
                      ", \"ring-peak\": " + std::to_string(report.ringPeak) +
                      ", \"dropped\": " + std::to_string(report.dropped.Total()) + ", \"dropped-by-cause\": {";
    // The separator goes before each key but the first, so no comma is left before the closing
    // brace.
    for (std::size_t i = 0; i < kDropCauses.size(); ++i)
        out += std::string(i ? ", \"" : "\"") + kDropCauses[i].name +
               "\": " + std::to_string(report.dropped.*kDropCauses[i].count);
    out += "}, \"clock-bpm\": " + BpmText(report.lastBpm, "null") +
           ", \"sensing-lost\": " + std::to_string(report.sensingLosses) + ", \"end\": \"" +
           RunEndName(report.end) + "\", \"filtered\": " + std::to_string(report.filtered);
    // Names go into the keys as they stand, so an output's name must need no JSON escaping.
    for (const OutputReport& output : report.outputs)
        if (output.lost > 0)
            out += ", \"" + output.name + "-lost\": " + std::to_string(output.lost);
    if (report.thru)
        out += ", \"thru-sent\": " + std::to_string(report.thru->sent) +
               ", \"thru-dropped\": " + std::to_string(report.thru->dropped);
    out += "}";
    return out;
}

} // namespace orvix
