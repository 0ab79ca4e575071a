#include "host/sources/MergedSource.h"

#include <algorithm>

namespace orvix {

namespace {

// The longest the merge thread sleeps: nothing relies on it.
constexpr std::chrono::seconds kLongestWait{1};

} // namespace

MergedSource::MergedSource(std::vector<Input> inputs, Clock* clock, std::size_t laneCapacity)
    : clock_(clock ? *clock : steadyClock_), merge_(inputs.size())
{
    const auto live = [](const Input& input) { return input.source->pacing().kind == MidiWire::Kind::Live; };
    const bool anyLive = std::any_of(inputs.begin(), inputs.end(), live);
    const bool allLive = std::all_of(inputs.begin(), inputs.end(), live);
    pacing_ = allLive ? Pacing{MidiWire::Kind::Live, 0} : Pacing{MidiWire::Kind::Gated, 0};
    for (Input& input : inputs) {
        auto lane = std::make_unique<Lane>();
        const Pacing pacing = input.source->pacing();
        lane->name = std::move(input.name);
        lane->wire = std::make_unique<MidiWire>(waker_, pacing.kind, laneCapacity);
        lane->inlet = std::make_unique<Inlet>(*lane->wire);
        lane->source = std::move(input.source);
        switch (pacing.kind) {
        case MidiWire::Kind::Live: lane->schedule = ByteSchedule(0); break;
        case MidiWire::Kind::Recorded: lane->schedule = ByteSchedule(pacing.bytesPerSecond); break;
        case MidiWire::Kind::Gated: lane->schedule = ByteSchedule(anyLive ? kWireBytesPerSecond : 0); break;
        }
        lane->source->notices().ForwardTo(notices());
        lanes_.push_back(std::move(lane));
    }
}

MergedSource::~MergedSource()
{
    Stop();
}

void MergedSource::Start(Inlet& inlet)
{
    out_ = &inlet;
    for (auto& lane : lanes_)
        lane->source->Start(*lane->inlet);
    thread_ = std::thread([this] {
        Run();
        out_->End();
    });
}

void MergedSource::Stop()
{
    stop_ = true;
    waker_.Notify();
    if (out_)
        out_->Close();
    if (thread_.joinable())
        thread_.join();
    for (auto& lane : lanes_) {
        lane->wire->Close();
        lane->source->Stop();
    }
    // A byte still on its way (a clock in a lane at the timeout) is left
    // unread, not lost.
    unread_ = merge_.held();
    for (const auto& lane : lanes_)
        unread_ += lane->source->leftUnread() + lane->wire->queued();
}

uint64_t MergedSource::dropped() const
{
    // The merge thread's last copy of the count; merge_ itself is not read from here.
    uint64_t total = mergeDropped_.load(std::memory_order_relaxed);
    for (const auto& lane : lanes_)
        total += lane->source->dropped() + lane->wire->droppedLive();
    return total;
}

uint64_t MergedSource::droppedKernel() const
{
    uint64_t total = 0;
    for (const auto& lane : lanes_)
        total += lane->source->droppedKernel();
    return total;
}

// The entries point into the lanes, so they must not be used after this object is gone.
std::vector<SourceInput> MergedSource::inputs() const
{
    std::vector<SourceInput> list;
    for (const auto& lane : lanes_)
        list.push_back({lane->name, &lane->source->notices(), &lane->ended});
    return list;
}


void MergedSource::Run()
{
    Inlet& out = *out_;
    // A live wire loses what comes before the card listens. A gated one
    // holds it, and takes it from the start, so that a run whose card never
    // listens still sees the sources offer their bytes and end.
    if (pacing_.kind == MidiWire::Kind::Live && !out.WaitListening())
        return;
    const Clock::TimePoint start = clock_.Now();
    for (auto& lane : lanes_) {
        lane->schedule.StartAt(start);
        lane->wire->SetListening(true);
    }
    std::vector<uint8_t> chunk;
    chunk.reserve(MidiMerge::kBacklog * lanes_.size());
    for (;;) {
        // Read first: a byte pushed or a stop from here on ends the wait at
        // once.
        const uint64_t seen = waker_.Generation();
        if (stop_)
            return;
        const Clock::TimePoint now = clock_.Now();
        Clock::TimePoint wake = now + kLongestWait;
        bool took = false;
        for (std::size_t i = 0; i < lanes_.size(); ++i) {
            Lane& lane = *lanes_[i];
            // The end before the queue: a source pushes its last bytes
            // before it ends its lane.
            const bool ended = lane.wire->ended();
            if (!lane.wire->HasBytes())
                lane.wire->Refill(); // a source that holds bytes for its taker (JACK's)
            uint8_t byte = 0;
            while (merge_.HasRoom(i) && lane.schedule.Due(now, wake) && lane.wire->Take(byte)) {
                merge_.Put(i, byte, now, chunk);
                lane.schedule.Released();
                took = true;
            }
            if (lane.schedule.rate() != 0 && lane.wire->HasBytes())
                merge_.StillSending(i, now);
            if (ended && !lane.wire->HasBytes())
                merge_.End(i);
        }
        merge_.Merge(now, chunk);
        mergeDropped_.store(merge_.dropped(), std::memory_order_relaxed);
        for (std::size_t i = 0; i < lanes_.size(); ++i)
            lanes_[i]->ended.store(merge_.InputDone(i), std::memory_order_relaxed);
        if (!chunk.empty()) {
            // Each input's bytes with its number, for the taps.
            const std::vector<MidiMerge::Segment>& segments = merge_.segments();
            for (std::size_t s = 0; s < segments.size(); ++s) {
                const std::size_t end = s + 1 < segments.size() ? segments[s + 1].from : chunk.size();
                out.SetInput(unsigned(segments[s].input + 1));
                if (!out.Push(std::span<const uint8_t>(chunk).subspan(segments[s].from, end - segments[s].from)))
                    return;
            }
            chunk.clear();
            merge_.ClearSegments();
        }
        if (merge_.Done())
            return;
        if (took)
            continue;
        clock_.WaitUntil(waker_, seen, std::min(wake, merge_.Deadline()));
    }
}

std::unique_ptr<Source> OpenMergedSource(const SourceOptions& options, std::string& error)
{
    std::vector<MergedSource::Input> inputs;
    for (const InputPlan& input : options.inputs) {
        SourceOptions one = options;
        one.inputs = {input};
        if (options.opening)
            options.opening(input.text);
        auto source = OpenSource(one, error);
        if (!source)
            return nullptr;
        inputs.push_back({input.text, std::move(source)});
    }
    return std::make_unique<MergedSource>(std::move(inputs), options.clock);
}

} // namespace orvix
