#include "monitor/Program.h"

namespace orvix {

Program::Program(Platform& p)
    : platform(p),
      switches(p),
      console(p),
      writer(p),
      video(p, writer),
      driver(p, console, switches),
      monitor(p, console, writer, driver, video)
{
}

void Program::Main()
{
    console.Start();
    // The international upper-case table is not used by anything here.
    driver.MIDI_configure();
    video.Start();
    monitor.Run();
}

} // namespace orvix
