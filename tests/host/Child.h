#pragma once
// The real binary as a child process, for the end-to-end tests that need
// more than popen gives: a chosen standard output (a file, /dev/full, a
// closed descriptor, a pipe whose reader has gone), a look at its signal
// mask, signals sent to it. Killed and reaped on destruction, whatever the
// test did.

#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/OrvixRun.h"

extern char** environ;

namespace orvix {

using test::OrvixBinary;
using test::ReadWhole;
class Child {
public:
    enum class Stdout {
        File,       // a file of its own, read back with out()
        Full,       // /dev/full: every write fails with ENOSPC
        Closed,     // no descriptor 1 at all
        ReaderGone, // a pipe whose read end is closed: every write fails with EPIPE
        Stalled,    // a pipe whose reader (the test, reader()) never reads
    };

    // Starts orvix with the arguments; standard input is /dev/null unless
    // `stdinPath` names another file. The signals in `ignored` start ignored
    // (as nohup leaves SIGHUP); all others start with their default action.
    Child(const std::vector<std::string>& args, Stdout kind = Stdout::File, const std::string& stdinPath = "/dev/null",
          const std::vector<int>& ignored = {})
    {
        static int counter = 0;
        const std::string base = testing::TempDir() + "orvix-child-" + std::to_string(::getpid()) + "-" +
                                 std::to_string(counter++);
        outPath_ = base + ".out";
        errPath_ = base + ".err";

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int pipeFds[2] = {-1, -1};
        switch (kind) {
        case Stdout::File:
            posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            break;
        case Stdout::Full: posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0); break;
        case Stdout::Closed: posix_spawn_file_actions_addclose(&actions, 1); break;
        case Stdout::ReaderGone:
            if (::pipe(pipeFds) == 0) {
                ::close(pipeFds[0]);
                posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
            }
            break;
        case Stdout::Stalled:
            if (::pipe2(pipeFds, O_CLOEXEC) == 0) {
                reader_ = pipeFds[0];
                posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
            }
            break;
        }
        std::vector<std::string> words{OrvixBinary()};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        // The child starts with default dispositions and nothing blocked,
        // whatever this test process has.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t all, none;
        sigfillset(&all);
        sigemptyset(&none);
        std::vector<struct sigaction> before(ignored.size());
        for (std::size_t i = 0; i < ignored.size(); ++i) {
            sigdelset(&all, ignored[i]);
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            ::sigaction(ignored[i], &ignore, &before[i]);
        }
        posix_spawnattr_setsigdefault(&attr, &all);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        if (posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), environ) != 0)
            pid_ = -1;
        for (std::size_t i = 0; i < ignored.size(); ++i)
            ::sigaction(ignored[i], &before[i], nullptr);
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
        if (pipeFds[1] >= 0)
            ::close(pipeFds[1]);
    }
    ~Child()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (reader_ >= 0)
            ::close(reader_);
        std::remove(outPath_.c_str());
        std::remove(errPath_.c_str());
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    // With Stdout::Stalled: the read end of the child's standard output.
    int reader() const { return reader_; }
    pid_t pid() const { return pid_; }

    // A signal mask of the child's main thread from /proc ("SigBlk",
    // "SigIgn", ...): whether it holds the signal.
    bool InMask(const std::string& field, int signal) const
    {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind(field + ":", 0) == 0)
                return (std::stoull(line.substr(field.size() + 1), nullptr, 16) >> (signal - 1)) & 1;
        return false;
    }

    // Waits until the child's main thread blocks the signal (the headless
    // host does before it starts any thread); false after the deadline.
    bool WaitBlocked(int signal, std::chrono::seconds deadline = std::chrono::seconds(30))
    {
        const auto until = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < until) {
            if (InMask("SigBlk", signal))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Waits until the child has settled: every thread asleep and no CPU
    // time spent for a while, as when the monitor waits for input with its
    // screen drawn. A slow build (a sanitizer's) may still be starting up
    // when its signals are already blocked.
    bool WaitIdle(std::chrono::seconds deadline = std::chrono::seconds(60))
    {
        const auto until = std::chrono::steady_clock::now() + deadline;
        long long last = -1;
        int quiet = 0;
        while (std::chrono::steady_clock::now() < until) {
            const long long ticks = AsleepTicks();
            quiet = ticks >= 0 && ticks == last ? quiet + 1 : 0;
            if (quiet >= 10)
                return true;
            last = ticks;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Waits for the end; the exit code, 128 + the signal that killed it, or
    // -1 after the deadline.
    int Wait(std::chrono::seconds deadline = std::chrono::seconds(60))
    {
        const auto until = std::chrono::steady_clock::now() + deadline;
        while (pid_ > 0) {
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (std::chrono::steady_clock::now() >= until)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    std::string out() const { return ReadWhole(outPath_); }
    std::string err() const { return ReadWhole(errPath_); }

private:
    // The CPU time of all of the child's threads, or -1 while one of them
    // is not asleep.
    long long AsleepTicks() const
    {
        const std::string task = "/proc/" + std::to_string(pid_) + "/task";
        DIR* dir = ::opendir(task.c_str());
        if (!dir)
            return -1;
        long long total = 0;
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            const std::string stat = ReadWhole(task + "/" + entry->d_name + "/stat");
            // After "(comm)": state, then 10 fields, then utime and stime.
            std::istringstream fields(stat.substr(stat.rfind(')') + 1));
            std::string state, skip;
            long long utime = 0, stime = 0;
            fields >> state;
            for (int i = 0; i < 10; ++i)
                fields >> skip;
            fields >> utime >> stime;
            if (!fields || state != "S") {
                total = -1;
                break;
            }
            total += utime + stime;
        }
        ::closedir(dir);
        return total;
    }

    pid_t pid_ = -1;
    int reader_ = -1;
    std::string outPath_;
    std::string errPath_;
};

} // namespace orvix
