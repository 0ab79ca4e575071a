#pragma once
// The display adapters the modelled PC can have, and what each one's BIOS
// answers.

#include <cstdint>

namespace orvix {

enum class DisplayKind { Vga, Ega, Cga, Mda, Hercules, Mcga, Pcjr };

struct DisplayProfile {
    DisplayKind kind = DisplayKind::Vga;

    static DisplayProfile For(DisplayKind kind)
    {
        DisplayProfile profile;
        profile.kind = kind;
        return profile;
    }
};

} // namespace orvix
