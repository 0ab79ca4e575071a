// The report's two printed forms: --stats keeps its first five lines as
// scripts read them, the drops by cause add up to the one total.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "host/run/RunReport.h"

namespace orvix {
namespace {

// Checks how one RunReport is printed by StatsText as text lines and by ReportJson as a JSON
// object. The tests share a single filled-in report, made afresh on each call, so a test may add
// outputs or a thru to its own copy without touching the others. Text is compared exactly, while
// JSON is parsed back and looked up by key.
RunReport Sample()
{
    RunReport report;
    report.received = 1000;
    report.ringPeak = 17;
    // Each cause fills a different decimal digit, so a cause left out of the total or counted
    // twice shows at once: 1 + 20 + 300 + 4000 = 4321.
    report.dropped = {1, 20, 300, 4000};
    // Not a round figure on purpose: both forms must give it to one decimal, so 120.04 comes out
    // as 120.0.
    report.lastBpm = 120.04;
    report.sensingLosses = 2;
    report.filtered = 55;
    report.end = RunEnd::Timeout;
    return report;
}

TEST(RunReport, StatsLinesInTheirOrderThenTheCauses)
{
    EXPECT_EQ(StatsText(Sample()), "received: 1000\n"
                                   "ring-peak: 17\n"
                                   "dropped: 4321\n"
                                   "clock-bpm: 120.0\n"
                                   "sensing-lost: 2\n"
                                   "dropped-live-wire: 1\n"
                                   "dropped-program-overrun: 20\n"
                                   "dropped-source-ring: 300\n"
                                   "dropped-left-unread: 4000\n"
                                   "dropped-kernel: 0\n"
                                   "end: timeout\n"
                                   "filtered: 55\n");
    RunReport none;
    // 65 is the exact length of the five expected lines (12 + 13 + 11 + 13 + 16 characters);
    // rewording one of them means changing it too. With no clock the tempo is a dash, not 0.
    EXPECT_EQ(StatsText(none).substr(0, 65), "received: 0\nring-peak: 0\ndropped: 0\nclock-bpm: -\nsensing-lost: 0\n");
}

TEST(RunReport, JsonCarriesTheSameFigures)
{
    const nlohmann::json json = nlohmann::json::parse(ReportJson(Sample()));
    EXPECT_EQ(json["received"], 1000);
    EXPECT_EQ(json["dropped"], 4321);
    EXPECT_EQ(json["dropped-by-cause"]["source-ring"], 300);
    EXPECT_EQ(json["filtered"], 55);
    EXPECT_EQ(json["end"], "timeout") << "as --stats says how the run ended";
    EXPECT_DOUBLE_EQ(json["clock-bpm"].get<double>(), 120.0);
    // Where the text form prints a dash, JSON has the key with null, so a reader can count on
    // finding it.
    EXPECT_TRUE(nlohmann::json::parse(ReportJson(RunReport{}))["clock-bpm"].is_null());
}

TEST(RunReport, WhatAnOutputLostIsSaidOnlyWhenItLostAnything)
{
    RunReport report = Sample();
    // Only the outputs that lost something, 12 and 3, get a line; capture, with 0, gets none.
    report.outputs = {{"capture", "", 0, "--capture x"}, {"log", "", 12, "--log -", "rows"}, {"trace", "", 3, "--trace t"}};
    report.thru = ThruCounts{990, 10, {}};
    const std::string stats = StatsText(report);
    // Comparing from here to the end of the text also proves that nothing follows the thru lines.
    EXPECT_EQ(stats.substr(stats.find("filtered: ")),
              "filtered: 55\nlog-lost: 12\ntrace-lost: 3\nthru-sent: 990\nthru-dropped: 10\n");
    const nlohmann::json json = nlohmann::json::parse(ReportJson(report));
    EXPECT_EQ(json["log-lost"], 12);
    EXPECT_EQ(json["trace-lost"], 3);
    EXPECT_FALSE(json.contains("capture-lost"));
    // Lost rows alone are no write failure; a failure text on one output is enough, even with a
    // lost count of 0.
    EXPECT_FALSE(report.WriteFailed());
    report.outputs[0].failure = "cannot write the capture x: No space left on device";
    EXPECT_TRUE(report.WriteFailed());
}

TEST(RunReport, ThruLinesComeLastAndOnlyWithAThru)
{
    RunReport report = Sample();
    EXPECT_EQ(StatsText(report).find("thru-"), std::string::npos);
    EXPECT_FALSE(nlohmann::json::parse(ReportJson(report)).contains("thru-sent"));
    report.thru = ThruCounts{990, 10, {}};
    const std::string stats = StatsText(report);
    EXPECT_EQ(stats.substr(stats.find("end: ")), "end: timeout\nfiltered: 55\nthru-sent: 990\nthru-dropped: 10\n");
    const nlohmann::json json = nlohmann::json::parse(ReportJson(report));
    EXPECT_EQ(json["thru-sent"], 990);
    EXPECT_EQ(json["thru-dropped"], 10);
}

} // namespace
} // namespace orvix
