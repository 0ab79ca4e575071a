#pragma once
// The ISA I/O bus: devices claim port ranges; a port that no device claims
// reads FFh and ignores writes, as on a real bus with nothing driving it.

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

    uint8_t In(uint16_t port);
    void Out(uint16_t port, uint8_t value);
    bool Claimed(uint16_t port) const { return Find(port) != nullptr; }

private:
    struct Range {
        uint16_t first, last;
        IoDevice* device;
    };
    IoDevice* Find(uint16_t port) const;
    std::vector<Range> ranges_;
};

} // namespace orvix
