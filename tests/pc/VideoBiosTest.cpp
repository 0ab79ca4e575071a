/*
 * Calls a machine's video BIOS as a program would, by register values, then checks what that
 * program could see: returned registers, character cells, the BIOS data area, the cursor
 * controller and the status port. The tests build their machines from a display profile, so
 * nothing carries over from one test to the next. Within a test the machine holds all the state
 * and the order of calls matters, since many checks depend on cells, cursor positions or data area
 * bytes set by earlier steps. Scrolls are also watched through an observer that copies the rows it
 * is handed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/Machine.h"

namespace orvix {
namespace {

// Both the boot test and the name test walk this list, so a kind left out of it is skipped by them
// without a failure.
constexpr DisplayKind kAllKinds[] = {DisplayKind::Vga,      DisplayKind::Ega,  DisplayKind::Cga, DisplayKind::Mda,
                                     DisplayKind::Hercules, DisplayKind::Mcga, DisplayKind::Pcjr};

// Takes a whole profile rather than a kind, so that a test can alter fields first, as those with a
// second adapter or an inactive EGA do.
MachineConfig Display(const DisplayProfile& profile)
{
    MachineConfig config;
    config.card = CardKind::None;
    config.display = profile;
    return config;
}

// Returns the registers as the service left them. A service the adapter lacks is recognised by
// getting back the values passed in, with BX, CX and DX zero unless given.
Registers Call(Machine& machine, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0)
{
    Registers regs;
    regs.ax = ax;
    regs.bx = bx;
    regs.cx = cx;
    regs.dx = dx;
    machine.VideoBios(regs);
    return regs;
}

TEST(VideoBios, EveryProfileBootsIntoABlankTextScreen)
{
    for (DisplayKind kind : kAllKinds) {
        SCOPED_TRACE(std::string(DisplayKindName(kind)));
        Machine machine(Display(DisplayProfile::For(kind)));
        auto& video = machine.video();
        // The mode number, segment, controller ports and cursor shape expected below all follow
        // from this one flag.
        const bool mono = kind == DisplayKind::Mda || kind == DisplayKind::Hercules;
        const Registers mode = Call(machine, 0x0F00);
        EXPECT_EQ(mode.al(), mono ? 7 : 3);
        EXPECT_EQ(mode.ah(), 80);
        EXPECT_EQ(mode.bh(), 0);
        EXPECT_EQ(video.rows(), 25u);
        EXPECT_EQ(video.columns(), 80u);
        EXPECT_EQ(video.segment(), mono ? 0xB000 : 0xB800);
        EXPECT_EQ(video.cursorColumn(), 0u);
        EXPECT_EQ(video.cursorRow(), 0u);
        EXPECT_EQ(machine.memory().BiosWord(0x63), mono ? 0x3B4 : 0x3D4);
        EXPECT_EQ(machine.memory().BiosWord(0x60), mono ? 0x0B0C : 0x0607);
        const auto cells = machine.memory().VideoSegment(video.segment());
        for (unsigned i = 0; i < 80 * 25 * 2; i += 2) {
            ASSERT_EQ(cells[i], ' ');
            ASSERT_EQ(cells[i + 1], 0x07);
        }
        // The status and controller ports of the adapter answer; the other pair does not.
        const uint16_t base = mono ? 0x3B4 : 0x3D4, other = mono ? 0x3D4 : 0x3B4;
        EXPECT_TRUE(machine.bus().Claimed(base));
        EXPECT_TRUE(machine.bus().Claimed(uint16_t(base + 6)));
        EXPECT_FALSE(machine.bus().Claimed(other));
        EXPECT_FALSE(machine.bus().Claimed(uint16_t(other + 6)));
    }
}

TEST(VideoBios, ModesAndTheEightLineFont)
{
    struct Case {
        DisplayKind kind;
        // The mode requested, then the mode, columns and rows expected afterwards. They can differ
        // although the request is obeyed: a monochrome adapter asked for mode 3 or 1 sets mode 7
        // and still clears the screen.
        uint8_t asked, mode, columns, rowsWithFont;
        bool set; // false: the BIOS ignores the request
    };
    const Case cases[] = {
        {DisplayKind::Vga, 3, 3, 80, 50, true},      {DisplayKind::Ega, 3, 3, 80, 43, true},
        {DisplayKind::Cga, 1, 1, 40, 25, true},      {DisplayKind::Mcga, 3, 3, 80, 25, true},
        {DisplayKind::Pcjr, 3, 3, 80, 25, true},     {DisplayKind::Mda, 3, 7, 80, 25, true},
        {DisplayKind::Hercules, 1, 7, 80, 25, true}, {DisplayKind::Vga, 7, 3, 80, 50, false},
        {DisplayKind::Cga, 0x13, 3, 80, 25, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(DisplayKindName(c.kind)) + " mode " + std::to_string(c.asked));
        Machine machine(Display(DisplayProfile::For(c.kind)));
        // The 'x' and the cursor at row 5, column 5 are the evidence: a mode set blanks the cell
        // and homes the cursor, while an ignored request leaves both.
        machine.WriteMemory(machine.video().segment(), 0, 'x');
        Call(machine, 0x0200, 0, 0, 0x0505);
        Call(machine, c.asked);
        const Registers mode = Call(machine, 0x0F00);
        EXPECT_EQ(mode.al(), c.mode);
        EXPECT_EQ(mode.ah(), c.columns);
        EXPECT_EQ(machine.video().cursorColumn(), c.set ? 0u : 5u);
        EXPECT_EQ(machine.ReadMemory(machine.video().segment(), 0), c.set ? ' ' : 'x');
        Call(machine, 0x1112);
        EXPECT_EQ(machine.video().rows(), c.rowsWithFont);
        const Registers font = Call(machine, 0x1130);
        // These adapters keep the last row's number at 84h and return it in DL, so 50 rows read as
        // 49. On the others DL stays at the zero Call passed in.
        const bool keepsRows = c.kind == DisplayKind::Vga || c.kind == DisplayKind::Ega || c.kind == DisplayKind::Mcga;
        EXPECT_EQ(font.dl(), keepsRows ? c.rowsWithFont - 1 : 0);
        if (keepsRows) {
            EXPECT_EQ(machine.memory().Bios(0x84), c.rowsWithFont - 1);
        }
    }
}

TEST(VideoBios, InformationServices)
{
    Machine vga(Display(DisplayProfile::For(DisplayKind::Vga)));
    // AL repeating the function number tells a program that the service exists. BX then has the
    // active display's code in BL and the second display's, here none, in BH.
    Registers combination = Call(vga, 0x1A00);
    EXPECT_EQ(combination.al(), 0x1A);
    EXPECT_EQ(combination.bx, 0x0008);
    Registers ega = Call(vga, 0x1200, 0x0010);
    EXPECT_EQ(ega.bh(), 0);
    EXPECT_EQ(ega.bl(), 3);
    EXPECT_EQ(ega.cl(), 0x09);
    // Bit 0 starts set so that the call has something to clear: 61h becomes 60h, the other bits
    // kept.
    vga.memory().SetBios(0x87, 0x61);
    EXPECT_EQ(Call(vga, 0x1200, 0x0034).al(), 0x12);
    EXPECT_EQ(vga.memory().Bios(0x87), 0x60) << "cursor emulation on";

    // Services an adapter lacks leave the registers as they were.
    Machine cga(Display(DisplayProfile::For(DisplayKind::Cga)));
    // AL is still 00h and not 1Ah, which a program takes as no such service.
    EXPECT_EQ(Call(cga, 0x1A00).ax, 0x1A00);
    EXPECT_EQ(Call(cga, 0x1200, 0x0010).bx, 0x0010);
    for (uint16_t ax : {0x1500, 0x3000})
        EXPECT_EQ(Call(cga, ax).ax, ax);
    EXPECT_EQ(Call(cga, 0x3000).cx, 0);

    // An EGA that answers its information call while the CGA is the active display. Bit 3 at 87h
    // marks it inactive, and BH 1 reports it as monochrome.
    DisplayProfile inactive = DisplayProfile::For(DisplayKind::Cga);
    inactive.egaService = true;
    inactive.egaInactive = true;
    inactive.egaMonochrome = true;
    inactive.egaMemory = 0;
    Machine both(Display(inactive));
    EXPECT_EQ(both.memory().Bios(0x87) & 0x08, 0x08);
    ega = Call(both, 0x1200, 0x0010);
    EXPECT_EQ(ega.bh(), 1);
    EXPECT_EQ(ega.bl(), 0);
    Call(both, 0x1112);
    EXPECT_EQ(both.video().rows(), 25u) << "the CGA has no font to load";
}

TEST(VideoBios, EachPageKeepsItsCursorAndOnlyTheActiveOneMovesTheController)
{
    Machine machine(Display(DisplayProfile::For(DisplayKind::Vga)));
    // Each page gets a position of its own so that a mix-up shows: page 3 gets row 4, column 13,
    // until the call for page 11 replaces it with row 2, column 3.
    for (uint8_t page = 0; page < 8; ++page)
        Call(machine, 0x0200, uint16_t(page << 8), 0, uint16_t((page + 1) << 8 | (page + 10)));
    Call(machine, 0x0200, 0x0B00, 0, 0x0203); // page 11 is page 3
    for (uint8_t page = 0; page < 8; ++page) {
        const uint16_t expected = page == 3 ? 0x0203 : uint16_t((page + 1) << 8 | (page + 10));
        // Each page has two bytes from 50h on, the column first and then the row. Page 3's are at
        // 56h and 57h.
        EXPECT_EQ(machine.ReadMemory(0x40, uint16_t(0x50 + 2 * page)), expected & 0xFF) << int(page);
        EXPECT_EQ(machine.ReadMemory(0x40, uint16_t(0x51 + 2 * page)), expected >> 8) << int(page);
        EXPECT_EQ(Call(machine, 0x0300, uint16_t(page << 8)).dx, expected) << int(page);
    }
    // The controller shows page 0's: row 1, column 10.
    EXPECT_EQ(machine.video().crtc().reg(0x0E) << 8 | machine.video().crtc().reg(0x0F), 80 + 10);
    // Page 7's bytes end at 5Fh, so a position stored for a page past it would land here.
    EXPECT_EQ(machine.ReadMemory(0x40, 0x60), 0x07) << "the cursor shape after them is untouched";
}

TEST(VideoBios, TeletypeRingsTheBellAndWritesAtTheCursor)
{
    Machine machine(Display(DisplayProfile::For(DisplayKind::Cga)));
    Call(machine, 0x0E07);
    EXPECT_EQ(machine.bells(), 1u);
    EXPECT_EQ(machine.video().cursorColumn(), 0u);
    // 'a' and 'b' fill columns 0 and 1, the backspace returns to column 1 and 'c' replaces 'b'.
    // Carriage return and line feed lead to row 1, column 0, where 'd' leaves the cursor at cell
    // 80 + 1 = 81.
    for (char c : std::string("ab\bc\r\nd"))
        Call(machine, uint16_t(0x0E00 | uint8_t(c)));
    EXPECT_EQ(machine.ReadMemory(0xB800, 0), 'a');
    EXPECT_EQ(machine.ReadMemory(0xB800, 2), 'c');
    EXPECT_EQ(machine.ReadMemory(0xB800, 160), 'd');
    EXPECT_EQ(machine.video().cursorColumn(), 1u);
    EXPECT_EQ(machine.video().cursorRow(), 1u);
    // The BIOS keeps the controller's cursor location with its own.
    EXPECT_EQ(machine.video().crtc().reg(0x0F), 81);
    // Service 08h reads the cell at the cursor.
    Call(machine, 0x0200, 0, 0, 0x0001);
    // AH is the attribute 07h and AL is 63h, the 'c' that replaced 'b'.
    EXPECT_EQ(Call(machine, 0x0800).ax, 0x0763);
}

TEST(VideoBios, ScrollUpAndDownWithinARegion)
{
    Machine machine(Display(DisplayProfile::For(DisplayKind::Vga)));
    for (uint16_t row = 0; row < 4; ++row)
        machine.WriteMemory(0xB800, uint16_t(row * 160 + 2), uint8_t('0' + row));
    // The '2' drops out of the region, '1' and '0' move down a row, and the row opened at the top
    // takes its attribute from BH.
    Call(machine, 0x0701, 0x1E00, 0x0001, 0x0201); // down one, rows 0-2, column 1
    EXPECT_EQ(machine.ReadMemory(0xB800, 2), ' ');
    EXPECT_EQ(machine.ReadMemory(0xB800, 3), 0x1E);
    EXPECT_EQ(machine.ReadMemory(0xB800, 162), '0');
    EXPECT_EQ(machine.ReadMemory(0xB800, 322), '1');
    EXPECT_EQ(machine.ReadMemory(0xB800, 482), '3') << "row below the region untouched";
    Call(machine, 0x0600, 0x0700, 0x0000, 0x184F); // AL 0: blank the region
    EXPECT_EQ(machine.ReadMemory(0xB800, 482), ' ');
}

// The registers stay the same while the rows, columns, active page and page size change between
// calls. Anything remembered about a request must therefore be dropped when one of these changes,
// even by a plain memory write.
TEST(VideoBios, AScrollMadeAgainFollowsTheScreenAsItNowStands)
{
    Machine machine(Display(DisplayProfile::For(DisplayKind::Vga)));
    auto mark = [&](unsigned offset, char c) { machine.WriteMemory(0xB800, uint16_t(offset), uint8_t(c)); };
    // The same request each time: the whole screen up one row, its bottom
    // row given past the screen's edge and clipped to it.
    auto scroll = [&] { Call(machine, 0x0601, 0x0700, 0x0000, 0x314F); };
    mark(24 * 160, 'a');
    scroll();
    EXPECT_EQ(machine.ReadMemory(0xB800, 23 * 160), 'a');
    Call(machine, 0x1112); // 50 rows: the window now reaches row 49
    mark(49 * 160, 'b');
    scroll();
    EXPECT_EQ(machine.ReadMemory(0xB800, 48 * 160), 'b');
    // The mark from the first scroll has moved once more, from row 23 to row 22.
    EXPECT_EQ(machine.ReadMemory(0xB800, 22 * 160), 'a');
    // The program sets 40 columns in the BIOS data itself: rows are 80 bytes apart.
    machine.WriteMemory(0x40, 0x4A, 40);
    mark(80, 'c');
    scroll();
    EXPECT_EQ(machine.ReadMemory(0xB800, 0), 'c');
    // Then page 1 active: it starts a page (50 rows of 80 columns) in.
    machine.WriteMemory(0x40, 0x62, 1);
    // Only the column count was changed, not the page size, so page 1 still starts at 50 * 80 * 2
    // = 8000, or 1F40h. The 80 bytes added are one row of 40 columns.
    mark(0x1F40 + 80, 'd');
    scroll();
    EXPECT_EQ(machine.ReadMemory(0xB800, 0x1F40), 'd');
    EXPECT_EQ(machine.ReadMemory(0xB800, 0), 'c') << "page 0 left as it was";
    // And pages of 2000h, its high byte written last.
    machine.WriteMemory(0x40, 0x4C, 0x00);
    // Written a byte at a time, the size goes from 1F40h through 1F00h to 2000h. The scroll has to
    // go by the last value.
    machine.WriteMemory(0x40, 0x4D, 0x20);
    mark(0x2000 + 80, 'e');
    scroll();
    EXPECT_EQ(machine.ReadMemory(0xB800, 0x2000), 'e');
}

TEST(VideoBios, RequestsThatDifferInTheirLeftColumnAloneBlankTheirOwnCells)
{
    Machine machine(Display(DisplayProfile::For(DisplayKind::Vga)));
    auto mark = [&] {
        for (uint16_t column = 0; column < 80; ++column)
            machine.WriteMemory(0xB800, uint16_t(5 * 160 + 2 * column), 'x');
    };
    // Draws the row as text, a dot for each blank, so that a failure shows where the blanking
    // began.
    auto blanked = [&] {
        std::string row;
        for (uint16_t column = 0; column < 80; ++column)
            row += machine.ReadMemory(0xB800, uint16_t(5 * 160 + 2 * column)) == ' ' ? '.' : 'x';
        return row;
    };
    // Row 5 blanked to its end from column 60, then from 70, then 60 again.
    for (const uint8_t left : {60, 70, 60}) {
        // The row is filled again each time, so blanks from the pass before cannot pass for this
        // one's.
        mark();
        Call(machine, 0x0600, 0x0700, uint16_t(5 << 8 | left), 0x054F);
        EXPECT_EQ(blanked(), std::string(left, 'x') + std::string(80 - left, '.')) << "from " << int(left);
    }
}

// Keeps each row, its cells copied (the span is valid during the call only).
struct RowRecorder final : ScrollObserver {
    // The cells span inside these entries is stale once the call returns. Read the copy at the
    // same index in cells instead.
    std::vector<ScrolledRow> rows;
    std::vector<std::vector<uint8_t>> cells;
    void RowScrolled(const ScrolledRow& row) override
    {
        rows.push_back(row);
        // A cell is a character and an attribute, hence two bytes for each column of width.
        cells.emplace_back(row.cells.begin(), row.cells.begin() + 2 * row.width);
    }
};

TEST(VideoBios, ScrollObserverSeesTheRowLeavingAWindowsLastLine)
{
    Machine machine(Display(DisplayProfile::For(DisplayKind::Vga)));
    RowRecorder recorder;
    machine.video().SetScrollObserver(&recorder);
    // Row 5, columns 40-42, in a window of rows 3-5, columns 40-79.
    for (uint16_t col = 0; col < 3; ++col) {
        machine.WriteMemory(0xB800, uint16_t(5 * 160 + (40 + col) * 2), uint8_t('x' + col));
        machine.WriteMemory(0xB800, uint16_t(5 * 160 + (40 + col) * 2 + 1), uint8_t(0x10 + col));
    }
    // CX and DX hold row and column in their high and low bytes: 0528h is row 5, column 40, and
    // 054Fh is row 5, column 79.
    Call(machine, 0x0600, 0x0700, 0x0528, 0x054F); // AL 0 blanks a row: not a scroll
    Call(machine, 0x0701, 0x0700, 0x0328, 0x054F); // scrolling down: nothing leaves the last line
    EXPECT_TRUE(recorder.rows.empty());
    // The first call blanked the marks, so the characters are written again for the scroll that
    // should report them.
    for (uint16_t col = 0; col < 3; ++col)
        machine.WriteMemory(0xB800, uint16_t(5 * 160 + (40 + col) * 2), uint8_t('x' + col));
    Call(machine, 0x0601, 0x0700, 0x0328, 0x054F);
    ASSERT_EQ(recorder.rows.size(), 1u);
    const ScrolledRow& row = recorder.rows[0];
    EXPECT_EQ(row.top, 3);
    EXPECT_EQ(row.left, 40);
    EXPECT_EQ(row.bottom, 5);
    EXPECT_EQ(row.right, 79);
    EXPECT_EQ(row.screenRows, 25);
    ASSERT_EQ(row.width, 40);
    // With two bytes to a cell, index 4 is column 42 and index 6 is column 43, the first one
    // without a mark.
    EXPECT_EQ(recorder.cells[0][0], 'x');
    EXPECT_EQ(recorder.cells[0][4], 'z');
    EXPECT_EQ(recorder.cells[0][6], ' ');
    // The row as it was before the scroll, not the blank line that replaced it.
    EXPECT_EQ(machine.ReadMemory(0xB800, 5 * 160 + 80), ' ');
    EXPECT_EQ(machine.ReadMemory(0xB800, 4 * 160 + 80), 'x');

    // The teletype's scroll of the whole screen is seen too.
    Call(machine, 0x0200, 0, 0, 0x1800); // cursor to the last row
    // A line feed on row 24 has no row to move to, so the whole screen scrolls, reported as rows 0
    // to 24.
    Call(machine, 0x0E0A);
    ASSERT_EQ(recorder.rows.size(), 2u);
    EXPECT_EQ(recorder.rows[1].top, 0);
    EXPECT_EQ(recorder.rows[1].bottom, 24);
    EXPECT_EQ(recorder.rows[1].width, 80);

    // The recorder is destroyed before the machine, being declared after it, so the pointer is
    // taken back while both exist. The scroll that follows must add no row.
    machine.video().SetScrollObserver(nullptr);
    Call(machine, 0x0601, 0x0700, 0x0328, 0x054F);
    EXPECT_EQ(recorder.rows.size(), 2u);
}

TEST(CrtController, ProbeSeesOnlyAControllerThatIsThere)
{
    DisplayProfile pair = DisplayProfile::For(DisplayKind::Cga);
    pair.second = DisplayKind::Mda;
    Machine machine(Display(pair));
    for (uint16_t port : {0x3B4, 0x3D4}) {
        // The probe a program makes: select register 0Fh, write a value and see whether it reads
        // back. With both adapters fitted, each pair of ports must answer.
        machine.PortOut(port, 0x0F);
        machine.PortOut(uint16_t(port + 1), 0x5A);
        EXPECT_EQ(machine.PortIn(uint16_t(port + 1)), 0x5A);
        machine.PortOut(port, 0x01); // a timing register: write-only on a 6845
        machine.PortOut(uint16_t(port + 1), 0x50);
        EXPECT_EQ(machine.PortIn(uint16_t(port + 1)), 0x00);
        EXPECT_EQ(machine.PortIn(port), 0xFF) << "index register is write-only";
    }
    Machine alone(Display(DisplayProfile::For(DisplayKind::Cga)));
    alone.PortOut(0x3B4, 0x0F);
    alone.PortOut(0x3B5, 0x5A);
    // With no monochrome adapter the written 5Ah is not kept and the read gives FFh, so the probe
    // finds nothing.
    EXPECT_EQ(alone.PortIn(0x3B5), 0xFF);
}

// Over one frame, the status port shows every state the direct writer and
// the Hercules test wait for.
TEST(DisplayStatus, RasterBitsToggle)
{
    struct Case {
        DisplayKind kind;
        uint16_t port;
        // Bits in mustSet have to read 1 at least once in the frame and those in mustClear 0 at
        // least once. Bits in fixedMask must equal fixedValue on every read. For the CGA, 09h and
        // F6h together cover the whole byte.
        uint8_t mustSet, mustClear, fixedMask, fixedValue;
    };
    const Case cases[] = {
        {DisplayKind::Cga, 0x3DA, 0x09, 0x09, 0xF6, 0x00},
        {DisplayKind::Vga, 0x3DA, 0x09, 0x09, 0xF6, 0x00},
        {DisplayKind::Mda, 0x3BA, 0x09, 0x09, 0xF0, 0xF0},      // bit 7 never moves
        {DisplayKind::Hercules, 0x3BA, 0x89, 0x89, 0x70, 0x10}, // id 001b: Graphics Card Plus
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(DisplayKindName(c.kind)));
        Machine machine(Display(DisplayProfile::For(c.kind)));
        const DisplayStatus& status = machine.video().status();
        uint8_t seenSet = 0, seenClear = 0;
        bool verticalWithoutHorizontalBlank = false;
        for (unsigned i = 0; i < status.lines() * DisplayStatus::kReadsPerLine; ++i) {
            const uint8_t v = machine.PortIn(c.port);
            // One mask gathers the bits seen as 1 and the other those seen as 0, so a bit that
            // ends up in both has toggled.
            seenSet |= v;
            seenClear |= uint8_t(~v);
            ASSERT_EQ(v & c.fixedMask, c.fixedValue);
            // Bit 3 is vertical retrace and bit 0 says the display is off. A writer that waits on
            // bit 0 alone must find it set during the retrace too.
            if (c.port == 0x3DA && (v & 0x08) && !(v & 0x01))
                verticalWithoutHorizontalBlank = true;
        }
        EXPECT_EQ(seenSet & c.mustSet, c.mustSet);
        EXPECT_EQ(seenClear & c.mustClear, c.mustClear);
        EXPECT_FALSE(verticalWithoutHorizontalBlank) << "the display is off all through vertical blanking";
    }
}

TEST(DisplayProfile, NamesAndAutomaticChoice)
{
    for (DisplayKind kind : kAllKinds) {
        DisplayKind parsed = DisplayKind::Cga;
        ASSERT_TRUE(ParseDisplayKind(DisplayKindName(kind), parsed));
        EXPECT_EQ(parsed, kind);
    }
    // Starts as a kind that neither string names, so that a failed parse which still wrote its
    // result would show. Names match by case, and "auto" is not a kind.
    DisplayKind untouched = DisplayKind::Mda;
    EXPECT_FALSE(ParseDisplayKind("VGA", untouched));
    EXPECT_FALSE(ParseDisplayKind("auto", untouched));
    EXPECT_EQ(untouched, DisplayKind::Mda);
    // Zero goes with the VGA and not with the small values. The other cases sit on both sides of
    // each step, at 50 and 43, the same numbers as the rows the eight-line font gives on a VGA and
    // an EGA.
    EXPECT_EQ(AutoDisplayKind(0), DisplayKind::Vga);
    EXPECT_EQ(AutoDisplayKind(60), DisplayKind::Vga);
    EXPECT_EQ(AutoDisplayKind(50), DisplayKind::Vga);
    EXPECT_EQ(AutoDisplayKind(49), DisplayKind::Ega);
    EXPECT_EQ(AutoDisplayKind(43), DisplayKind::Ega);
    EXPECT_EQ(AutoDisplayKind(42), DisplayKind::Cga);
    EXPECT_EQ(AutoDisplayKind(24), DisplayKind::Cga);
}

} // namespace
} // namespace orvix
