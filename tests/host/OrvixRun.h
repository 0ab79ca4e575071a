#pragma once
// Runs the real binary headless from a test and keeps what it printed, its
// exit code, how long it ran and, with a JSON dump, its screen; plus the
// files, FIFOs and pseudo-terminals the runs read, removed whatever happens.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace orvix::test {

// A --dump json object as the screen alone: its "report" member (counts
// and drops, which differ between runs that show the same screen) moved
// into `report`.
inline nlohmann::json ScreenOfDump(const std::string& text, nlohmann::json* report = nullptr)
{
    nlohmann::json screen = nlohmann::json::parse(text, nullptr, false);
    if (screen.is_object() && screen.contains("report")) {
        if (report)
            *report = screen["report"];
        screen.erase("report");
    }
    return screen;
}

struct OrvixRun {
    int exitCode = -1;
    std::string out;
    std::string err;
    nlohmann::json screen;
    nlohmann::json report; // the dump's report member
    double seconds = 0;

    bool HasScreen() const { return screen.is_object(); }
    // Row (1-based) as text, trailing blanks trimmed.
    std::string Row(int row) const
    {
        std::string text = screen["text"][row - 1].get<std::string>();
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        return text;
    }
    std::string At(int row, int col) const
    {
        const std::string text = Row(row);
        return col - 1 < int(text.size()) ? text.substr(std::size_t(col - 1)) : std::string();
    }
    unsigned Attr(int row, int col) const
    {
        const std::string attrs = screen["attr"][row - 1].get<std::string>();
        return unsigned(std::stoul(attrs.substr(std::size_t(col - 1) * 2, 2), nullptr, 16));
    }
    bool ErrHas(const std::string& text) const { return err.find(text) != std::string::npos; }
};

inline std::string OrvixBinary()
{
    const char* path = std::getenv("ORVIX_BINARY");
    return path ? path : "build/orvix";
}

inline std::string ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fresh path in the test's temporary directory, removed at the end.
class TempPath {
public:
    explicit TempPath(const std::string& suffix = "")
    {
        static int counter = 0;
        path_ = testing::TempDir() + "orvix-src-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
                suffix;
        std::remove(path_.c_str());
    }
    ~TempPath() { std::remove(path_.c_str()); }
    TempPath(const TempPath&) = delete;
    TempPath& operator=(const TempPath&) = delete;

    const std::string& path() const { return path_; }
    void Write(const std::vector<uint8_t>& bytes) const
    {
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

private:
    std::string path_;
};

// The words that ask for a JSON dump: of the screen the program left at its
// end, unless `args` say when.
inline std::string JsonDumpWords(const std::string& args)
{
    return args.find("--dump-at") == std::string::npos ? "--dump json --dump-at exit " : "--dump json ";
}

// Runs `orvix --headless ARGS` (a shell word list; it may redirect), with a
// JSON dump of the screen when `json` is set.
inline OrvixRun RunOrvix(const std::string& args, bool json = true)
{
    const TempPath err(".err");
    const std::string command = OrvixBinary() + " --headless " + (json ? JsonDumpWords(args) : "") + args +
                                " </dev/null 2>" + err.path();
    OrvixRun run;
    const auto start = std::chrono::steady_clock::now();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return run;
    char buffer[65536];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, n);
    const int status = ::pclose(pipe);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.err = ReadWhole(err.path());
    if (json && !run.out.empty())
        run.screen = ScreenOfDump(run.out, &run.report);
    return run;
}

// The screen the program shows for these bytes, given as hex: the screen
// every other source must show for the same bytes.
inline OrvixRun ScreenOfBytes(const std::vector<uint8_t>& bytes, const std::string& more = "")
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    for (uint8_t b : bytes) {
        hex += digits[b >> 4];
        hex += digits[b & 15];
    }
    return RunOrvix("--display cga --dump-at idle --in hex:" + hex + " " + more);
}

// Text, colours and cursor: what two screens must share to be the same.
inline void ExpectSameScreen(const OrvixRun& got, const OrvixRun& want)
{
    ASSERT_TRUE(got.HasScreen()) << got.out << got.err;
    ASSERT_TRUE(want.HasScreen()) << want.out << want.err;
    EXPECT_EQ(got.screen["text"], want.screen["text"]);
    EXPECT_EQ(got.screen["attr"], want.screen["attr"]);
    EXPECT_EQ(got.screen["cursor"], want.screen["cursor"]);
}

} // namespace orvix::test
