#pragma once
// The display adapters the modelled PC can have, and what each one's BIOS
// answers. For(kind) gives the seven adapters of the command line; tests
// change the fields to build machines it does not offer (an inactive EGA
// beside a CGA, an MDA beside a CGA, an odd combination code, a 64 KB EGA).

#include <cstdint>
#include <string>
#include <optional>
#include <string_view>

namespace orvix {

enum class DisplayKind { Vga, Ega, Cga, Mda, Hercules, Mcga, Pcjr };

struct DisplayProfile {
    // The active adapter: its modes, controller ports and status port.
    DisplayKind kind = DisplayKind::Vga;

    // Display combination service (10h/1Ah): answered when set, with the
    // active (BL) and the alternate (BH) display code.
    bool combinationService = true;
    uint8_t combinationCode = 0x08;
    uint8_t altCombinationCode = 0x00;

    // EGA information service (10h/12h, BL=10h) and the EGA data bytes at
    // 0040:0087 and 0040:0088, answered by an EGA or VGA BIOS.
    bool egaService = true;
    bool egaMonochrome = false; // BH: the EGA drives a monochrome display
    uint8_t egaMemory = 3;      // BL: 0 = 64 KB, 1 = 128 KB, 2 = 192 KB, 3 = 256 KB
    uint8_t egaSwitches = 0x09; // CL: configuration switches
    bool egaInactive = false;   // an EGA beside the active adapter, not itself active

    // A second adapter at the other controller ports (3B4h beside 3D4h and
    // the other way round), with its own status port.
    std::optional<DisplayKind> second;

    // Rows once the 8x8 font is loaded (10h/1112h): 50 on a VGA, 43 on an
    // EGA; 0 when the adapter has no loadable font and keeps 25 rows.
    uint8_t fontRows = 50;
    // Scan lines of the character cell at power-on (0040:0085).
    uint8_t charHeight = 16;
    // Bits 4-6 of 3BAh on a Hercules card: 0 Graphics Card, 1 Graphics Card
    // Plus, 5 InColor.
    uint8_t herculesId = 1;

    static DisplayProfile For(DisplayKind kind);

    // Whether the active adapter drives a monochrome display (mode 7 only).
    bool Monochrome() const;
    // Whether the BIOS answers the font information service (10h/1130h)
    // and keeps the row count at 0040:0084.
    bool KeepsRows() const { return (egaService && !egaInactive) || kind == DisplayKind::Mcga; }
};

// The names of the command line: vga ega cga mda hercules mcga pcjr.
bool ParseDisplayKind(std::string_view name, DisplayKind& kind);
std::string_view DisplayKindName(DisplayKind kind);
// All the names, separated by "|".
std::string DisplayKindNames();
// The adapter that "auto" chooses for a terminal of that many rows (0 when
// there is no terminal): vga from 50 rows, ega from 43, else cga.
DisplayKind AutoDisplayKind(unsigned terminalRows);

} // namespace orvix
