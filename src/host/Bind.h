#pragma once
// The one way a program is bound to the machine it runs on, for the host,
// the tests and the benchmarks alike: the machine learns from the program's
// driver when its receive buffer is empty (so that a gated wire offers a
// byte only while the program waits for input, and idle means idle).

#include "monitor/Program.h"
#include "pc/Machine.h"

namespace orvix {

inline void BindProgram(Machine& machine, Program& program)
{
    machine.SetInputIndices(&program.driver.inHead, &program.driver.inTail);
}

// A program on a machine of its own, bound.
struct BoundProgram {
    explicit BoundProgram(const MachineConfig& config = {}, Pacing pacing = {}, Clock* clock = nullptr)
        : machine(config, pacing, clock), program(machine)
    {
        BindProgram(machine, program);
    }
    BoundProgram(const BoundProgram&) = delete;
    BoundProgram& operator=(const BoundProgram&) = delete;

    int Run(const std::vector<std::string>& params = {})
    {
        return machine.Run([this] { program.Main(); }, params);
    }

    Machine machine;
    Program program;
};

} // namespace orvix
