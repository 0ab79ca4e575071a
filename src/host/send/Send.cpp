/*
 * Chooses where the messages go, opens a sender for that target, and hands it the messages from a
 * thread that first waits for the source to read. The order is Open, Start, Finish; the sender is
 * finished only after the thread has been joined.
 */
#include "host/send/Send.h"

#include "host/Visible.h"

namespace orvix {

std::unique_ptr<Send> Send::Open(const SendPlan& plan, const Source& source, std::string& error)
{
    std::optional<ThruTarget> target = plan.to;
    if (!target) {
        std::string why;
        if (!plan.severalInputs)
            target = source.wayBack(why);
        // The reasons go from most to least specific: several inputs, then what the source said,
        // then a general line.
        if (!target) {
            const std::string input = plan.input.empty() ? "the default input" : "--in " + Visible(plan.input);
            if (plan.severalInputs)
                why = "with more than one --in there is no one device to send to";
            else if (why.empty())
                why = input + " has no way back to a device";
            error = "--send: " + why + "; name a target with --send-to";
            return nullptr;
        }
        target->option = "--send";
    }
    std::unique_ptr<Thru> thru = OpenThru(*target, error);
    if (!thru)
        return nullptr;
    return std::make_unique<Send>(plan.messages, std::move(thru));
}

Send::Send(std::vector<std::vector<uint8_t>> messages, std::unique_ptr<Thru> thru)
    : messages_(std::move(messages)), thru_(std::move(thru))
{
}

Send::~Send()
{
    // Does nothing after an earlier Finish. Otherwise it joins the thread, since destroying a
    // joinable std::thread ends the process.
    Finish(true);
}

void Send::Start(Source& source, Trace* trace)
{
    // The thread keeps references to this object and the source, so both must outlive the join.
    thread_ = std::thread([this, &source, trace] { Run(source, trace); });
}

void Send::Run(Source& source, Trace* trace)
{
    if (!source.WaitReading())
        return;
    for (const std::vector<uint8_t>& message : messages_) {
        thru_->Delivered(message);
        if (trace)
            trace->Sent(message);
    }
    handed_ = true;
}

void Send::Finish(bool hurry)
{
    if (finished_)
        return;
    finished_ = true;
    // Not joinable when Start was never called.
    if (thread_.joinable())
        thread_.join();
    if (hurry)
        thru_->Hurry();
    thru_->Finish();
}

std::vector<std::string> Send::ExitMessages() const
{
    std::vector<std::string> out = thru_->ExitMessages();
    if (!handed_)
        out.push_back(thru_->label() + ": nothing was sent: the input never opened (the card did not listen)");
    return out;
}

} // namespace orvix
