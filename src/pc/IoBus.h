#pragma once
// The ISA I/O bus: devices claim port ranges; a port that no device claims
// reads FFh and ignores writes, as on a real bus with nothing driving it.
// A table from port to device, rebuilt when a claim changes, makes an
// access one lookup.

#include <cstdint>
#include <vector>

namespace orvix {

class IoDevice {
public:
    virtual ~IoDevice() = default;
    virtual uint8_t In(uint16_t port) = 0;
    virtual void Out(uint16_t port, uint8_t value) = 0;
};

class IoBus {
public:
    // Claims ports first..last (inclusive) for the device. Later claims win
    // over earlier ones where they overlap.
    void Attach(uint16_t first, uint16_t last, IoDevice& device);
    void Detach(IoDevice& device);

    uint8_t In(uint16_t port)
    {
        IoDevice* device = devices_[table_[port]];
        return device ? device->In(port) : 0xFF;
    }
    void Out(uint16_t port, uint8_t value)
    {
        if (IoDevice* device = devices_[table_[port]])
            device->Out(port, value);
    }
    bool Claimed(uint16_t port) const { return devices_[table_[port]] != nullptr; }
    // The device that answers a port now (null: none), for a caller that
    // knows some devices by their own type and calls them directly.
    IoDevice* DeviceAt(uint16_t port) const { return devices_[table_[port]]; }

private:
    struct Range {
        uint16_t first, last;
        IoDevice* device;
    };
    void Rebuild();

    std::vector<Range> ranges_;           // newest claim first
    std::vector<IoDevice*> devices_{nullptr}; // slot 0: no device
    std::vector<uint8_t> table_ = std::vector<uint8_t>(0x10000, 0);
};

} // namespace orvix
