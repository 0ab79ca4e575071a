#pragma once
// The real binary as a child process the test talks to while it runs: its
// standard input is /dev/null, its standard output a pipe read as it comes,
// its standard error a file read at the end. The child is killed and reaped
// whatever happens to the test (Child, in host/Child.h, gives the output
// only at the end). And a FIFO the test writes to in time.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/Child.h"

namespace orvix::testing_support {

// Reads `fd` until it ends, `most` bytes have come, or nothing comes for
// 20 s.
inline std::vector<uint8_t> ReadUpTo(int fd, std::size_t most)
{
    std::vector<uint8_t> got;
    uint8_t chunk[65536];
    while (got.size() < most) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0)
            break;
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0)
            break;
        got.insert(got.end(), chunk, chunk + n);
    }
    return got;
}

inline std::string TempName(const std::string& what)
{
    static int counter = 0;
    return ::testing::TempDir() + "orvix-" + what + "-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter++);
}

class LiveChild {
public:
    explicit LiveChild(const std::vector<std::string>& args) : errPath_(TempName("child-err"))
    {
        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            return;
        const std::string binary = OrvixBinary();
        std::vector<std::string> words{binary};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            const int in = ::open("/dev/null", O_RDONLY);
            const int errFd = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(in, STDIN_FILENO);
            ::dup2(pipeFds[1], STDOUT_FILENO);
            ::dup2(errFd, STDERR_FILENO);
            ::execv(binary.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(pipeFds[1]);
        out_ = pipeFds[0];
    }
    ~LiveChild()
    {
        if (pid_ > 0 && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            ::close(out_);
        std::remove(errPath_.c_str());
    }
    LiveChild(const LiveChild&) = delete;
    LiveChild& operator=(const LiveChild&) = delete;

    // Reads standard output until `done` holds for what has come, the output
    // ends, or the deadline passes; whether `done` held.
    bool ReadUntil(const std::function<bool(const std::string&)>& done,
                   std::chrono::seconds within = std::chrono::seconds(20))
    {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (!done(out)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !ReadSome(int(left.count())))
                return done(out);
        }
        return true;
    }
    void Signal(int sig) { ::kill(pid_, sig); }
    // Reads the rest of the output and waits for the end; the exit code, or
    // -1 when the child did not exit by itself.
    int Wait()
    {
        while (ReadSome(-1)) {
        }
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
        err = ReadWhole(errPath_);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string out;
    std::string err;

private:
    bool ReadSome(int timeoutMs)
    {
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        char buffer[65536];
        const ssize_t n = ::read(out_, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        out.append(buffer, std::size_t(n));
        return true;
    }

    std::string errPath_;
    pid_t pid_ = -1;
    int out_ = -1;
    bool reaped_ = false;
};

// A FIFO made for the test and removed after it; Open waits (up to a
// deadline) for the reader, and Write sends bytes as they are.
class Fifo {
public:
    Fifo() : path(TempName("fifo")) { ::mkfifo(path.c_str(), 0600); }
    ~Fifo()
    {
        Close();
        std::remove(path.c_str());
    }
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;

    bool Open(std::chrono::seconds within = std::chrono::seconds(20))
    {
        const auto deadline = std::chrono::steady_clock::now() + within;
        while ((fd_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
            if (errno != ENXIO || std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::fcntl(fd_, F_SETFL, 0); // writes block from here on
        return true;
    }
    bool Write(const std::vector<uint8_t>& bytes)
    {
        return ::write(fd_, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    }
    void Close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    const std::string path;

private:
    int fd_ = -1;
};

} // namespace orvix::testing_support
