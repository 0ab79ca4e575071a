#include "pc/Mpu401.h"
#include "platform/Mpu401Protocol.h"

namespace orvix {

namespace {
constexpr uint8_t kWrongAck = 0x90;
constexpr uint8_t kClock = 0xF8;

struct FaultName {
    std::string_view name;
    MpuFault fault;
};
// Parser and name list both read this table, so a fault without an entry cannot be chosen by name.
constexpr std::array<FaultName, 9> kFaultNames{{
    {"none", MpuFault::None},
    {"never-ready", MpuFault::NeverReady},
    {"ignore-first-reset", MpuFault::IgnoreFirstReset},
    {"no-reset-ack", MpuFault::NoResetAck},
    {"wrong-ack", MpuFault::WrongAck},
    {"late-ack", MpuFault::LateAck},
    {"bad-version", MpuFault::BadVersion},
    {"no-version", MpuFault::NoVersion},
    {"not-ready-for-uart", MpuFault::NotReadyForUart},
}};
} // namespace

bool ParseMpuFault(std::string_view name, MpuFault& fault)
{
    for (const FaultName& entry : kFaultNames)
        if (entry.name == name) {
            fault = entry.fault;
            return true;
        }
    return false;
}

std::string MpuFaultNames()
{
    std::string names;
    for (const FaultName& entry : kFaultNames)
        names.append(names.empty() ? "" : "|").append(entry.name);
    return names;
}

Mpu401::Mpu401(uint16_t basePort, uint8_t irq, MpuFault fault, Pacer& input)
    : base_(basePort), statusPort_(mpu::StatusPort(basePort)), irq_(irq), fault_(fault), input_(input)
{
    SetBusy(false);
    // A card that an earlier program left in UART mode.
    SetUartMode(fault_ == MpuFault::IgnoreFirstReset);
}

uint8_t Mpu401::In(uint16_t port)
{
    if (port == statusPort_) {
        return uint8_t(busyStatus_ | (count_ == 0 ? mpu::kStatusNoData : 0));
    }
    // In locals: the line's byte stores below would otherwise make the
    // compiler load the count and the byte again.
    const uint8_t count = count_;
    if (count == 0)
        return lastRead_; // the data latch keeps its last byte
    const uint8_t b = queue_[head_];
    lastRead_ = b;
    head_ = uint8_t((head_ + 1) % queue_.size());
    count_ = uint8_t(count - 1);
    // One edge per byte: the line drops with the read and rises again for
    // the next byte.
    DriveLine(false);
    if (count != 1)
        DriveLine(true);
    return b;
}

void Mpu401::Out(uint16_t port, uint8_t value)
{
    if (port == statusPort_) {
        input_.CardCommand();
        Command(value);
    }
}

void Mpu401::Command(uint8_t command)
{
    if (uartMode_) {
        // In UART mode only the reset is understood, and it is not answered.
        if (command == mpu::kCmdReset) {
            ClearQueue();
            SetUartMode(false);
            SetBusy(false);
        }
        return;
    }
    switch (command) {
    case mpu::kCmdReset:
        ClearQueue();
        SetBusy(false);
        switch (fault_) {
        case MpuFault::NoResetAck: break;
        case MpuFault::WrongAck: Reply({kWrongAck}); break;
        case MpuFault::LateAck: Reply({kClock, kClock, mpu::kAck}); break;
        default: Reply({mpu::kAck}); break;
        }
        break;
    case mpu::kCmdVersion:
        switch (fault_) {
        case MpuFault::NoVersion: break;
        case MpuFault::BadVersion: Reply({mpu::kAck, 0x00}); break;
        default: Reply({mpu::kAck, kVersion}); break;
        }
        if (fault_ == MpuFault::NotReadyForUart)
            SetBusy(true); // until the next reset
        break;
    case mpu::kCmdUart:
        Reply({mpu::kAck});
        SetUartMode(true);
        break;
    default:
        Reply({mpu::kAck});
        break;
    }
    UpdateLine();
}

void Mpu401::Reply(std::initializer_list<uint8_t> bytes)
{
    for (uint8_t b : bytes) {
        // Eight bytes fit, four unread version replies for example; what comes after is dropped.
        if (count_ == queue_.size())
            return;
        queue_[(head_ + count_) % queue_.size()] = b;
        ++count_;
    }
}

// A reset empties the card; the line falls, so a reply makes a new edge.
void Mpu401::ClearQueue()
{
    count_ = 0;
    UpdateLine();
}

void Mpu401::SetUartMode(bool on)
{
    uartMode_ = on;
    input_.SetListening(on);
}

} // namespace orvix
