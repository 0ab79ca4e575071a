// The trace's ring and writer: every push comes out in order with its
// time, a slow reader holds the source back but loses nothing, a failed
// write is said once and never blocks the source, Sync writes what was
// handed, and Finish ends a message the stream left unfinished.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/framing/FramedPushes.h"
#include "host/trace/MessageNames.h"
#include "host/trace/Trace.h"

namespace orvix {
namespace {

using namespace std::chrono_literals;

// A millisecond a push.
struct Steps final : TraceTime {
    uint64_t next = 0;
    uint64_t MicrosOfPush() override { return 1000 * next++; }
};

// Hands the trace what a source pushes, framed as the inlet frames it.
class Pushes {
public:
    explicit Pushes(Trace& trace) : trace_(trace) {}
    void Delivered(std::span<const uint8_t> bytes) { trace_.Framed(bytes, framed_.Of(bytes), nullptr); }
    void DeliveredAt(std::span<const uint8_t> bytes, const SourceTime& time)
    {
        trace_.Framed(bytes, framed_.Of(bytes), &time);
    }

private:
    Trace& trace_;
    FramedPushes framed_;
};

// What the read end of a pipe gives until its end, read slowly.
class Drain {
public:
    explicit Drain(int fd, std::chrono::microseconds pause = 0us)
        : thread_([this, fd, pause] {
              char buffer[4096];
              ssize_t n = 0;
              while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
                  text_.append(buffer, std::size_t(n));
                  std::this_thread::sleep_for(pause);
              }
              ::close(fd);
          })
    {
    }
    const std::string& Join()
    {
        thread_.join();
        return text_;
    }

private:
    std::string text_;
    std::thread thread_;
};

TEST(Trace, ASlowReaderHoldsTheSourceBackButLosesNothing)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Drain drain(fds[0], 50us);
    Steps time;
    // Pushes of a note each, and one of many notes under running status,
    // larger than a slot.
    const uint64_t pushes = 3 * Trace::kSlots + 17;
    {
        Trace trace(fds[1], TraceFormat::Text, time);
        Pushes tracePushes(trace);
        const uint8_t note[] = {0x90, 0x3C, 0x64};
        for (uint64_t i = 0; i < pushes; ++i)
            tracePushes.Delivered(note);
        std::vector<uint8_t> run;
        for (int i = 0; i < 100; ++i)
            run.insert(run.end(), {uint8_t(i), 0x40});
        tracePushes.Delivered(run);
        trace.Finish(); // closes the pipe: the reader sees its end
    }
    std::istringstream lines(drain.Join());
    std::string line;
    uint64_t next = 0;
    while (std::getline(lines, line)) {
        char want[80];
        if (next < pushes) {
            std::snprintf(want, sizeof want, "%llu.%03llu 90 3C 64    note-on 1 C4 (60) 100",
                          static_cast<unsigned long long>(next / 1000), static_cast<unsigned long long>(next % 1000));
        } else {
            std::string note;
            MessageNames().AppendNote(note, uint8_t(next - pushes));
            std::snprintf(want, sizeof want, "%llu.%03llu (90) %02X 40  note-on 1 %s (%llu) 64",
                          static_cast<unsigned long long>(pushes / 1000),
                          static_cast<unsigned long long>(pushes % 1000), unsigned(next - pushes), note.c_str(),
                          static_cast<unsigned long long>(next - pushes));
        }
        ASSERT_EQ(line, want);
        ++next;
    }
    EXPECT_EQ(next, pushes + 100);
}

TEST(Trace, AStalledOutputNeverHoldsTheSourceOnceItMayNotWait)
{
    // A pipe nobody reads. A live source drops what it hands over while the
    // ring is full; a recorded one waits until the end comes. Either way
    // the end gives up what is left at once and counts its bytes.
    for (const bool live : {true, false}) {
        SCOPED_TRACE(live ? "live" : "recorded, then the end");
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        Steps time;
        const uint64_t pushes = 2 * Trace::kSlots;
        uint64_t lost = 0;
        {
            Trace trace(fds[1], TraceFormat::Text, time);
            Pushes tracePushes(trace);
            trace.SetWhenFull(live ? WhenFull::Drop : WhenFull::Wait);
            std::thread end([&] {
                std::this_thread::sleep_for(200ms);
                trace.StopHolding();
            });
            const uint8_t note[] = {0x90, 0x3C, 0x64};
            for (uint64_t i = 0; i < pushes; ++i)
                tracePushes.Delivered(note);
            end.join();
            const auto before = std::chrono::steady_clock::now();
            trace.Finish();
            EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
            lost = trace.lost();
        }
        ::close(fds[0]);
        EXPECT_GT(lost, 3 * pushes / 2);
        EXPECT_LE(lost, 3 * pushes);
    }
}

TEST(Trace, AFailedWriteIsSaidOnceAndNeverBlocksTheSource)
{
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Steps time;
    std::atomic<int> calls{0}, reported{0};
    Trace trace(fd, TraceFormat::Json, time, [&](int err) {
        ++calls;
        reported = err;
    });
    Pushes tracePushes(trace);
    const uint8_t clock[] = {0xF8};
    for (uint64_t i = 0; i < 8 * Trace::kSlots; ++i)
        tracePushes.Delivered(clock);
    trace.Sync();
    trace.Finish();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(reported, ENOSPC);
    EXPECT_EQ(trace.error(), ENOSPC);

    // A reader gone: EPIPE, not a signal that ends the process.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[0]);
    Trace gone(fds[1], TraceFormat::Text, time);
    Pushes gonePushes(gone);
    gonePushes.Delivered(clock);
    gone.Finish();
    EXPECT_EQ(gone.error(), EPIPE);
}

TEST(Trace, SyncWritesWhatWasHandedAndFinishEndsWhatIsUnderWay)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Steps time;
    Trace trace(fds[1], TraceFormat::Text, time);
    Pushes tracePushes(trace);
    const uint8_t bytes[] = {0xC0, 0x05, 0xF0, 0x01};
    tracePushes.Delivered(bytes);
    trace.Sync();
    char buffer[256];
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buffer, std::size_t(n)), "0.000 C0 05       program 1 6 (5)\n");
    const uint8_t more[] = {0x02};
    tracePushes.Delivered(more);
    trace.Finish();
    Drain drain(fds[0]);
    EXPECT_EQ(drain.Join(), "0.001 F0 01 02    sysex 3 Sequential Circuits cut short\n");
}

// What orvix sends is framed apart: a sent message in the middle of a
// received one cuts neither short, and only the sent line is marked.
TEST(Trace, SentMessagesAreFramedApartAndMarked)
{
    for (const TraceFormat format : {TraceFormat::Text, TraceFormat::Json}) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        Steps time;
        Trace trace(fds[1], format, time);
        Pushes tracePushes(trace);
        const uint8_t first[] = {0xF0, 0x7E, 0x01}, identity[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7},
                      rest[] = {0x02, 0xF7};
        tracePushes.Delivered(first);
        trace.Sent(identity);
        tracePushes.Delivered(rest);
        trace.Finish();
        Drain drain(fds[0]);
        const std::string out = drain.Join();
        if (format == TraceFormat::Text) {
            EXPECT_EQ(out, "0.001 F0 7E 7F 06 01 F7  sysex 6 universal non-real-time device all: identity request  (sent)\n"
                           "0.002 F0 7E 01 02 F7  sysex 5 universal non-real-time device 1: sample data packet\n");
            continue;
        }
        const std::string sent = out.substr(0, out.find('\n')), received = out.substr(out.find('\n') + 1);
        EXPECT_NE(sent.find(R"("bytes": "F0 7E 7F 06 01 F7", )"), std::string::npos) << sent;
        EXPECT_EQ(sent.substr(sent.size() - 16), R"(", "sent": true})") << sent;
        EXPECT_NE(received.find(R"("bytes": "F0 7E 01 02 F7", )"), std::string::npos) << received;
        EXPECT_EQ(received.find("sent"), std::string::npos) << received;
    }
}

// A parameter orvix selects on the device is not one the device selected:
// a data entry that comes in after it is named as it stands.
TEST(Trace, SentMessagesSelectNothingOfWhatComesIn)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Steps time;
    Trace trace(fds[1], TraceFormat::Text, time);
    Pushes tracePushes(trace);
    const uint8_t select[] = {0xB0, 0x65, 0x00, 0xB0, 0x64, 0x00}, entry[] = {0xB0, 0x06, 0x02};
    trace.Sent(select);
    tracePushes.Delivered(entry);
    trace.Finish();
    Drain drain(fds[0]);
    EXPECT_EQ(drain.Join(), "0.000 B0 65 00    control 1 RPN MSB (101) 0  (sent)\n"
                            "0.000 B0 64 00    control 1 RPN LSB (100) 0  (sent)\n"
                            "0.001 B0 06 02    control 1 data entry (6) 2\n");
}

// Bytes a line spaced: each message at the time of its last byte, however
// many a push holds and however long they are.
TEST(Trace, AMessageHasTheTimeOfItsLastByte)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Steps time;
    Trace trace(fds[1], TraceFormat::Text, time);
    Pushes tracePushes(trace);
    std::vector<uint8_t> bytes{0x90, 0x3C, 0x64, 0x3E, 0x64, 0xF8, 0xF0};
    bytes.insert(bytes.end(), 60, 0x01);
    bytes.push_back(0xF7);
    tracePushes.DeliveredAt(bytes, SourceTime{1s, 1ms});
    tracePushes.DeliveredAt(std::vector<uint8_t>{0xC0, 0x05}, SourceTime{2s, 1ms});
    trace.Finish();
    Drain drain(fds[0]);
    std::istringstream lines(drain.Join());
    std::vector<std::string> times;
    for (std::string line; std::getline(lines, line);)
        times.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(times, (std::vector<std::string>{"1.002", "1.004", "1.005", "1.067", "2.001"}));
}

TEST(Trace, OpeningTheOutput)
{
    std::string error;
    EXPECT_EQ(OpenOutputFile("-", "the trace", error), STDOUT_FILENO);
    EXPECT_EQ(OpenOutputFile("/nonexistent-dir/trace\x1b", "the trace", error), -1);
    EXPECT_EQ(error, "cannot write the trace to /nonexistent-dir/trace\\e: No such file or directory");
}

} // namespace
} // namespace orvix
