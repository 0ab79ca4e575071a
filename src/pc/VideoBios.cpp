/*
 * Answers the BIOS video calls by keeping three things in step: the BIOS data area, the CRT
 * controller's registers and video memory. Call picks the service by AH. The mode, columns, page
 * size and active page are read back from the BIOS data area each time, so SetMode, which Boot
 * runs, has to fill them before other services can place a cell; the row count lives in rows_.
 * Scrolls run from a small table of plans: Scroll uses a stored one, or has ScrollUnplanned make
 * it, and ScrollReported lets the observer see the row first. Teletype moves the cursor and
 * scrolls through the same functions.
 */
#include "pc/VideoBios.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

namespace orvix {

namespace {

// BIOS data area offsets.
constexpr uint16_t kPageStart = 0x4E, kCursor = 0x50;
constexpr uint16_t kCursorShape = 0x60, kActivePage = 0x62, kCrtcPort = 0x63;
constexpr uint16_t kRowsLess1 = 0x84, kCharHeight = 0x85, kEgaFlags = 0x87, kEgaSwitches = 0x88;

constexpr uint8_t kEgaInactiveBit = 0x08, kEgaMonoBit = 0x02, kCursorEmulationOff = 0x01;
constexpr uint16_t kMonoPort = 0x3B4, kColourPort = 0x3D4;
constexpr uint16_t kStatusFromBase = 6; // 3BAh, 3DAh
constexpr uint8_t kBlankAttr = 0x07;

DisplayStatus::Kind StatusKind(DisplayKind kind, uint16_t port)
{
    // Tested before the port, which cannot tell a Hercules from a plain monochrome adapter.
    if (kind == DisplayKind::Hercules)
        return DisplayStatus::Kind::Hercules;
    return port == kColourPort ? DisplayStatus::Kind::Colour : DisplayStatus::Kind::Monochrome;
}

void Blank(std::span<uint8_t> video)
{
    // The bound needs both bytes of a cell, so an empty span is left alone, as is an odd last
    // byte.
    for (std::size_t i = 0; i + 1 < video.size(); i += 2) {
        video[i] = ' ';
        video[i + 1] = kBlankAttr;
    }
}
} // namespace

// status_ is built from crtc_'s base port, so crtc_ must stay declared before it in the class:
// members are initialised in that order.
VideoBios::VideoBios(const DisplayProfile& profile, Memory& memory, IoBus& bus, std::function<void()> bell)
    : profile_(profile), memory_(memory), bus_(bus), bell_(std::move(bell)),
      crtc_(profile.Monochrome() ? kMonoPort : kColourPort, profile.kind == DisplayKind::Vga),
      status_(StatusKind(profile.kind, crtc_.basePort()), profile.herculesId)
{
    const uint16_t port = crtc_.basePort();
    bus_.Attach(port, uint16_t(port + 1), crtc_);
    bus_.Attach(uint16_t(port + kStatusFromBase), uint16_t(port + kStatusFromBase), status_);
    if (profile.second) {
        // The second adapter takes whichever port pair the first does not, so their ranges cannot
        // overlap on the bus.
        const uint16_t other = port == kMonoPort ? kColourPort : kMonoPort;
        secondCrtc_ = std::make_unique<CrtController>(other, *profile.second == DisplayKind::Vga);
        secondStatus_ = std::make_unique<DisplayStatus>(StatusKind(*profile.second, other), profile.herculesId);
        bus_.Attach(other, uint16_t(other + 1), *secondCrtc_);
        bus_.Attach(uint16_t(other + kStatusFromBase), uint16_t(other + kStatusFromBase), *secondStatus_);
    }
}

VideoBios::~VideoBios()
{
    // The bus was given these members by reference, so they are detached before they are
    // destroyed. The second pair is made together, so one test covers both.
    bus_.Detach(crtc_);
    bus_.Detach(status_);
    if (secondCrtc_) {
        bus_.Detach(*secondCrtc_);
        bus_.Detach(*secondStatus_);
    }
}

void VideoBios::Boot()
{
    if (profile_.egaService) {
        // The memory size code goes into bits 5 and 6: a code of 3 gives 60h.
        uint8_t flags = uint8_t((profile_.egaMemory & 3) << 5);
        if (profile_.egaInactive)
            flags |= kEgaInactiveBit;
        if (profile_.egaMonochrome)
            flags |= kEgaMonoBit;
        memory_.SetBios(kEgaFlags, flags);
        memory_.SetBios(kEgaSwitches, profile_.egaSwitches & 0x0F);
    }
    if (secondCrtc_) {
        // SetMode blanks the first adapter's segment alone, so the second one's is blanked here.
        Blank(memory_.VideoSegment(secondCrtc_->basePort() == kMonoPort ? 0xB000 : 0xB800));
    }
    SetMode(profile_.Monochrome() ? 7 : 3);
}

void VideoBios::Call(Registers& regs)
{
    switch (regs.ah()) {
    // Bit 7 is masked off, so 83h sets mode 3 and blanks the screen just as 03h does.
    case 0x00: SetMode(regs.al() & 0x7F); break;
    case 0x01: SetCursorShape(regs.cx); break;
    case 0x02: SetCursor(regs.bh(), regs.dx); break;
    case 0x03:
        // Each page's cursor is one word, and the mask keeps the page within the eight there are:
        // page 2 is at 54h.
        regs.dx = memory_.BiosWord(uint16_t(kCursor + (regs.bh() & 7) * 2));
        regs.cx = memory_.BiosWord(kCursorShape);
        break;
    case 0x06: Scroll(regs, true); break;
    case 0x07: Scroll(regs, false); break;
    case 0x08: {
        const uint16_t cursor = memory_.BiosWord(uint16_t(kCursor + (regs.bh() & 7) * 2));
        const unsigned offset = CellOffset(regs.bh(), cursor >> 8, cursor & 0xFF);
        // The program can put the cursor anywhere, so both bytes of the cell must lie in the
        // segment; 7FFEh is the last offset that passes. Beyond it AX stays as it was.
        if (offset + 1 < kSegmentBytes)
            regs.ax = memory_.ReadWord(segment(), uint16_t(offset));
        break;
    }
    case 0x0E: Teletype(regs.al(), memory_.Bios(kActivePage)); break;
    case 0x0F:
        regs.setAl(memory_.Bios(kBiosMode));
        regs.setAh(memory_.Bios(kBiosColumns));
        regs.setBh(memory_.Bios(kActivePage));
        break;
    case 0x11:
        if (regs.al() == 0x12)
            LoadFont8x8();
        else if (regs.al() == 0x30)
            FontInfo(regs);
        break;
    case 0x12: EgaInfo(regs); break;
    case 0x1A:
        // AL comes back as 1Ah only where the service exists, which is how a program tells that BL
        // and BH hold an answer.
        if (regs.al() == 0x00 && profile_.combinationService) {
            regs.setAl(0x1A);
            regs.setBl(profile_.combinationCode);
            regs.setBh(profile_.altCombinationCode);
        }
        break;
    default: break; // not answered: registers unchanged
    }
}

void VideoBios::SetMode(uint8_t mode)
{
    // A monochrome adapter turns any request into mode 7. On a colour one a refused mode returns
    // before anything is written, so screen and cursor stay.
    if (profile_.Monochrome())
        mode = 7;
    else if (mode > 3)
        return; // no graphics modes, and a colour display has no mode 7

    const uint8_t cols = mode <= 1 ? 40 : 80;
    rows_ = 25;
    memory_.SetBios(kBiosMode, mode);
    memory_.SetBiosWord(kBiosColumns, cols);
    // A page is the screen's cells rounded up: 40 x 25 x 2 = 2000 bytes fit in 0800h, 80 x 25 x 2
    // = 4000 in 1000h.
    memory_.SetBiosWord(kBiosPageSize, mode <= 1 ? 0x0800 : 0x1000);
    memory_.SetBiosWord(kPageStart, 0);
    for (uint16_t page = 0; page < 8; ++page)
        memory_.SetBiosWord(uint16_t(kCursor + page * 2), 0);
    memory_.SetBios(kActivePage, 0);
    memory_.SetBiosWord(kCrtcPort, crtc_.basePort());
    if (profile_.KeepsRows()) {
        memory_.SetBios(kRowsLess1, uint8_t(rows_ - 1));
        memory_.SetBiosWord(kCharHeight, profile_.charHeight);
    }
    // Comes after the stores above, because ForgetPlans notes the layout version as it stands now;
    // a later change of layout would make the emptied table count as stale again.
    ForgetPlans();
    crtc_.SetReg(0x01, cols);
    crtc_.SetReg(0x06, uint8_t(rows_));
    crtc_.SetReg(0x09, uint8_t(profile_.charHeight - 1));
    // Start address and cursor address, high and low bytes: both go to the first cell, to agree
    // with the page start and cursors zeroed above.
    for (uint8_t r = 0x0C; r <= 0x0F; ++r)
        crtc_.SetReg(r, 0);
    SetCursorShape(mode == 7 ? 0x0B0C : 0x0607);
    // segment() goes by the mode in the BIOS data area, so this must follow the store of the new
    // mode.
    Blank(memory_.VideoSegment(segment()));
}

void VideoBios::LoadFont8x8()
{
    // A profile with no row count for this font, or an inactive EGA, ignores the call. Otherwise
    // only the geometry changes: unlike SetMode, this keeps the cells and the cursor.
    if (profile_.fontRows == 0 || profile_.egaInactive)
        return;
    rows_ = profile_.fontRows;
    const unsigned cols = columns();
    memory_.SetBios(kRowsLess1, uint8_t(rows_ - 1));
    memory_.SetBiosWord(kCharHeight, 8);
    // The page size is exact here, not rounded: 50 rows of 80 columns give 8000 bytes.
    memory_.SetBiosWord(kBiosPageSize, uint16_t(rows_ * cols * 2));
    ForgetPlans();
    crtc_.SetReg(0x06, uint8_t(rows_));
    // The register holds the last scan line of a character, counted from 0, so 8 lines are written
    // as 7.
    crtc_.SetReg(0x09, 7);
}

void VideoBios::FontInfo(Registers& regs)
{
    if (!profile_.KeepsRows())
        return;
    regs.cx = memory_.BiosWord(kCharHeight);
    regs.setDl(memory_.Bios(kRowsLess1));
}

void VideoBios::EgaInfo(Registers& regs)
{
    if (!profile_.egaService)
        return;
    if (regs.bl() == 0x10) {
        regs.setBh(profile_.egaMonochrome ? 1 : 0);
        regs.setBl(profile_.egaMemory & 3);
        regs.setCh(0);
        regs.setCl(profile_.egaSwitches & 0x0F);
    } else if (regs.bl() == 0x34 && profile_.kind == DisplayKind::Vga) {
        uint8_t flags = memory_.Bios(kEgaFlags);
        // The bit means "off", so AL = 0 (enable) clears it and any other value sets it.
        if (regs.al() == 0)
            flags &= uint8_t(~kCursorEmulationOff);
        else
            flags |= kCursorEmulationOff;
        memory_.SetBios(kEgaFlags, flags);
        regs.setAl(0x12);
    }
}

void VideoBios::SetCursor(uint8_t page, uint16_t position)
{
    // Held here, memory_ is not loaded again after the store (which might
    // otherwise have changed it, as far as the compiler can tell).
    Memory& memory = memory_;
    page &= 7;
    memory.SetBiosCursor(page, position);
    // The controller has one cursor, which belongs to the active page; for another page the stored
    // position is enough.
    if (page != memory.Bios(kActivePage))
        return;
    const unsigned row = position >> 8, column = position & 0xFFu;
    // The controller counts cells while the page start is in bytes, hence the halving. Row 1,
    // column 5 at 80 columns gives 85, sent as 00h and 55h.
    const unsigned address = memory.BiosWord(kPageStart) / 2u + row * memory.Bios(kBiosColumns) + column;
    crtc_.SetReg(CrtController::kCursorHigh, uint8_t(address >> 8));
    crtc_.SetReg(CrtController::kCursorLow, uint8_t(address));
}

void VideoBios::SetCursorShape(uint16_t shape)
{
    memory_.SetBiosWord(kCursorShape, shape);
    crtc_.SetReg(CrtController::kCursorStart, uint8_t(shape >> 8));
    crtc_.SetReg(CrtController::kCursorEnd, uint8_t(shape));
}

uint64_t VideoBios::ScrollRequest(const Registers& regs)
{
    // AL, AH, CX and DX as they lie in AX to DX, in one load.
    static_assert(offsetof(Registers, ax) == 0 && offsetof(Registers, bx) == 2 && offsetof(Registers, cx) == 4 &&
                  offsetof(Registers, dx) == 6);
    uint64_t words;
    std::memcpy(&words, &regs, sizeof words);
    if constexpr (std::endian::native == std::endian::big)
        words = uint64_t(regs.ax) | uint64_t(regs.bx) << 16 | uint64_t(regs.cx) << 32 | uint64_t(regs.dx) << 48;
    // BX is cleared because BH, the fill attribute, is read from the registers at each scroll:
    // scrolls that differ only in colour share a plan. AX = 0601h, CX = 0, DX = 184Fh gives
    // 184F000000000601h.
    return words & 0xFFFFFFFF0000FFFF;
}

void VideoBios::ForgetPlans()
{
    plans_.fill(ScrollPlan{});
    plansVersion_ = memory_.layoutVersion();
}

VideoBios::ScrollPlan VideoBios::PlanScroll(uint64_t request, const Registers& regs, bool up) const
{
    ScrollPlan plan;
    plan.request = request;
    const unsigned cols = columns();
    const unsigned top = regs.ch(), left = regs.cl();
    // Corners past the screen are clipped: DH = FFh on 25 rows becomes 24.
    const unsigned bottom = std::min<unsigned>(regs.dh(), rows_ - 1);
    const unsigned right = std::min<unsigned>(regs.dl(), cols - 1);
    // The request is already in the plan, so a window that is refused here or below is remembered
    // too, and repeating it costs no new planning.
    if (top > bottom || left > right)
        return plan;
    const uint8_t page = memory_.Bios(kActivePage);
    // The bottom right cell has the window's highest offset, so testing its second byte covers the
    // whole window.
    if (CellOffset(page, bottom, right) + 1 >= kSegmentBytes)
        return plan;
    plan.inside = true;
    // With AL = 0 the window is blanked rather than moved, so there is no row to report.
    plan.report = up && regs.al() != 0;
    plan.top = uint8_t(top);
    plan.left = uint8_t(left);
    plan.bottom = uint8_t(bottom);
    plan.right = uint8_t(right);
    const unsigned height = bottom - top + 1;
    // Zero, or more lines than the window has, means the whole window: at height 5, AL = 0 and AL
    // = 7 both give 5, and AL = 2 gives 2.
    plan.lines = uint8_t(regs.al() == 0 || regs.al() > height ? height : regs.al());
    // First, stride and width are in bytes, height in rows. Row 1, column 0 of page 0 on a colour
    // screen of 80 columns starts at 8000h + 160 = 80A0h.
    plan.window = {.first = SegmentIndex() + CellOffset(page, top, left),
                   .stride = cols * 2,
                   .width = (right - left + 1) * 2,
                   .height = height};
    plan.lastRow = SegmentIndex() + CellOffset(page, bottom, left);
    return plan;
}

void VideoBios::ScrollBy(const ScrollPlan& plan, const Registers& regs, bool up)
{
    if (!plan.inside)
        return;
    // A cell as a little-endian word, character low and attribute high: BH = 17h gives 1720h.
    const uint16_t fill = uint16_t(' ' | regs.bh() << 8);
    if (!memory_.ScrollQuick(plan.window, plan.lines, up, fill))
        return ScrollByWindow(plan, regs, up);
}

// A scroll that ScrollQuick has not done: a call, apart from the common path.
[[gnu::noinline]] void VideoBios::ScrollByWindow(const ScrollPlan& plan, const Registers& regs, bool up)
{
    memory_.ScrollSlow(plan.window, plan.lines, up, uint16_t(' ' | regs.bh() << 8));
}

void VideoBios::Scroll(const Registers& regs, bool up)
{
    const uint64_t request = ScrollRequest(regs);
    // Different requests can hash to one slot, so the whole request is compared below. The version
    // is compared as well, since the same request means other cells once the layout has changed.
    const ScrollPlan& plan = plans_[PlanSlot(request)];
    // The scrolls that make a plan or report a row have functions of their
    // own: the common one then makes no call but its last, and needs no
    // stack frame.
    if (plan.request != request || memory_.layoutVersion() != plansVersion_)
        return ScrollUnplanned(regs, up);
    // The observer is looked up at each scroll and is not part of the plan, so setting or removing
    // one leaves the plans valid.
    if (scrollObserver_ && plan.report)
        return ScrollReported(plan, regs, up);
    ScrollBy(plan, regs, up);
}

[[gnu::noinline]] void VideoBios::ScrollUnplanned(const Registers& regs, bool up)
{
    // Only a changed layout empties the table. When two requests merely share a slot, that slot is
    // overwritten and the other plans stay.
    if (memory_.layoutVersion() != plansVersion_)
        ForgetPlans();
    const uint64_t request = ScrollRequest(regs);
    ScrollPlan& plan = plans_[PlanSlot(request)];
    plan = PlanScroll(request, regs, up);
    if (scrollObserver_ && plan.report)
        return ScrollReported(plan, regs, up);
    ScrollBy(plan, regs, up);
}

[[gnu::noinline]] void VideoBios::ScrollReported(const ScrollPlan& plan, const Registers& regs, bool up)
{
    if (!plan.inside)
        return;
    // Must precede ScrollBy: the observer reads the cells in place, and the scroll overwrites
    // them.
    ReportScroll(plan);
    ScrollBy(plan, regs, up);
}

void VideoBios::ReportScroll(const ScrollPlan& plan)
{
    scrolled_.top = plan.top;
    scrolled_.left = plan.left;
    scrolled_.bottom = plan.bottom;
    scrolled_.right = plan.right;
    scrolled_.screenRows = uint8_t(rows_);
    const unsigned width = plan.right - plan.left + 1;
    // The column count comes from a byte the program can change, so a window may be wider than 80;
    // the observer is still promised at most kMaxCells.
    scrolled_.width = uint8_t(std::min<unsigned>(width, ScrolledRow::kMaxCells));
    // The plan has checked that the window lies inside the segment.
    scrolled_.cells = memory_.CellsAt(plan.lastRow, width * 2);
    scrollObserver_->RowScrolled(scrolled_);
}

void VideoBios::Teletype(uint8_t character, uint8_t page)
{
    const uint16_t slot = uint16_t(kCursor + (page & 7) * 2);
    const uint16_t cursor = memory_.BiosWord(slot);
    unsigned row = cursor >> 8, col = cursor & 0xFF;
    auto lineFeed = [&] {
        if (row + 1 < rows_) {
            ++row;
            return;
        }
        // The new bottom row takes the attribute of the cell at the cursor.
        Registers scroll;
        scroll.ax = 0x0601;
        // Uses the column as it is at this moment: after a wrap that is column 0, after a plain
        // line feed the cursor's own.
        const unsigned offset = CellOffset(page, row, col);
        scroll.setBh(offset + 1 < kSegmentBytes ? memory_.Read(segment(), uint16_t(offset + 1)) : kBlankAttr);
        scroll.dx = uint16_t((rows_ - 1) << 8 | (columns() - 1));
        Scroll(scroll, true);
    };
    switch (character) {
    case 0x07:
        if (bell_)
            bell_();
        // Returns past the SetCursor at the end, as the bell leaves the cursor where it is.
        return;
    case 0x08:
        // Backspace only moves the cursor: it erases nothing and stops at column 0 instead of
        // going up a row.
        if (col > 0)
            --col;
        break;
    case 0x0A: lineFeed(); break;
    case 0x0D: col = 0; break;
    default: {
        const unsigned offset = CellOffset(page, row, col);
        // Only the character byte is written, so the cell keeps its attribute. A cursor outside
        // the segment writes nothing but still advances.
        if (offset < kSegmentBytes)
            memory_.Write(segment(), uint16_t(offset), character);
        // The wrap comes with the character that fills the last column, not with the next one:
        // writing at row 24, column 79 of a 25-row screen scrolls at once and leaves the cursor at
        // row 24, column 0.
        if (++col >= columns()) {
            col = 0;
            lineFeed();
        }
        break;
    }
    }
    SetCursor(page, uint16_t(row << 8 | col));
}

unsigned VideoBios::cursorColumn() const
{
    // The low byte of a page's cursor word is the column and the byte after it the row: 50h and
    // 51h for page 0.
    return memory_.Bios(uint16_t(kCursor + (memory_.Bios(kActivePage) & 7) * 2));
}
unsigned VideoBios::cursorRow() const
{
    return memory_.Bios(uint16_t(kCursor + (memory_.Bios(kActivePage) & 7) * 2 + 1));
}

} // namespace orvix
