#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "host/HandClock.h"
#include "host/log/RowLog.h"

namespace orvix {
namespace {

using namespace std::chrono_literals;

// A row of the 50-row screen's note pane (or of the whole screen) holding text.
ScrolledRow Row(const std::string& text, bool pane = true)
{
    ScrolledRow row;
    row.screenRows = 50;
    row.top = pane ? 1 : 0;
    row.bottom = pane ? 24 : 49;
    row.right = pane ? 38 : 79;
    row.width = uint8_t(row.right + 1);
    for (unsigned i = 0; i < row.width; ++i) {
        row.cells[2 * i] = i < text.size() ? uint8_t(text[i]) : ' ';
        row.cells[2 * i + 1] = 0x07;
    }
    return row;
}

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

TEST(RowLog, WritesPaneRowsInOrderWithTheirTimes)
{
    const std::string path = TempPath("order");
    std::string error;
    const int fd = OpenLogOutput(path, error);
    ASSERT_GE(fd, 0) << error;
    HandClock clock;
    RowLog log(fd, LogFormat::Text, clock);
    log.RowScrolled(Row("first"));
    clock.Advance(1234ms);
    log.RowScrolled(Row("whole screen", false)); // not a pane: left out
    log.RowScrolled(Row(""));
    clock.Advance(1ms);
    log.RowScrolled(Row("third"));
    log.Sync();
    const std::string expected = "0.000 note first\n1.234 note\n1.235 note third\n";
    EXPECT_EQ(ReadAll(path), expected) << "all written once Sync returns";
    log.Finish();
    EXPECT_EQ(log.error(), 0);
    EXPECT_EQ(ReadAll(path), expected);
    std::remove(path.c_str());
}

// Rows in one unbroken run of the CPU thread read the clock every
// kStampEvery rows; the first row after a pause reads it at once.
TEST(RowLog, RowsOfOneRunShareTheClockReadingUntilAPause)
{
    const std::string path = TempPath("stamps");
    std::string error;
    const int fd = OpenLogOutput(path, error);
    ASSERT_GE(fd, 0) << error;
    HandClock clock;
    RowLog log(fd, LogFormat::Text, clock);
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
    EXPECT_EQ(ReadAll(path), expected);
    std::remove(path.c_str());
}

TEST(RowLog, EveryCharacterOfARowAndNoneOfItsColours)
{
    const std::string path = TempPath("chars");
    std::string error;
    const int fd = OpenLogOutput(path, error);
    ASSERT_GE(fd, 0) << error;
    HandClock clock;
    RowLog log(fd, LogFormat::Text, clock);
    // The control pane: 41 cells, each a character of its own on a colour
    // with every bit set that a character might be confused with.
    ScrolledRow row;
    row.screenRows = 50;
    row.top = 1;
    row.bottom = 24;
    row.left = 39;
    row.right = 79;
    row.width = 41;
    std::string text;
    for (unsigned i = 0; i < row.width; ++i) {
        text += char('0' + i);
        row.cells[2 * i] = uint8_t('0' + i);
        row.cells[2 * i + 1] = 0xFF;
    }
    log.RowScrolled(row);
    log.Finish();
    EXPECT_EQ(ReadAll(path), "0.000 control " + text + "\n");
    std::remove(path.c_str());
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
    EXPECT_EQ(OpenLogOutput("-", error), STDOUT_FILENO);
    EXPECT_EQ(OpenLogOutput("/nonexistent-dir/log\x1b", error), -1);
    EXPECT_EQ(error, "cannot write the log to /nonexistent-dir/log\\e: No such file or directory");
    // An existing file is emptied.
    const std::string path = TempPath("existing");
    std::ofstream(path) << "old contents\n";
    const int fd = OpenLogOutput(path, error);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(ReadAll(path), "");
    std::remove(path.c_str());
}

} // namespace
} // namespace orvix
