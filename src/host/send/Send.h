#pragma once
// --send BYTES: messages sent once, as soon as the input reads what its
// device sends (so that a question's answer is not lost), to the input's
// own device where it has a way back (Source::wayBack), or to the target
// of --send-to. The bytes go through a thru's sender (OpenThru), on a
// thread of this class's own that waits for the input; each message sent
// is a trace line marked as sent.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/send/SendPlan.h"
#include "host/sources/Source.h"
#include "host/thru/Thru.h"
#include "host/thru/ThruTarget.h"
#include "host/trace/Trace.h"

namespace orvix {

class Send {
public:
    // Opens the target: --send-to, else the way back of `source` (opened,
    // not started). Null with a one-line reason when there is neither or
    // it cannot be opened.
    static std::unique_ptr<Send> Open(const SendPlan& plan, const Source& source, std::string& error);

    Send(std::vector<std::vector<uint8_t>> messages, std::unique_ptr<Thru> thru);
    ~Send();
    Send(const Send&) = delete;
    Send& operator=(const Send&) = delete;

    // After the source has started: sends once it reads (never, when the
    // run ends first). `trace` may be null; it must outlive Finish.
    void Start(Source& source, Trace* trace);
    // After the source has stopped: joins the thread and sends what is
    // left (at once when hurried). Idempotent.
    void Finish(bool hurry);

    // What the host prints at exit, one message a line.
    std::vector<std::string> ExitMessages() const;

private:
    void Run(Source& source, Trace* trace);

    const std::vector<std::vector<uint8_t>> messages_;
    const std::unique_ptr<Thru> thru_;
    std::thread thread_;
    std::atomic<bool> handed_{false}; // the messages went to the sender
    bool finished_ = false;
};

} // namespace orvix
