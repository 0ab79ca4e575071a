#pragma once
// What a source says about itself while it runs (it went away, it came
// back, reading failed), for the user: the front end shows the latest at
// once where it can, and the host prints them all on standard error at exit.
// Sources post from their own threads; the front end reads from its own.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace orvix {

enum class SourceState : uint8_t {
    Connected, // delivering (or ready to)
    Gone,      // the device, port or server went away; the run goes on
    Failed,    // reading failed; the run goes on
    Ended,     // the source has no more bytes
};

class SourceNotices {
public:
    // Any thread: a new state with a one-line message (empty: none).
    void Post(SourceState state, std::string message)
    {
        std::lock_guard lock(mutex_);
        state_ = state;
        if (forward_)
            forward_->Post(state, message);
        if (!message.empty())
            messages_.push_back(std::move(message));
        count_.fetch_add(1, std::memory_order_release);
    }

    // Before the source starts: every message so far and from now on is
    // posted to `also` too (a merge passes on those of its inputs). The
    // locks are taken in one order only, this one's first.
    void ForwardTo(SourceNotices& also)
    {
        std::lock_guard lock(mutex_);
        forward_ = &also;
        for (const std::string& message : messages_)
            also.Post(state_, message);
    }

    // Any thread: what the source is joined to now, for the information
    // line to say in place of the state's word ("connected to ...",
    // "waiting for a device"); empty: the word. Not a message.
    void Describe(std::string what)
    {
        std::lock_guard lock(mutex_);
        description_ = std::move(what);
    }
    std::string Description() const
    {
        std::lock_guard lock(mutex_);
        return description_;
    }

    // Changes so far: a reader compares it with the count it last saw.
    uint64_t count() const { return count_.load(std::memory_order_acquire); }
    SourceState state() const
    {
        std::lock_guard lock(mutex_);
        return state_;
    }
    std::string Latest() const
    {
        std::lock_guard lock(mutex_);
        return messages_.empty() ? std::string() : messages_.back();
    }
    std::vector<std::string> All() const
    {
        std::lock_guard lock(mutex_);
        return messages_;
    }

private:
    mutable std::mutex mutex_;
    SourceState state_ = SourceState::Connected;
    std::vector<std::string> messages_;
    SourceNotices* forward_ = nullptr;
    std::string description_;
    std::atomic<uint64_t> count_{0};
};

} // namespace orvix
