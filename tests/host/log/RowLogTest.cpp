#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pc/HandClock.h"
#include "host/log/RowLog.h"

namespace orvix {
namespace {

using namespace std::chrono_literals;

// A scrolled row of the 50-row screen with video memory of its own: the
// row's cells and, as in the machine, `spare` cells after them.
struct Row {
    std::vector<uint8_t> memory;
    ScrolledRow row;

    Row(unsigned top, unsigned left, unsigned bottom, unsigned right, unsigned spare = 40)
        : memory(2 * (right - left + 1 + spare), 0xAA)
    {
        row.screenRows = 50;
        row.top = uint8_t(top);
        row.left = uint8_t(left);
        row.bottom = uint8_t(bottom);
        row.right = uint8_t(right);
        row.width = uint8_t(right - left + 1);
        row.cells = memory;
    }
    // A row of the note pane (or of the whole screen) holding text.
    explicit Row(const std::string& text, bool pane = true) : Row(pane ? 1 : 0, 0, pane ? 24 : 49, pane ? 38 : 79)
    {
        for (unsigned i = 0; i < row.width; ++i)
            Put(i, i < text.size() ? uint8_t(text[i]) : ' ', 0x07);
    }
    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;

    void Put(unsigned i, uint8_t code, uint8_t attr)
    {
        memory[2 * i] = code;
        memory[2 * i + 1] = attr;
    }
    operator const ScrolledRow&() const { return row; }
};

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string TempPath(const char* name)
{
    return testing::TempDir() + "orvix-rowlog-" + std::to_string(::getpid()) + "-" + name;
}

// A log file of the test's own, opened as the host opens it and removed at
// the end whatever happens.
struct LogFile {
    explicit LogFile(const char* name) : path(TempPath(name)), fd(OpenOutputFile(path, "the log", error)) {}
    ~LogFile() { std::remove(path.c_str()); }
    std::string Contents() const { return ReadAll(path); }

    const std::string path;
    std::string error;
    const int fd;
};

TEST(RowLog, WritesPaneRowsInOrderWithTheirTimes)
{
    LogFile file("order");
    ASSERT_GE(file.fd, 0) << file.error;
    HandClock clock;
    RowLog log(file.fd, LogFormat::Text, clock);
    log.RowScrolled(Row("first"));
    clock.Advance(1234ms);
    log.RowScrolled(Row("whole screen", false)); // not a pane: left out
    log.RowScrolled(Row(""));
    clock.Advance(1ms);
    log.RowScrolled(Row("third"));
    log.Sync();
    const std::string expected = "0.000 note first\n1.234 note\n1.235 note third\n";
    EXPECT_EQ(file.Contents(), expected) << "all written once Sync returns";
    log.Finish();
    EXPECT_EQ(log.error(), 0);
    EXPECT_EQ(file.Contents(), expected);
}

// Rows in one unbroken run of the CPU thread read the clock every
// kStampEvery rows; the first row after a pause reads it at once.
TEST(RowLog, RowsOfOneRunShareTheClockReadingUntilAPause)
{
    LogFile file("stamps");
    ASSERT_GE(file.fd, 0) << file.error;
    HandClock clock;
    RowLog log(file.fd, LogFormat::Text, clock);
    uint64_t pauses = 0;
    log.SetPauseCounter(&pauses);
    log.RowScrolled(Row("a")); // 0 ms: read
    clock.Advance(5ms);
    log.RowScrolled(Row("b")); // same run: the reading of a
    ++pauses;
    log.RowScrolled(Row("c")); // after a pause: read, 5 ms
    for (unsigned i = 1; i < RowLog::kStampEvery; ++i) {
        clock.Advance(1ms);
        log.RowScrolled(Row("d")); // 15 more rows of the run: 5 ms
    }
    log.RowScrolled(Row("e")); // the kStampEvery-th row since c: read, 20 ms
    log.Finish();
    std::string expected = "0.000 note a\n0.000 note b\n0.005 note c\n";
    for (unsigned i = 1; i < RowLog::kStampEvery; ++i)
        expected += "0.005 note d\n";
    expected += "0.020 note e\n";
    EXPECT_EQ(file.Contents(), expected);
}

// A source with time of its own: each row stands at the source's time of
// the last byte the card took before it, whatever the clock says; rows
// before any such byte, or after one without a time, go by the clock.
TEST(RowLog, RowsOfASourceWithItsOwnTimeStandAtIt)
{
    LogFile file("source-time");
    ASSERT_GE(file.fd, 0) << file.error;
    HandClock clock;
    Waker waker;
    MidiWire wire(waker, MidiWire::Kind::Gated);
    wire.KeepSourceTimes();
    RowLog log(file.fd, LogFormat::Text, clock);
    log.SetSourceTimes(&wire);
    uint8_t byte = 0;
    clock.Advance(7ms);
    log.RowScrolled(Row("before"));
    ASSERT_TRUE(wire.Push(std::vector<uint8_t>{0x90, 0x3C, 0x64}, SourceTime{61'500ms, 1ms}));
    ASSERT_TRUE(wire.Take(byte) && wire.Take(byte));
    log.RowScrolled(Row("second byte"));
    ASSERT_TRUE(wire.Take(byte));
    log.RowScrolled(Row("third byte"));
    ASSERT_TRUE(wire.Push(std::vector<uint8_t>{0xFE}, SourceTime{59s})); // a source that started again
    ASSERT_TRUE(wire.Take(byte));
    log.RowScrolled(Row("earlier"));
    ASSERT_TRUE(wire.Push(std::vector<uint8_t>{0xFE}));
    ASSERT_TRUE(wire.Take(byte));
    log.RowScrolled(Row("untimed"));
    log.Finish();
    EXPECT_EQ(file.Contents(), "0.007 note before\n61.501 note second byte\n61.502 note third byte\n"
                               "59.000 note earlier\n0.007 note untimed\n");
}

TEST(RowLog, EveryCharacterOfARowAndNoneOfItsColours)
{
    LogFile file("chars");
    ASSERT_GE(file.fd, 0) << file.error;
    HandClock clock;
    RowLog log(file.fd, LogFormat::Text, clock);
    // The control pane: 41 cells, each a character of its own on a colour
    // with every bit set that a character might be confused with; once with
    // video memory going on after the row, once with the row at its end.
    std::string text;
    for (unsigned i = 0; i < 41; ++i)
        text += char('0' + i);
    for (const unsigned spare : {40u, 0u}) {
        Row row(1, 39, 24, 79, spare);
        for (unsigned i = 0; i < row.row.width; ++i)
            row.Put(i, uint8_t(text[i]), 0xFF);
        log.RowScrolled(row);
    }
    log.Finish();
    EXPECT_EQ(file.Contents(), "0.000 control " + text + "\n0.000 control " + text + "\n");
}

TEST(RowLog, ASlowReaderHoldsTheMachineBackButLosesNothing)
{
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const uint64_t total = 3 * RowLog::kSlots + 17;
    std::string received;
    std::thread reader([&] {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
            received.append(buffer, std::size_t(n));
            std::this_thread::sleep_for(100us);
        }
    });
    HandClock clock;
    {
        RowLog log(pipeFds[1], LogFormat::Text, clock);
        for (uint64_t i = 0; i < total; ++i)
            log.RowScrolled(Row(std::to_string(i)));
        log.Finish(); // closes the pipe: the reader sees its end
    }
    reader.join();
    ::close(pipeFds[0]);
    std::istringstream lines(received);
    std::string line;
    uint64_t next = 0;
    while (std::getline(lines, line)) {
        ASSERT_EQ(line, "0.000 note " + std::to_string(next));
        ++next;
    }
    EXPECT_EQ(next, total);
}

TEST(RowLog, AStalledOutputNeverHoldsTheMachineOnceItMayNotWait)
{
    // A pipe nobody reads. A live source's rows are dropped while the ring
    // is full; a recorded one's wait until the probe says the end comes.
    // Either way the end gives up what is left at once and counts it.
    for (const bool live : {true, false}) {
        SCOPED_TRACE(live ? "live" : "recorded, then the end");
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        HandClock clock;
        const uint64_t total = 2 * RowLog::kSlots;
        std::atomic<bool> ending{false};
        uint64_t lost = 0;
        {
            RowLog log(fds[1], LogFormat::Text, clock);
            log.SetWhenFull(live ? WhenFull::Drop : WhenFull::Wait);
            log.StopHoldingWhen([&] { return ending.load(); });
            std::thread end([&] {
                std::this_thread::sleep_for(200ms);
                ending = true;
            });
            const Row row("a row");
            for (uint64_t i = 0; i < total; ++i)
                log.RowScrolled(row);
            end.join();
            const auto before = std::chrono::steady_clock::now();
            log.Finish();
            EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
            lost = log.lost();
        }
        int held = 0;
        ASSERT_EQ(::ioctl(fds[0], FIONREAD, &held), 0);
        ::close(fds[0]);
        // Every row is written whole or counted; the pipe holds the rest.
        EXPECT_EQ(lost + uint64_t(held) / std::string("0.000 note a row\n").size(), total);
        EXPECT_GT(lost, total / 4);
    }
}

TEST(RowLog, AFailedWriteIsReportedOnceAndNeverBlocksTheMachine)
{
    const int fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    HandClock clock;
    std::atomic<int> calls{0}, reported{0};
    RowLog log(fd, LogFormat::Json, clock, [&](int err) {
        ++calls;
        reported = err;
    });
    for (uint64_t i = 0; i < 4 * RowLog::kSlots; ++i)
        log.RowScrolled(Row("row"));
    log.Sync();
    log.Finish();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(reported, ENOSPC);
    EXPECT_EQ(log.error(), ENOSPC);
}

TEST(RowLog, OpeningTheOutput)
{
    std::string error;
    EXPECT_EQ(OpenOutputFile("-", "the log", error), STDOUT_FILENO);
    EXPECT_EQ(OpenOutputFile("/nonexistent-dir/log\x1b", "the log", error), -1);
    EXPECT_EQ(error, "cannot write the log to /nonexistent-dir/log\\e: No such file or directory");
    // An existing file is emptied.
    const std::string path = TempPath("existing");
    std::ofstream(path) << "old contents\n";
    const int fd = OpenOutputFile(path, "the log", error);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(ReadAll(path), "");
    std::remove(path.c_str());
}

} // namespace
} // namespace orvix
