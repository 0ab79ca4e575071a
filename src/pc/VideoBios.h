#pragma once
// The video BIOS of the modelled display adapter (interrupt 10h), the BIOS
// data area bytes it keeps current, and the adapter's ports, which it
// attaches to the I/O bus: the CRT controller (3B4h/3B5h or 3D4h/3D5h) and
// the status port (3BAh or 3DAh), and those of a second adapter when the
// profile has one, at the other pair.
//
// Services (AH):
//   00h set mode      text modes 0-3 (colour) and 7 (monochrome); a
//                     monochrome adapter keeps mode 7, a colour one ignores 7
//                     and graphics modes; the screen is blanked in 07h
//   01h cursor shape  02h/03h cursor position (per page)   08h read cell
//   06h/07h scroll    0Eh teletype (07h rings the bell)    0Fh current mode
//   11h AL=12h        load the 8x8 font: 50 rows on a VGA, 43 on an EGA
//   11h AL=30h        font information: CX height, DL rows less one
//   12h BL=10h        EGA information   12h BL=34h  cursor emulation (VGA)
//   1Ah AL=00h        display combination code
// BIOS data (offsets in segment 40h): 49h mode, 4Ah columns, 4Ch page size,
// 4Eh page start, 50h-5Fh cursor of each page, 60h cursor shape, 62h active
// page, 63h controller port, 84h rows less one and 85h character height
// (EGA, VGA, MCGA), 87h EGA flags and 88h EGA switches (EGA, VGA).
//
// Left out: graphics modes, showing a page other than 0 (service 05h),
// palettes, writing characters with 09h/0Ah, the no-clear bit of a mode set,
// services 15h and 30h (there is no PC Convertible or 3270 PC here: absent
// services leave the registers as they were).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Platform.h"
#include "pc/CrtController.h"
#include "pc/DisplayProfile.h"
#include "pc/DisplayStatus.h"
#include "pc/IoBus.h"
#include "pc/Memory.h"
#include "pc/ScrollObserver.h"

namespace orvix {

class VideoBios {
public:
    VideoBios(const DisplayProfile& profile, Memory& memory, IoBus& bus, std::function<void()> bell);
    ~VideoBios();
    VideoBios(const VideoBios&) = delete;
    VideoBios& operator=(const VideoBios&) = delete;

    // Power-on: the adapter's text mode (3, or 7 on a monochrome adapter),
    // 25 rows, a blank screen in attribute 07h; a second adapter blanked too.
    void Boot();
    // One BIOS video call; the service is AH.
    void Call(Registers& regs);

    // The screen as it stands, for the host.
    unsigned rows() const { return rows_; }
    unsigned columns() const { return memory_.Bios(kBiosColumns); }
    uint16_t segment() const { return memory_.Bios(kBiosMode) == 7 ? 0xB000 : 0xB800; }
    unsigned cursorColumn() const; // 0-based, active page
    unsigned cursorRow() const;    // 0-based, active page

    // Sees every row that a scroll-up moves off a window's last line (null:
    // none). CPU thread; the observer must outlive its use.
    void SetScrollObserver(ScrollObserver* observer) { scrollObserver_ = observer; }
    ScrollObserver* scrollObserver() const { return scrollObserver_; }

    const DisplayProfile& profile() const { return profile_; }
    CrtController& crtc() { return crtc_; }
    DisplayStatus& status() { return status_; }
    CrtController* secondCrtc() { return secondCrtc_.get(); }
    DisplayStatus* secondStatus() { return secondStatus_.get(); }

private:
    // BIOS data area offsets of the mode and the column count.
    static constexpr uint16_t kBiosMode = 0x49, kBiosColumns = 0x4A;

    void SetMode(uint8_t mode);
    void LoadFont8x8();
    void FontInfo(Registers& regs);
    void EgaInfo(Registers& regs);
    void SetCursor(uint8_t page, uint16_t position);
    void SetCursorShape(uint16_t shape);
    // A scroll request as the program makes it (AL, CX, DX and the
    // direction), worked out against the screen's geometry once: the
    // program repeats a few requests (each pane's line feed and the
    // blanking of its line ends) over and over.
    struct alignas(64) ScrollPlan {
        uint64_t request = ~uint64_t(0); // matches no request (ScrollRequest clears bits 16-31)
        Memory::CellWindow window;        // the cells it moves
        uint32_t lastRow = 0;             // index of the last row's first cell
        uint8_t lines = 0;                // at most the screen's rows
        uint8_t top = 0, left = 0, bottom = 0, right = 0;
        bool inside = false; // false: the BIOS leaves the screen as it is
        bool report = false; // a scroll up the observer sees
    };
    static_assert(sizeof(ScrollPlan) == 64, "a plan's slot is found with a shift");
    static constexpr unsigned kPlans = 16; // PlanSlot gives 4 bits
    // Plans hold while the screen's layout stays as it was: the mode,
    // columns, page size and active page in the BIOS data area (Memory's
    // layoutVersion) and the rows (a change of them forgets every plan).
    void ForgetPlans();
    ScrollPlan PlanScroll(uint64_t request, const Registers& regs, bool up) const;
    // The part of the registers that a plan is made from (the service in AH
    // tells up from down).
    static uint64_t ScrollRequest(const Registers& regs);
    static unsigned PlanSlot(uint64_t request) { return unsigned((request * 0x9E3779B97F4A7C15u) >> 60); }
    // A scroll up (AH 06h, `up` set) or down (AH 07h).
    void Scroll(const Registers& regs, bool up);
    void ScrollBy(const ScrollPlan& plan, const Registers& regs, bool up);
    void ScrollByWindow(const ScrollPlan& plan, const Registers& regs, bool up);
    void ScrollUnplanned(const Registers& regs, bool up);
    void ScrollReported(const ScrollPlan& plan, const Registers& regs, bool up);
    void ReportScroll(const ScrollPlan& plan);
    void Teletype(uint8_t character, uint8_t page);
    // Byte offset of a cell of a page in the adapter's segment.
    unsigned CellOffset(uint8_t page, unsigned row, unsigned column) const
    {
        return (page & 7) * memory_.BiosWord(kBiosPageSize) + (row * columns() + column) * 2;
    }
    static constexpr uint16_t kBiosPageSize = 0x4C;
    static constexpr unsigned kSegmentBytes = 0x8000;
    // Index in video memory of the adapter's segment.
    uint32_t SegmentIndex() const { return segment() == 0xB000 ? 0 : 0x8000; }

    DisplayProfile profile_;
    Memory& memory_;
    IoBus& bus_;
    std::function<void()> bell_;
    CrtController crtc_;
    DisplayStatus status_;
    std::unique_ptr<CrtController> secondCrtc_;
    std::unique_ptr<DisplayStatus> secondStatus_;
    unsigned rows_ = 25;
    ScrollObserver* scrollObserver_ = nullptr;
    ScrolledRow scrolled_;
    // Plans by a hash of their request; a request that meets another's
    // slot is planned again.
    std::array<ScrollPlan, kPlans> plans_{};
    uint64_t plansVersion_ = 0; // Memory's layoutVersion that plans_ were made at
};

} // namespace orvix
