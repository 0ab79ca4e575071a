#pragma once

namespace orvix {

// The whole process: command line, machine, sources, front end, exit code.
int HostMain(int argc, char** argv);

} // namespace orvix
