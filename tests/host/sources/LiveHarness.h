#pragma once
// What the tests of the live sources share: processes run in the background
// and always ended, a JACK server of the test's own on the dummy backend,
// the test sender, and orvix's screen as JSON.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/OrvixRun.h"
#include "host/ports/JackClient.h"

namespace orvix::live {

using namespace std::chrono_literals;

inline std::string Binary()
{
    const char* path = std::getenv("ORVIX_BINARY");
    return path ? path : "build/orvix";
}

// Built next to orvix.
inline std::string Sender()
{
    const std::string binary = Binary();
    const std::size_t slash = binary.rfind('/');
    return (slash == std::string::npos ? std::string(".") : binary.substr(0, slash)) + "/orvix_jack_sender";
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline bool OnPath(const char* program)
{
    return std::system(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str()) == 0;
}

inline bool HasAlsaSequencer()
{
    struct stat info {};
    return ::stat("/dev/snd/seq", &info) == 0;
}

// A temporary file's path, unique to this process and tag; removed at the end.
class TempFile {
public:
    explicit TempFile(const std::string& tag)
        : path_(testing::TempDir() + "orvix-live-" + std::to_string(::getpid()) + "-" + tag)
    {
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string& path() const { return path_; }
    std::string Read() const { return ReadFile(path_); }

private:
    std::string path_;
};

// Polls `done` until it holds or the (generous) deadline passes.
template <class Done>
bool Eventually(Done done, std::chrono::milliseconds most = 30s)
{
    const auto until = std::chrono::steady_clock::now() + most;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A shell command run in the background in a process group of its own.
// If it is still running when destroyed, it and all it started are asked
// to end (so that JACK clients close and leave nothing behind), then
// killed.
class Child {
public:
    explicit Child(const std::string& command)
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            // Also ended when the test dies without its destructors running.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pid_ > 0)
            ::setpgid(pid_, pid_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child()
    {
        if (!Running())
            return;
        ::kill(-pid_, SIGTERM);
        if (Wait(10s) == -1 && Running()) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, &status_, 0);
        }
    }

    pid_t pid() const { return pid_; }

    bool Running()
    {
        if (pid_ <= 0 || ended_)
            return false;
        if (::waitpid(pid_, &status_, WNOHANG) == pid_)
            ended_ = true;
        return !ended_;
    }

    // The exit code once it has ended by the deadline; -1 when it has not
    // (or died of a signal).
    int Wait(std::chrono::milliseconds most = 30s)
    {
        if (!Eventually([&] { return !Running(); }, most))
            return -1;
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    }

    void Signal(int sig) { ::kill(pid_, sig); }

private:
    pid_t pid_ = -1;
    int status_ = 0;
    bool ended_ = false;
};

// jackd on the dummy backend under a name no other test uses, with
// `frames` a period; this process and its children reach it through
// JACK_DEFAULT_SERVER.
class JackServer {
public:
    explicit JackServer(int frames = 256)
        : name_("orvix-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++)), frames_(frames)
    {
        ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    }
    ~JackServer()
    {
        Stop();
        ::unsetenv("JACK_DEFAULT_SERVER");
    }

    const std::string& name() const { return name_; }

    // Starts the server and waits until clients can reach it.
    bool Start()
    {
        jackd_ = std::make_unique<Child>("exec jackd -n '" + name_ + "' -d dummy -r 48000 -p " +
                                         std::to_string(frames_) + " >/dev/null 2>&1");
        if (std::system("jack_wait -w -t 20 >/dev/null 2>&1") != 0)
            return false;
        return Eventually([] {
            std::string error;
            return OpenJackClient("orvix-test", error) != nullptr;
        });
    }

    // Stops the server and waits until it has gone.
    void Stop()
    {
        if (!jackd_)
            return;
        jackd_->Signal(SIGTERM);
        jackd_->Wait(20s);
        jackd_.reset(); // killed outright if it did not go
    }

private:
    static inline std::atomic<int> counter_{0};
    std::string name_;
    int frames_;
    std::unique_ptr<Child> jackd_;
};

// Waits until a port of that full name is on the server.
inline bool WaitForJackPort(const std::string& name)
{
    std::string error;
    JackClientPtr client = OpenJackClient("orvix-test", error);
    if (!client) {
        ADD_FAILURE() << "no JACK client: " << error;
        return false;
    }
    return Eventually([&] { return jack_port_by_name(client.get(), name.c_str()) != nullptr; });
}

// Messages as the sender reads them: one a line, in hex.
inline std::string HexLines(const std::vector<std::vector<uint8_t>>& messages)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const std::vector<uint8_t>& m : messages) {
        for (uint8_t b : m) {
            out += kDigits[b >> 4];
            out += kDigits[b & 15];
        }
        out += '\n';
    }
    return out;
}

inline std::string Bytes(const std::vector<std::vector<uint8_t>>& messages)
{
    std::string out;
    for (const std::vector<uint8_t>& m : messages)
        out.append(m.begin(), m.end());
    return out;
}

inline void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The screen orvix shows once it has taken these bytes: a lossless replay
// of them, dumped when it has gone idle.
inline nlohmann::json ReplayScreen(const std::string& bytes, const std::string& display)
{
    TempFile stream("replay.raw"), out("replay.json");
    WriteFile(stream.path(), bytes);
    const std::string command = Binary() + " --headless --in raw:" + stream.path() + " --rate max --display " +
                                display + " --dump-at idle --dump json </dev/null >" + out.path() + " 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        return {};
    return test::ScreenOfDump(out.Read());
}

} // namespace orvix::live
