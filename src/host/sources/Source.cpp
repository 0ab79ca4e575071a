/*
 * Turns a source name into an object that pushes MIDI bytes into a wire from its own thread.
 * OpenSource checks the name and path first, so that most errors reach the caller as text before a
 * thread exists. Start then runs the Body of the chosen class, which waits for the card to listen
 * unless the rate is max, pushes its bytes and returns; the wire is ended after that. Stop may
 * come at any moment: it raises a flag that the waits poll, closes the wire so that pushes fail,
 * and joins the thread.
 */
#include "host/sources/Source.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "host/sources/DemoStream.h"
#include "util/Hex.h"

namespace orvix {

namespace {

using Clock = std::chrono::steady_clock;

// Common thread handling: the body runs until it ends or is stopped.
class ThreadedSource : public Source {
public:
    explicit ThreadedSource(const Rate& rate) : rate_(rate) {}
    // Stop must already have run in the derived destructor: here the derived members are gone, and
    // a Body still running would use them. This second call then finds nothing to join.
    ~ThreadedSource() override { Stop(); }

    MidiWire::Kind wireKind() const override
    {
        return rate_.max ? MidiWire::Kind::Gated : MidiWire::Kind::Recorded;
    }
    // The wire is borrowed and must outlive the source, since Stop closes it even from the
    // destructor. End follows however Body returns, so a read error also ends the stream.
    void Start(MidiWire& wire) override
    {
        wire_ = &wire;
        thread_ = std::thread([this] {
            Body(*wire_);
            wire_->End();
        });
    }
    void Stop() override
    {
        // The flag goes up before the wire closes, so a Body whose push or wait fails finds it
        // set. A source that was never started has no wire and no thread, and both steps are
        // skipped.
        stop_ = true;
        if (wire_)
            wire_->Close();
        if (thread_.joinable())
            thread_.join();
    }

protected:
    virtual void Body(MidiWire& wire) = 0;
    bool stopping() const { return stop_; }
    // Sleeps until `when`, waking early when stopped; false when stopped.
    bool SleepUntil(Clock::time_point when)
    {
        while (!stop_) {
            const auto now = Clock::now();
            if (now >= when)
                return true;
            // Sleeping in slices of at most 50 ms bounds how long Stop waits for a sleeping
            // thread.
            std::this_thread::sleep_for(std::min<Clock::duration>(when - now, std::chrono::milliseconds(50)));
        }
        return false;
    }
    // Pushes bytes at the configured pace; false when the wire was closed.
    bool Deliver(MidiWire& wire, const uint8_t* data, std::size_t size)
    {
        if (rate_.max)
            return wire.Push({data, size});
        for (std::size_t i = 0; i < size;) {
            // Byte number sent_ is due at sent_ / rate seconds after start_. Counting from the
            // start keeps rounding and late wakeups from adding up. At 3125 bytes a second, byte 1
            // is due at 320 microseconds.
            if (!SleepUntil(start_ + std::chrono::microseconds(sent_ * 1'000'000 / rate_.bytesPerSecond)))
                return false;
            // Everything that is due by now goes at once.
            const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start_);
            const uint64_t due = uint64_t(elapsed.count()) * rate_.bytesPerSecond / 1'000'000 + 1;
            // If the thread wakes at 1000 microseconds with 1 byte sent, 1000 * 3125 / 1000000 + 1
            // gives 4 due, so 3 go now. Rounding down can make the difference 0; the minimum of 1
            // keeps the loop moving.
            const std::size_t n = std::min<std::size_t>(size - i, std::max<uint64_t>(1, due - sent_));
            if (!wire.Push({data + i, n}))
                return false;
            i += n;
            sent_ += n;
        }
        return true;
    }
    // A paced recording begins when the card listens.
    bool BeginPacing(MidiWire& wire)
    {
        if (rate_.max)
            return true;
        if (!wire.WaitListening())
            return false;
        // Time spent waiting for the card must not count, or the first bytes would be overdue and
        // go in a burst.
        start_ = Clock::now();
        return true;
    }

    Rate rate_;

private:
    MidiWire* wire_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    Clock::time_point start_ = Clock::now();
    // Runs on across Deliver calls, so a file read in chunks keeps one continuous pace.
    uint64_t sent_ = 0;
};

class BytesSource final : public ThreadedSource {
public:
    BytesSource(std::vector<uint8_t> bytes, const Rate& rate) : ThreadedSource(rate), bytes_(std::move(bytes)) {}
    ~BytesSource() override { Stop(); }

private:
    void Body(MidiWire& wire) override
    {
        if (BeginPacing(wire))
            Deliver(wire, bytes_.data(), bytes_.size());
    }
    std::vector<uint8_t> bytes_;
};

class FileSource final : public ThreadedSource {
public:
    FileSource(int fd, std::string path, bool openLater, const Rate& rate)
        : ThreadedSource(rate), fd_(fd), path_(std::move(path)), openLater_(openLater)
    {
    }
    ~FileSource() override
    {
        // The thread must be joined before the descriptor it reads is closed.
        Stop();
        if (fd_ > 0)
            ::close(fd_);
    }

private:
    void Body(MidiWire& wire) override
    {
        if (openLater_) {
            // A FIFO: opening for reading would wait for a writer, so open
            // without waiting and read as soon as a writer comes.
            fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd_ < 0)
                return;
        }
        if (!BeginPacing(wire))
            return;
        std::vector<uint8_t> chunk(1 << 16);
        // Set by the first bytes read, so a writer that leaves without writing does not end the
        // source.
        bool sawWriter = false;
        while (!stopping()) {
            pollfd p{fd_, POLLIN, 0};
            // The timeout lets the loop look at stopping() while no input comes; an interrupted
            // poll is handled like a timeout.
            const int ready = ::poll(&p, 1, 100);
            if (ready < 0 && errno != EINTR)
                return;
            if (ready <= 0)
                continue;
            const ssize_t n = ::read(fd_, chunk.data(), chunk.size());
            if (n > 0) {
                sawWriter = true;
                if (!Deliver(wire, chunk.data(), std::size_t(n)))
                    return;
            } else if (n == 0) {
                // End of file; a FIFO with no writer yet has not ended.
                if (!openLater_ || sawWriter)
                    return;
                // Without this pause, a FIFO reported as ready while it has no writer would keep
                // the loop spinning.
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            } else if (errno != EAGAIN && errno != EINTR) {
                return;
            }
        }
    }
    int fd_;
    std::string path_;
    bool openLater_;
};

// The demo keeps its own timing unless it is to run at full speed.
class DemoSource final : public ThreadedSource {
public:
    DemoSource(const Rate& rate, bool loop) : ThreadedSource(rate), loop_(loop), events_(BuildDemoStream()) {}
    ~DemoSource() override { Stop(); }

private:
    void Body(MidiWire& wire) override
    {
        if (!rate_.max && !wire.WaitListening())
            return;
        do {
            // Event times count from the start of each pass, so a repeat begins as soon as the
            // last event has gone.
            const auto start = Clock::now();
            for (const DemoEvent& event : events_) {
                if (!rate_.max && !SleepUntil(start + std::chrono::milliseconds(event.atMs)))
                    return;
                if (!wire.Push(event.bytes))
                    return;
            }
        } while (loop_ && !rate_.max && !stopping());
    }
    bool loop_;
    std::vector<DemoEvent> events_;
};

} // namespace

bool ParseHexBytes(const std::string& text, std::vector<uint8_t>& bytes, std::string& error)
{
    bytes.clear();
    // The first digit of a pair, or -1 when none is held. Separators leave it alone, so "9 0"
    // gives the same byte as "90": 9 * 16 + 0 = 144.
    int pending = -1;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == ',')
            continue;
        const int digit = HexDigitValue(c);
        if (digit < 0) {
            error = std::string("hex: source: '") + c + "' is not a hex digit";
            return false;
        }
        if (pending < 0) {
            pending = digit;
        } else {
            bytes.push_back(uint8_t(pending * 16 + digit));
            pending = -1;
        }
    }
    if (pending >= 0) {
        error = "hex: source: odd number of hex digits";
        return false;
    }
    return true;
}

std::unique_ptr<Source> OpenSource(const std::string& name, const Rate& rate, bool loop, std::string& error)
{
    if (name == "demo")
        return std::make_unique<DemoSource>(rate, loop);
    if (name.rfind("hex:", 0) == 0) {
        std::vector<uint8_t> bytes;
        if (!ParseHexBytes(name.substr(4), bytes, error))
            return nullptr;
        return std::make_unique<BytesSource>(std::move(bytes), rate);
    }
    if (name.rfind("raw:", 0) == 0) {
        const std::string path = name.substr(4);
        if (path.empty()) {
            error = "raw: source needs a path (or - for standard input)";
            return nullptr;
        }
        if (path == "-") {
            // The source closes its descriptor when destroyed; a duplicate leaves the program's
            // own standard input open.
            const int fd = ::dup(STDIN_FILENO);
            if (fd < 0) {
                error = "cannot read standard input: " + std::string(std::strerror(errno));
                return nullptr;
            }
            return std::make_unique<FileSource>(fd, path, false, rate);
        }
        // The type is looked up before opening, because a plain open of a FIFO would block here
        // until a writer comes.
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            error = "cannot open " + path + ": " + std::strerror(errno);
            return nullptr;
        }
        if (S_ISDIR(info.st_mode)) {
            error = "cannot read " + path + ": it is a directory";
            return nullptr;
        }
        if (S_ISFIFO(info.st_mode)) {
            // Body opens the FIFO later and has no way to report a failure, so read permission is
            // checked while an error can still be returned.
            if (::access(path.c_str(), R_OK) != 0) {
                error = "cannot open " + path + ": " + std::strerror(errno);
                return nullptr;
            }
            return std::make_unique<FileSource>(-1, path, true, rate);
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error = "cannot open " + path + ": " + std::strerror(errno);
            return nullptr;
        }
        return std::make_unique<FileSource>(fd, path, false, rate);
    }
    for (const char* kind : {"smf:", "serial:", "alsa", "jack"})
        if (name.rfind(kind, 0) == 0) {
            error = "--in " + name + ": this source is not available in this build";
            return nullptr;
        }
    error = "--in: unknown source '" + name + "' (demo, hex:BYTES or raw:PATH)";
    return nullptr;
}

} // namespace orvix
