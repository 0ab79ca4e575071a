/*
 * Moves a raster position one step on each status read and turns it into the blanking, retrace and
 * video bits of the adapter kind chosen at construction.
 */
#include "pc/DisplayStatus.h"

namespace orvix {

namespace {
// Colour: 262 lines of which 200 are shown (CGA); monochrome: 370 and 350.
constexpr unsigned kColourLines = 262, kColourVisible = 200;
constexpr unsigned kMonoLines = 370, kMonoVisible = 350;
} // namespace

DisplayStatus::DisplayStatus(Kind kind, uint8_t herculesId)
    : kind_(kind), herculesId_(herculesId & 7),
      lines_(kind == Kind::Colour ? kColourLines : kMonoLines),
      visibleLines_(kind == Kind::Colour ? kColourVisible : kMonoVisible)
{
}

uint8_t DisplayStatus::In(uint16_t)
{
    const unsigned line = tick_ / kReadsPerLine;
    const bool horizontal = tick_ % kReadsPerLine == kReadsPerLine - 1;
    const bool vertical = line >= visibleLines_;
    // Step 1 of a visible line is the one that shows video: step 3 is odd too, but it is the
    // horizontal one.
    const bool video = !vertical && !horizontal && (tick_ & 1) != 0;
    // Wraps at the end of the frame: colour has 262 * 4 = 1048 steps, so step 1047 is followed by
    // step 0.
    tick_ = (tick_ + 1) % (lines_ * kReadsPerLine);
    ++reads_;

    switch (kind_) {
    case Kind::Colour: return uint8_t((horizontal || vertical ? 0x01 : 0) | (vertical ? 0x08 : 0));
    case Kind::Monochrome: return uint8_t(0xF0 | (horizontal ? 0x01 : 0) | (video ? 0x08 : 0));
    case Kind::Hercules:
        return uint8_t((vertical ? 0 : 0x80) | herculesId_ << 4 | (horizontal ? 0x01 : 0) | (video ? 0x08 : 0));
    }
    return 0xFF;
}

} // namespace orvix
