#include "host/sources/DemoSource.h"

#include "host/sources/DemoStream.h"
#include "host/sources/ThreadedSource.h"

namespace orvix {

namespace {

class DemoSource final : public ThreadedSource {
public:
    explicit DemoSource(const SourceOptions& options)
        : ThreadedSource(options.clock), max_(options.rate.max()), loop_(options.loop), events_(BuildDemoStream())
    {
    }
    ~DemoSource() override { Stop(); }

    // In real time the demo keeps its own time, so the wire lets each byte
    // through as it comes.
    Pacing pacing() const override { return max_ ? Pacing{MidiWire::Kind::Gated, 0} : Pacing{MidiWire::Kind::Recorded, 0, true}; }

private:
    void Body(Inlet& inlet) override
    {
        if (!max_ && !inlet.WaitListening())
            return;
        // Each event carries the demo's own time of it (from its first
        // pass), so that at max its tempo is still its own.
        const Clock::TimePoint first = clock().Now();
        do {
            const Clock::TimePoint start = clock().Now();
            for (const DemoEvent& event : events_) {
                const Clock::Duration at = (start - first) + std::chrono::milliseconds(event.atMs);
                if (!max_ && !SleepUntil(first + at))
                    return;
                if (!inlet.Push(event.bytes, SourceTime{at}))
                    return;
            }
        } while (loop_ && !max_ && !stopping());
    }

    bool max_;
    bool loop_;
    std::vector<DemoEvent> events_;
};

} // namespace

std::unique_ptr<Source> MakeDemoSource(const SourceOptions& options)
{
    return std::make_unique<DemoSource>(options);
}

} // namespace orvix
