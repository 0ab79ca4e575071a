#include "host/inlet/Inlet.h"

#include <algorithm>

namespace orvix {

namespace {

void Tell(const std::vector<InletTap*>& taps, std::span<const uint8_t> bytes, const SourceTime* time)
{
    for (InletTap* tap : taps) {
        if (time)
            tap->DeliveredAt(bytes, *time);
        else
            tap->Delivered(bytes);
    }
}

} // namespace

void Inlet::Framing::Add(InletMessageTap& tap)
{
    taps_.push_back(&tap);
    messages_.reserve(InletStage::kChunk);
}

void Inlet::Framing::InputIs(unsigned input)
{
    for (InletMessageTap* tap : taps_)
        tap->InputIs(input);
}

void Inlet::Framing::Tell(std::span<const uint8_t> bytes, const SourceTime* time)
{
    if (taps_.empty())
        return;
    // A chunk at a time, so that its messages fit the room made at start.
    for (std::size_t done = 0; done < bytes.size(); done += InletStage::kChunk) {
        const std::span<const uint8_t> chunk = bytes.subspan(done, std::min(InletStage::kChunk, bytes.size() - done));
        const SourceTime chunkTime = time ? SourceTime{time->OfByte(done), time->perByte} : SourceTime{};
        messages_.clear();
        framer_.Frame(chunk, [this](const FramedMessage& message) { messages_.push_back(message); });
        for (InletMessageTap* tap : taps_)
            tap->Framed(chunk, messages_, time ? &chunkTime : nullptr);
    }
}

void Inlet::SetInput(unsigned input)
{
    if (input == input_)
        return;
    input_ = input;
    for (InletTap* tap : taps_)
        tap->InputIs(input);
    for (InletTap* tap : queuedTaps_)
        tap->InputIs(input);
    framed_.InputIs(input);
    queuedFramed_.InputIs(input);
}

bool Inlet::TryPush(std::span<const uint8_t> bytes, const SourceTime* time)
{
    // The source side is the only one that adds: the room can only grow
    // from here on, so the push below never waits.
    if (wire_.closed() || wire_.room() < (stage_ ? 2 : 1) * uint64_t(bytes.size()))
        return false;
    return Run(bytes, time);
}

bool Inlet::Run(std::span<const uint8_t> bytes, const SourceTime* time)
{
    Tell(taps_, bytes, time);
    framed_.Tell(bytes, time);
    if (!stage_)
        return Queue(bytes, time);
    for (std::size_t done = 0; done < bytes.size(); done += InletStage::kChunk) {
        // What the stage passes of a chunk keeps the time of the chunk's
        // first byte, spaced as the source spaced its bytes.
        const SourceTime chunkTime = time ? SourceTime{time->OfByte(done), time->perByte} : SourceTime{};
        if (!Queue(stage_->Pass(bytes.subspan(done, std::min(InletStage::kChunk, bytes.size() - done))),
                   time ? &chunkTime : nullptr))
            return false;
    }
    return !wire_.closed();
}

bool Inlet::PushRuns(std::span<const uint8_t> bytes, std::span<const InletRun> runs)
{
    for (InletTap* tap : taps_)
        tap->DeliveredRuns(bytes, runs);
    ForEachRun(bytes, runs,
               [this](std::span<const uint8_t> run, const SourceTime& time) { framed_.Tell(run, &time); });
    for (InletTap* tap : queuedTaps_)
        tap->DeliveredRuns(bytes, runs);
    ForEachRun(bytes, runs,
               [this](std::span<const uint8_t> run, const SourceTime& time) { queuedFramed_.Tell(run, &time); });
    // The wire keeps no times (TakesRuns): the first run's stands for all.
    return runs.empty() || wire_.Push(bytes, runs.front().time);
}

bool Inlet::Queue(std::span<const uint8_t> bytes, const SourceTime* time)
{
    if (!bytes.empty()) {
        Tell(queuedTaps_, bytes, time);
        queuedFramed_.Tell(bytes, time);
    }
    return time ? wire_.Push(bytes, *time) : wire_.Push(bytes);
}

} // namespace orvix
