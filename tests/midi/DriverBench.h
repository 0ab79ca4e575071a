#pragma once
// A driver on a modelled machine, for the driver's tests: the machine, the
// console and the switch parser a run needs, helpers that read the screen
// from video memory, and devices that tap or stand in for ports.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "midi/MidiDriver.h"
#include "pc/Machine.h"
#include "pc/Mpu401.h"
#include "screen/Console.h"
#include "util/Switches.h"

namespace orvix::bench {

inline MachineConfig Config(CpuClass cpu, CardKind card = CardKind::Mpu401, uint8_t irq = mpu::kDefaultIrq,
                            MpuFault fault = MpuFault::None)
{
    MachineConfig config;
    config.cpu = cpu;
    config.card = card;
    config.mpuIrq = irq;
    config.mpuFault = fault;
    return config;
}

struct DriverBench {
    Machine machine;
    Console console{machine};
    Switches switches{machine};
    MidiDriver driver{machine, console, switches};

    explicit DriverBench(const MachineConfig& config = {}, MidiWire::Kind wire = MidiWire::Kind::Recorded)
        : machine(config, Pacing{wire, 0})
    {
    }

    // Runs a program on the machine: console start-up on a cleared 80x25
    // screen, MIDI_configure, then body. The exit procedures run after it.
    int Run(const std::function<void()>& body, const std::vector<std::string>& params = {})
    {
        return machine.Run(
            [&] {
                console.Start();
                console.SetTextMode(3);
                driver.MIDI_configure();
                body();
            },
            params);
    }

    void Push(std::vector<uint8_t> bytes) { machine.wire().Push(bytes); }

    // Row (1-based) of the screen, trailing blanks trimmed.
    std::string Row(int row)
    {
        std::string text;
        for (int col = 0; col < 80; ++col)
            text += char(machine.ReadMemory(0xB800, uint16_t(((row - 1) * 80 + col) * 2)));
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }
    uint8_t Attr(int row, int col)
    {
        return machine.ReadMemory(0xB800, uint16_t(((row - 1) * 80 + (col - 1)) * 2 + 1));
    }
    // The rows from the top down to the last one that holds text.
    std::vector<std::string> Screen()
    {
        std::vector<std::string> rows;
        for (int row = 1; row <= 25; ++row)
            rows.push_back(Row(row));
        while (!rows.empty() && rows.back().empty())
            rows.pop_back();
        return rows;
    }

    Routine MpuHandler() { return MakeRoutine<MidiDriver, &MidiDriver::MPU_handler>(&driver); }
    Routine VrkHandler() { return MakeRoutine<MidiDriver, &MidiDriver::VRK_handler>(&driver); }
};

// One port access as a tap saw it.
struct Access {
    bool write;
    uint16_t port;
    uint8_t value;
    bool operator==(const Access&) const = default;
};

// Passes accesses on to the device it covers and records them.
class PortTap : public IoDevice {
public:
    PortTap(IoDevice& inner, std::vector<Access>& log) : inner_(inner), log_(log) {}
    uint8_t In(uint16_t port) override
    {
        const uint8_t value = inner_.In(port);
        log_.push_back({false, port, value});
        return value;
    }
    void Out(uint16_t port, uint8_t value) override
    {
        log_.push_back({true, port, value});
        inner_.Out(port, value);
    }

private:
    IoDevice& inner_;
    std::vector<Access>& log_;
};

// A register file that reads fixed values and counts reads, standing in for
// a card's ports.
class FixedPorts : public IoDevice {
public:
    explicit FixedPorts(std::function<uint8_t(uint16_t port)> read) : read_(std::move(read)) {}
    uint8_t In(uint16_t port) override
    {
        ++reads;
        return read_(port);
    }
    void Out(uint16_t port, uint8_t value) override { writes.push_back({true, port, value}); }
    int reads = 0;
    std::vector<Access> writes;

private:
    std::function<uint8_t(uint16_t)> read_;
};

} // namespace orvix::bench
