// The message trace's lines and its messages: a stream in, framed as the
// inlet frames it, the lines a receiver's messages make out, in text and
// in JSON.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/framing/MessageFramer.h"
#include "host/trace/TraceGather.h"
#include "host/trace/TraceLine.h"

namespace orvix {
namespace {

using Bytes = std::vector<uint8_t>;

// The lines of a stream whose n-th byte comes at n milliseconds.
std::string Lines(const Bytes& stream, TraceFormat format = TraceFormat::Text)
{
    // A framer and a gather for each call, so neither running status nor an unfinished message
    // passes from one stream to the next.
    MessageFramer framer;
    TraceGather gather;
    std::string out;
    auto line = [&](const TraceMessage& message) { AppendTraceLine(out, format, message); };
    for (std::size_t i = 0; i < stream.size(); ++i)
        framer.Frame(std::span(stream).subspan(i, 1), [&](const FramedMessage& m) {
            // The framer gets one byte at a time, so the same one-byte span serves as the part's
            // bytes. Byte i carries 1000 * i microseconds, and the gather joins the parts and
            // calls line once a message is complete or cut short. A message takes the time of its
            // last byte: 90 3C 64 at the start of a stream gives 0.002.
            gather.Put(TracePart{std::span(stream).subspan(i, 1), m.status, m.starts, m.whole, m.running, m.cutsShort,
                                 m.realTime(), 1000 * i, 0},
                       line);
        });
    // End hands over a message the stream left open, such as E0 01 with its second data byte
    // missing; without it that line would be lost.
    gather.End(line);
    return out;
}

TEST(TraceLine, EachKindAsAReceiverFramesIt)
{
    struct Case {
        const char* what;
        Bytes stream;
        const char* lines;
    };
    // The channel is the low half of the status plus one, so 8F is channel 16. Pitch bend is the
    // second data byte * 128 plus the first, less 8192: 7F 7F is 16383 - 8192 = 8191. Song
    // position 16383 is 1023 * 16 + 15 sixteenths, counted from one as 1024.4.4. A message cut
    // short keeps the time of its own last byte: B0 07 shows 0.007 though the F7 that cuts it
    // comes at 0.008. That F7 is stray because B0 had already ended the sysex.
    const Case cases[] = {
        {"notes, then running status marked",
         {0x90, 0x3C, 0x64, 0x3E, 0x64, 0x8F, 0x3C, 0x40},
         "0.002 90 3C 64    note-on 1 C4 (60) 100\n"
         "0.004 (90) 3E 64  note-on 1 D4 (62) 100\n"
         "0.007 8F 3C 40    note-off 16 C4 (60) 64\n"},
        {"the channel messages",
         {0xA1, 0x3C, 0x10, 0xB2, 0x07, 0x7F, 0xC3, 0x05, 0xD4, 0x40, 0x41},
         "0.002 A1 3C 10    poly-pressure 2 C4 (60) 16\n"
         "0.005 B2 07 7F    control 3 volume (7) 127\n"
         "0.007 C3 05       program 4 6 (5)\n"
         "0.009 D4 40       channel-pressure 5 64\n"
         "0.010 (D4) 41     channel-pressure 5 65\n"},
        {"pitch bend from -8192 to 8191, 0 the centre",
         {0xE0, 0x00, 0x00, 0x00, 0x40, 0x7F, 0x7F},
         "0.002 E0 00 00    pitch-bend 1 -8192\n"
         "0.004 (E0) 00 40  pitch-bend 1 0\n"
         "0.006 (E0) 7F 7F  pitch-bend 1 8191\n"},
        {"system common",
         {0xF1, 0x35, 0xF2, 0x7F, 0x7F, 0xF3, 0x05, 0xF6, 0xF4, 0xF5},
         "0.001 F1 35       mtc 3 seconds-high 5\n"
         "0.004 F2 7F 7F    song-pos 16383 sixteenths 1024.4.4\n"
         "0.006 F3 05       song-select 5\n"
         "0.007 F6          tune-request\n"
         "0.008 F4          undefined\n"
         "0.009 F5          undefined\n"},
        {"real-time bytes, each a line",
         {0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF},
         "0.000 F8          clock\n0.001 F9          undefined\n0.002 FA          start\n"
         "0.003 FB          continue\n0.004 FC          stop\n0.005 FD          undefined\n"
         "0.006 FE          sensing\n0.007 FF          reset\n"},
        {"a real-time byte inside a message comes first and leaves it whole",
         {0x90, 0x3C, 0xF8, 0x64},
         "0.002 F8          clock\n0.003 90 3C 64    note-on 1 C4 (60) 100\n"},
        {"a sysex whole, its length all its bytes, a clock inside before it",
         {0xF0, 0x43, 0xF8, 0x10, 0x4C, 0xF7},
         "0.002 F8          clock\n0.005 F0 43 10 4C F7  sysex 5 Yamaha\n"},
        {"cut short by a status byte, by an F7, and by the end",
         {0x90, 0x3C, 0xC0, 0xF0, 0x01, 0x02, 0xB0, 0x07, 0xF7, 0xE0, 0x01},
         "0.001 90 3C       note-on 1 cut short\n"
         "0.002 C0          program 1 cut short\n"
         "0.005 F0 01 02    sysex 3 Sequential Circuits cut short\n"
         "0.007 B0 07       control 1 cut short\n"
         "0.008 F7          stray\n"
         "0.010 E0 01       pitch-bend 1 cut short\n"},
        {"bytes of no message: before a status, after a system common",
         {0x3C, 0xF3, 0x01, 0x02, 0x90, 0x3C, 0x64, 0xF6, 0x3E},
         "0.000 3C          stray\n"
         "0.002 F3 01       song-select 1\n"
         "0.003 02          stray\n"
         "0.006 90 3C 64    note-on 1 C4 (60) 100\n"
         "0.007 F6          tune-request\n"
         "0.008 3E          stray\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Lines(c.stream), c.lines) << c.what;
}

TEST(TraceLine, JsonCarriesTheSameAsText)
{
    const std::string out =
        Lines({0x90, 0x3C, 0x64, 0x3E, 0x64, 0xF0, 0x01, 0xF7, 0xF8, 0xB0, 0x07}, TraceFormat::Json);
    std::vector<nlohmann::json> lines;
    std::size_t start = 0;
    // Split by hand rather than with getline, so that start at the end shows whether the last line
    // had its newline too.
    for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(nlohmann::json::parse(out.substr(start, end - start)));
    EXPECT_EQ(start, out.size());
    ASSERT_EQ(lines.size(), 5u);
    // The wall-clock time, ISO 8601 with milliseconds and the zone.
    EXPECT_TRUE(std::regex_match(lines[0]["wall"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d)")))
        << lines[0]["wall"];
    // The wall-clock time depends on when the test runs, so it is taken out before the rest of the
    // object is compared as a whole.
    lines[0].erase("wall");
    EXPECT_EQ(lines[0], nlohmann::json::parse(R"({"t": 0.002, "bytes": "90 3C 64", "running": false, "cut": false,
                                                  "kind": "note-on", "channel": 1, "text": "note-on 1 C4 (60) 100"})"));
    EXPECT_EQ(lines[1]["bytes"], "90 3E 64");
    EXPECT_EQ(lines[1]["running"], true);
    EXPECT_EQ(lines[2]["kind"], "sysex");
    EXPECT_EQ(lines[2]["text"], "sysex 3 Sequential Circuits");
    EXPECT_FALSE(lines[2].contains("channel"));
    EXPECT_EQ(lines[3]["kind"], "clock");
    EXPECT_DOUBLE_EQ(lines[3]["t"].get<double>(), 0.008);
    EXPECT_EQ(lines[4]["cut"], true);
    EXPECT_EQ(lines[4]["text"], "control 1 cut short");
    // Six decimals of seconds.
    std::string one;
    const uint8_t note[] = {0x90, 0x3C, 0x64};
    // 12'345'678 microseconds keep all six decimals here, where a text line shows three.
    AppendTraceLine(one, TraceFormat::Json, {note, false, false, 12'345'678});
    EXPECT_EQ(one.rfind("{\"t\": 12.345678, ", 0), 0u) << one;
}

TEST(TraceLine, ASysexOfAnyLengthIsOneLine)
{
    // With F0 and F7 the sysex has 100,002 bytes, and its F7, at index 100,001, gives the time
    // 100.001. The last data byte is 99,999 % 128 = 31, hence 1F before the F7. The data starts
    // with 00, so the maker's ID is three bytes long, 00 01 02.
    Bytes stream{0xF0};
    for (int i = 0; i < 100'000; ++i)
        stream.push_back(uint8_t(i % 128));
    stream.push_back(0xF7);
    stream.push_back(0xF8);
    const std::string out = Lines(stream);
    ASSERT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
    const std::string first = out.substr(0, out.find('\n'));
    EXPECT_EQ(first.rfind("100.001 F0 00 01 02 ", 0), 0u) << first.substr(0, 40);
    EXPECT_EQ(first.substr(first.size() - 44), "1E 1F F7  sysex 100002 Crystal Semiconductor") << first.substr(first.size() - 60);
    EXPECT_EQ(out.substr(out.find('\n') + 1), "100.002 F8          clock\n");
}

} // namespace
} // namespace orvix

namespace orvix {
namespace {

// The zone for the wall-clock times, put back afterwards.
class ZoneForTest {
public:
    explicit ZoneForTest(const char* zone)
    {
        // The old value is copied because setenv may overwrite what getenv's pointer refers to.
        // tzset then makes the C library take up the new zone.
        if (const char* was = std::getenv("TZ"))
            was_ = was;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneForTest()
    {
        if (was_)
            setenv("TZ", was_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    // Empty if TZ was not set. That differs from a set but empty TZ, so the destructor then
    // removes the variable instead of writing an empty one.
    std::optional<std::string> was_;
};

// One TraceLines takes all the messages, because it carries state from line to line: the time of
// the line before for Delta, and the selected parameter for the line after a data entry.
std::string Styled(const TraceStyle& style, const std::vector<TraceMessage>& messages)
{
    // 2027-01-03 09:00:00 UTC
    TraceLines lines(style, std::chrono::system_clock::time_point(std::chrono::seconds(1'798'966'800)));
    std::string out;
    for (const TraceMessage& message : messages)
        lines.Append(out, message);
    return out;
}

const uint8_t kNote[] = {0x90, 0x3C, 0x64};
const uint8_t kRpnMsb[] = {0xB0, 0x65, 0x00};
const uint8_t kRpnLsb[] = {0xB0, 0x64, 0x00};
const uint8_t kEntry[] = {0xB0, 0x06, 0x0C};

TEST(TraceLines, TimesSinceTheStartTheLineBeforeOrByTheWallClock)
{
    // In the POSIX form the sign counts westward, so CET-1 is one hour ahead of UTC: 09:00 becomes
    // 10:00 and the offset +01:00. No daylight saving rule is given, so the offset holds all year.
    const ZoneForTest zone("CET-1");
    const std::vector<TraceMessage> messages{{kNote, false, false, 1'500}, {kNote, false, false, 1'250'000},
                                             {kNote, false, false, 1'250'000}};
    EXPECT_EQ(Styled({TraceFormat::Text, TraceClock::Start, MiddleC::C4}, messages),
              "0.001 90 3C 64    note-on 1 C4 (60) 100\n1.250 90 3C 64    note-on 1 C4 (60) 100\n"
              "1.250 90 3C 64    note-on 1 C4 (60) 100\n");
    // The difference is taken in microseconds and then cut to three decimals: 1,250,000 - 1,500 =
    // 1,248,500 gives 1.248, where the printed times 1.250 and 0.001 would give 1.249. The first
    // line counts from the start.
    EXPECT_EQ(Styled({TraceFormat::Text, TraceClock::Delta, MiddleC::C4}, messages),
              "+0.001 90 3C 64    note-on 1 C4 (60) 100\n+1.248 90 3C 64    note-on 1 C4 (60) 100\n"
              "+0.000 90 3C 64    note-on 1 C4 (60) 100\n");
    EXPECT_EQ(Styled({TraceFormat::Text, TraceClock::Wall, MiddleC::C5}, messages),
              "10:00:00.001 90 3C 64    note-on 1 C5 (60) 100\n10:00:01.250 90 3C 64    note-on 1 C5 (60) 100\n"
              "10:00:01.250 90 3C 64    note-on 1 C5 (60) 100\n");
    // JSON has both, whatever the text would show.
    const std::string json = Styled({TraceFormat::Json, TraceClock::Delta, MiddleC::C4}, {messages[1]});
    const nlohmann::json line = nlohmann::json::parse(json);
    EXPECT_DOUBLE_EQ(line["t"].get<double>(), 1.25);
    EXPECT_EQ(line["wall"], "2027-01-03T10:00:01.250+01:00");
}

TEST(TraceLines, AParameterLineAfterTheDataEntryAndTheInputOfEach)
{
    // Only the data entry names an input, 2, so only its line and the parameter line made from it
    // carry [2]. The parameter line takes the entry's time as well. 0x0C is 12 semitones, and 12 *
    // 128 = 1536 is the 14-bit value.
    const std::vector<TraceMessage> messages{{kRpnMsb, false, false, 1'000},
                                             {kRpnLsb, true, false, 2'000},
                                             {kEntry, true, false, 3'000, 2}};
    EXPECT_EQ(Styled(TraceFormat::Text, messages),
              "0.001 B0 65 00    control 1 RPN MSB (101) 0\n"
              "0.002 (B0) 64 00  control 1 RPN LSB (100) 0\n"
              "0.003 [2] (B0) 06 0C  control 1 data entry (6) 12\n"
              "0.003 [2]             rpn 1 0 (0/0) pitch-bend sensitivity: 12 semitones 0 cents, value 1536\n");
    const std::string json = Styled(TraceFormat::Json, messages);
    std::vector<nlohmann::json> lines;
    std::istringstream in(json);
    for (std::string text; std::getline(in, text);)
        lines.push_back(nlohmann::json::parse(text));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_FALSE(lines[0].contains("in"));
    EXPECT_EQ(lines[2]["in"], 2);
    EXPECT_EQ(lines[3]["in"], 2);
    // The line comes from the selection and the entry together, not from bytes of its own, so the
    // field is there but empty.
    EXPECT_EQ(lines[3]["bytes"], "");
    EXPECT_EQ(lines[3]["kind"], "rpn");
    EXPECT_EQ(lines[3]["channel"], 1);
    EXPECT_EQ(lines[3]["text"], "rpn 1 0 (0/0) pitch-bend sensitivity: 12 semitones 0 cents, value 1536");
}

} // namespace
} // namespace orvix
