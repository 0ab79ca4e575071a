#include "host/sources/DemoStream.h"

#include <algorithm>
#include <initializer_list>

namespace orvix {

namespace {

class Timeline {
public:
    // Adds bytes `gapMs` after the previous step.
    void Step(uint32_t gapMs, std::initializer_list<uint8_t> bytes)
    {
        now_ += gapMs;
        events_.push_back({now_, std::vector<uint8_t>(bytes)});
    }
    void StepBytes(uint32_t gapMs, std::vector<uint8_t> bytes)
    {
        now_ += gapMs;
        events_.push_back({now_, std::move(bytes)});
    }
    // Timing clocks at 120 beats a minute (24 a beat) from `fromMs` for `count` clocks.
    void Clocks(uint32_t fromMs, int count)
    {
        for (int i = 0; i < count; ++i)
            events_.push_back({fromMs + uint32_t(i * 125 / 6), {0xF8}});
    }
    // Active sensing every 300 ms over the whole stream so far.
    void Sensing(uint32_t untilMs)
    {
        for (uint32_t t = 150; t < untilMs; t += 300)
            events_.push_back({t, {0xFE}});
    }
    uint32_t now() const { return now_; }
    std::vector<DemoEvent> Finish()
    {
        std::stable_sort(events_.begin(), events_.end(),
                         [](const DemoEvent& a, const DemoEvent& b) { return a.atMs < b.atMs; });
        return std::move(events_);
    }

private:
    uint32_t now_ = 0;
    std::vector<DemoEvent> events_;
};

} // namespace

std::vector<DemoEvent> BuildDemoStream()
{
    Timeline t;

    // A melody on channel 1: every note with its own status byte.
    for (uint8_t note : {0x3C, 0x3E, 0x40, 0x41}) {
        t.Step(250, {0x90, note, 0x64});
        t.Step(200, {0x80, note, 0x40});
    }
    // Chords under running status, released by note on with velocity 0.
    t.Step(300, {0x90, 0x3C, 0x70, 0x40, 0x68, 0x43, 0x60});
    t.Step(600, {0x3C, 0x00, 0x40, 0x00, 0x43, 0x00});
    // Drums on channel 10, a bass on 12 and a pad on 16.
    for (int beat = 0; beat < 4; ++beat) {
        t.Step(250, {0x99, 0x24, 0x7F});
        t.Step(10, {0x99, 0x2A, 0x50});
        t.Step(120, {0x89, 0x24, 0x00, 0x2A, 0x00});
    }
    t.Step(200, {0x9B, 0x28, 0x60});
    t.Step(400, {0x8B, 0x28, 0x00});
    t.Step(200, {0x9F, 0x48, 0x40});
    t.Step(600, {0x8F, 0x48, 0x00});

    // Sound set-up: program change and every kind of control change.
    t.Step(400, {0xC0, 0x05});
    t.Step(150, {0xB0, 0x01, 0x40});
    t.Step(150, {0x02, 0x20}); // running status
    t.Step(150, {0x04, 0x10});
    t.Step(150, {0x05, 0x30});
    t.Step(150, {0x07, 0x64});
    t.Step(150, {0x0A, 0x40}); // pan: the plain control line
    t.Step(150, {0x00, 0x00}); // bank select
    for (uint8_t controller : {64, 65, 66, 67}) {
        t.Step(150, {0xB0, controller, 0x7F});
        t.Step(150, {controller, 0x00});
    }
    t.Step(150, {0xB0, 0x79, 0x00}); // reset all controllers
    t.Step(150, {0x7A, 0x00});
    t.Step(150, {0x7A, 0x7F});
    t.Step(150, {0x7B, 0x00});
    t.Step(150, {0x7B, 0x01});
    t.Step(150, {0x7C, 0x00});
    t.Step(150, {0x7C, 0x01});
    t.Step(150, {0x7D, 0x00});
    t.Step(150, {0x7D, 0x01});
    t.Step(150, {0x7E, 0x00});
    t.Step(150, {0x7E, 0x04});
    t.Step(150, {0x7F, 0x00});
    t.Step(150, {0x7F, 0x05});
    // Expression: pressure and pitch bend.
    t.Step(300, {0x91, 0x45, 0x60});
    t.Step(150, {0xA1, 0x45, 0x50});
    t.Step(150, {0xD1, 0x40});
    t.Step(150, {0x48});        // channel pressure under running status
    t.Step(150, {0xE1, 0x00, 0x40}); // centre
    t.Step(100, {0x7F, 0x7F});   // running status: top
    t.Step(100, {0x00, 0x00});   // bottom
    t.Step(100, {0xE1, 0x00, 0x40});
    t.Step(150, {0x81, 0x45, 0x00});

    // The transport: song position, song select, start, clock, stop, continue.
    t.Step(500, {0xF3, 0x07});
    t.Step(300, {0xF2, 0x10, 0x02});
    t.Step(300, {0xFA});
    const uint32_t started = t.now();
    t.Clocks(started + 20, 96); // two bars at 120 bpm
    for (int bar = 0; bar < 8; ++bar) {
        t.Step(bar == 0 ? 20 : 500, {0x92, uint8_t(0x30 + bar), 0x64});
        t.Step(250, {0x82, uint8_t(0x30 + bar), 0x00});
    }
    t.Step(5, {0xFC});
    const uint32_t stopped = t.now();
    t.Step(1000, {0xF6}); // tune request while stopped
    t.Step(500, {0xFB});
    t.Clocks(t.now() + 20, 48);
    for (int i = 0; i < 4; ++i) {
        t.Step(i == 0 ? 20 : 500, {0x92, 0x3C, 0x50});
        t.Step(250, {0x3C, 0x00});
    }
    t.Step(5, {0xFC});
    (void)stopped;

    // System exclusive: short, long, and one cut short by a note on.
    t.Step(500, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});
    t.Step(700, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7});
    std::vector<uint8_t> dump{0xF0, 0x43, 0x00, 0x09, 0x20, 0x00};
    for (int i = 0; i < 48; ++i)
        dump.push_back(uint8_t((i * 37) & 0x7F));
    dump.push_back(0x15);
    dump.push_back(0xF7);
    t.StepBytes(700, dump);
    t.Step(900, {0xF0, 0x43, 0x10, 0x4C, 0x90, 0x3C, 0x64});
    t.Step(400, {0x3C, 0x00});

    t.Step(1500, {0xFE}); // the pass ends here
    t.Sensing(t.now());
    return t.Finish();
}

} // namespace orvix
