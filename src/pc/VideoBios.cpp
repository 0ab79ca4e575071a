#include "pc/VideoBios.h"

#include <algorithm>

namespace orvix {

namespace {
constexpr uint16_t kMode = 0x49, kColumns = 0x4A, kCursor = 0x50, kRowsLess1 = 0x84;
}

VideoBios::VideoBios(const DisplayProfile& profile, Memory& memory, IoBus& bus, std::function<void()> bell)
    : profile_(profile), memory_(memory), bus_(bus), bell_(std::move(bell))
{
}

void VideoBios::Boot()
{
    const bool mono = profile_.kind == DisplayKind::Mda || profile_.kind == DisplayKind::Hercules;
    SetMode(mono ? 7 : 3);
}

void VideoBios::SetMode(uint8_t mode)
{
    rows_ = 25;
    memory_.SetBios(kMode, mode);
    memory_.SetBiosWord(kColumns, 80);
    memory_.SetBios(kRowsLess1, uint8_t(rows_ - 1));
    memory_.SetBiosWord(kCursor, 0);
    auto video = memory_.VideoSegment(segment());
    for (std::size_t i = 0; i + 1 < video.size(); i += 2) {
        video[i] = ' ';
        video[i + 1] = 0x07;
    }
}

void VideoBios::Call(Registers& regs)
{
    switch (regs.ah()) {
    case 0x00: {
        const bool mono = profile_.kind == DisplayKind::Mda || profile_.kind == DisplayKind::Hercules;
        SetMode(mono ? 7 : regs.al() & 0x7F);
        break;
    }
    case 0x02: memory_.SetBiosWord(kCursor, regs.dx); break;
    case 0x03: regs.dx = memory_.BiosWord(kCursor); regs.cx = 0x0607; break;
    case 0x06: Scroll(regs, true); break;
    case 0x07: Scroll(regs, false); break;
    case 0x0E:
        if (regs.al() == 7 && bell_)
            bell_();
        break;
    case 0x0F:
        regs.setAl(memory_.Bios(kMode));
        regs.setAh(memory_.Bios(kColumns));
        regs.setBh(0);
        break;
    case 0x08: {
        const uint16_t cursor = memory_.BiosWord(kCursor);
        const unsigned offset = ((cursor >> 8) * columns() + (cursor & 0xFF)) * 2;
        auto video = memory_.VideoSegment(segment());
        if (offset + 1 < video.size())
            regs.ax = uint16_t(video[offset] | video[offset + 1] << 8);
        break;
    }
    case 0x11:
        if (regs.al() == 0x12 && profile_.kind == DisplayKind::Vga) {
            rows_ = 50;
            memory_.SetBios(kRowsLess1, 49);
        } else if (regs.al() == 0x12 && profile_.kind == DisplayKind::Ega) {
            rows_ = 43;
            memory_.SetBios(kRowsLess1, 42);
        } else if (regs.al() == 0x30 && (profile_.kind == DisplayKind::Vga || profile_.kind == DisplayKind::Ega)) {
            regs.setDl(uint8_t(rows_ - 1));
        }
        break;
    default: break;
    }
}

void VideoBios::Scroll(Registers& regs, bool up)
{
    const unsigned cols = columns();
    const unsigned top = regs.ch(), left = regs.cl();
    const unsigned bottom = std::min<unsigned>(regs.dh(), rows_ - 1);
    const unsigned right = std::min<unsigned>(regs.dl(), cols - 1);
    if (top > bottom || left > right)
        return;
    const unsigned height = bottom - top + 1;
    unsigned lines = regs.al();
    if (lines == 0 || lines > height)
        lines = height;
    auto video = memory_.VideoSegment(segment());
    const unsigned width = (right - left + 1) * 2;
    auto row = [&](unsigned r) { return video.data() + (r * cols + left) * 2; };
    for (unsigned i = 0; i < height; ++i) {
        const unsigned dst = up ? top + i : bottom - i;
        const bool fromSource = i + lines < height;
        if (fromSource) {
            const unsigned src = up ? dst + lines : dst - lines;
            std::copy_n(row(src), width, row(dst));
        } else {
            uint8_t* cell = row(dst);
            for (unsigned c = 0; c < width; c += 2) {
                cell[c] = ' ';
                cell[c + 1] = regs.bh();
            }
        }
    }
}

unsigned VideoBios::rows() const { return rows_; }
unsigned VideoBios::columns() const { return memory_.Bios(kColumns); }
uint16_t VideoBios::segment() const { return memory_.Bios(kMode) == 7 ? 0xB000 : 0xB800; }
unsigned VideoBios::cursorColumn() const { return memory_.Bios(kCursor); }
unsigned VideoBios::cursorRow() const { return memory_.Bios(kCursor + 1); }

} // namespace orvix
