#pragma once
// The whole program: every module's state, made once per run, and the
// start-up order of the modules.

#include "midi/MidiDriver.h"
#include "monitor/Monitor.h"
#include "platform/Platform.h"
#include "screen/Console.h"
#include "screen/DirectWriter.h"
#include "screen/Video.h"
#include "util/Switches.h"

namespace orvix {

class Program {
public:
    explicit Program(Platform& platform);

    // Runs the program on its platform: module start-ups, then the monitor.
    // Returns when the monitor ends normally; other ends go through Halt.
    void Main();

    Platform& platform;
    Switches switches;
    Console console;
    DirectWriter writer;
    Video video;
    MidiDriver driver;
    Monitor monitor;
};

} // namespace orvix
