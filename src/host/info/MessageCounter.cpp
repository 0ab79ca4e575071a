#include "host/info/MessageCounter.h"

namespace orvix {

namespace {
// Data bytes after a status byte (80h-FFh); F0h's are counted as a dump.
uint8_t DataBytes(uint8_t status)
{
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0: return 1;
    case 0xF0: return status == 0xF1 || status == 0xF3 ? 1 : status == 0xF2 ? 2 : 0;
    default: return 2;
    }
}
} // namespace

unsigned MessageCounter::Add(uint8_t byte)
{
    if (byte >= 0xF8)
        return 1; // real time: no effect on what it interrupts
    if (byte == 0xF7) {
        inSysex_ = false;
        return 0;
    }
    if (byte & 0x80) {
        inSysex_ = byte == 0xF0;
        running_ = byte < 0xF0 ? byte : 0;
        needed_ = inSysex_ ? 0 : DataBytes(byte);
        got_ = 0;
        counted_ = true;
        return 1;
    }
    if (inSysex_ || needed_ == 0)
        return 0;
    unsigned began = 0;
    if (got_ == 0 && !counted_)
        began = 1; // running status: a new message without its status byte
    counted_ = false;
    if (++got_ == needed_) {
        got_ = 0;
        if (running_ == 0)
            needed_ = 0; // a system common message does not run on
    }
    return began;
}

} // namespace orvix
