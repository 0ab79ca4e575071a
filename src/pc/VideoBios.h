#pragma once
// The video BIOS of the modelled display adapter (interrupt 10h) and the
// BIOS data area bytes it keeps current.

#include <cstdint>
#include <functional>

#include "platform/Platform.h"
#include "pc/DisplayProfile.h"
#include "pc/IoBus.h"
#include "pc/Memory.h"

namespace orvix {

class VideoBios {
public:
    VideoBios(const DisplayProfile& profile, Memory& memory, IoBus& bus, std::function<void()> bell);

    // Power-on: text mode, 25 rows, a blank screen in attribute 07h.
    void Boot();
    // One BIOS video call; the service is AH.
    void Call(Registers& regs);

    // The screen as it stands, for the host.
    unsigned rows() const;
    unsigned columns() const;
    uint16_t segment() const;
    unsigned cursorColumn() const; // 0-based
    unsigned cursorRow() const;    // 0-based

private:
    void SetMode(uint8_t mode);
    void Scroll(Registers& regs, bool up);

    DisplayProfile profile_;
    Memory& memory_;
    IoBus& bus_;
    std::function<void()> bell_;
    unsigned rows_ = 25;
};

} // namespace orvix
