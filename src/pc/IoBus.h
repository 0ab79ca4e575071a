#pragma once
// The ISA I/O bus: devices claim port ranges; a port that no device claims
// reads FFh and ignores writes, as on a real bus with nothing driving it.
// A table from port to the claim that answers it, rebuilt when a claim
// changes, makes an access one lookup and one call. A claim holds plain
// functions made for the device's own type, so a device of a final type is
// called without a virtual call: the bus is as fast as a caller that knew
// the device's type.

#include <array>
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
    IoBus();

    // Claims ports first..last (inclusive) for the device. Later claims win
    // over earlier ones where they overlap.
    // A tag (not 0) lets an owner that knows the device's type find the
    // claim's device by it and call it directly (TagAt, DeviceAt).
    template <class Device>
    void Attach(uint16_t first, uint16_t last, Device& device, uint8_t tag = 0)
    {
        Claim(Range{first, last, Handler{&device, &InOf<Device>, &OutOf<Device>}, tag});
    }
    void Detach(IoDevice& device);

    uint8_t In(uint16_t port)
    {
        const uint8_t slot = table_[port];
        return ins_[slot](devices_[slot], port);
    }
    void Out(uint16_t port, uint8_t value)
    {
        const uint8_t slot = table_[port];
        outs_[slot](devices_[slot], port, value);
    }
    bool Claimed(uint16_t port) const { return table_[port] != 0; }
    // The tag of the claim that answers the port (0: none, or unclaimed),
    // and its device (null when unclaimed).
    uint8_t TagAt(uint16_t port) const { return tags_[table_[port]]; }
    IoDevice* DeviceAt(uint16_t port) const { return devices_[table_[port]]; }

    // Distinct devices the bus can hold at once.
    static constexpr std::size_t kMostDevices = 255;

private:
    using InFunction = uint8_t (*)(IoDevice*, uint16_t);
    using OutFunction = void (*)(IoDevice*, uint16_t, uint8_t);
    struct Handler {
        IoDevice* device = nullptr;
        InFunction in = &NoIn;
        OutFunction out = &NoOut;
    };
    struct Range {
        uint16_t first, last;
        Handler handler;
        uint8_t tag;
    };
    // The device's own In and Out: resolved at compile time when its type
    // is final.
    template <class Device>
    static uint8_t InOf(IoDevice* device, uint16_t port)
    {
        return static_cast<Device*>(device)->In(port);
    }
    template <class Device>
    static void OutOf(IoDevice* device, uint16_t port, uint8_t value)
    {
        static_cast<Device*>(device)->Out(port, value);
    }
    static uint8_t NoIn(IoDevice*, uint16_t) { return 0xFF; }
    static void NoOut(IoDevice*, uint16_t, uint8_t) {}

    void Claim(const Range& range);
    void Rebuild();

    std::vector<Range> ranges_; // newest claim first
    // A claim's handler by slot, kept as three arrays of pointers, so that
    // an access finds each part by the slot scaled by 8 in its address (one
    // array of 24-byte handlers cost two more instructions an access).
    // Slot 0: no device. Filled in order of first claim, so a slot's index
    // fits the table's byte.
    static constexpr std::size_t kSlots = kMostDevices + 1;
    std::array<IoDevice*, kSlots> devices_{};
    std::array<InFunction, kSlots> ins_{};
    std::array<OutFunction, kSlots> outs_{};
    std::array<uint8_t, kSlots> tags_{};
    std::array<uint8_t, 0x10000> table_{};
};

} // namespace orvix
