/*
 * Keeps the traits of each display kind in one table and answers questions from it.
 * DisplayProfile::For copies a row into a profile, while parsing, naming and listing kinds read
 * the same rows, so a new row is accepted and listed at once. AutoDisplayKind alone works without
 * the table, from the terminal's height.
 */
#include "pc/DisplayProfile.h"

#include <array>

namespace orvix {

namespace {

struct KindRow {
    DisplayKind kind;
    std::string_view name;
    bool combination;     // answers 10h/1Ah
    uint8_t code;         // its display code
    bool ega;             // answers 10h/12h BL=10h
    uint8_t fontRows;     // rows with the 8x8 font, 0 = none
    uint8_t charHeight;   // boot font height
};

// clang-format off
constexpr std::array<KindRow, 7> kKinds{{
    {DisplayKind::Vga,      "vga",      true,  0x08, true,  50, 16},
    {DisplayKind::Ega,      "ega",      false, 0x00, true,  43, 14},
    {DisplayKind::Cga,      "cga",      false, 0x00, false, 0,  8},
    {DisplayKind::Mda,      "mda",      false, 0x00, false, 0,  14},
    {DisplayKind::Hercules, "hercules", false, 0x00, false, 0,  14},
    {DisplayKind::Mcga,     "mcga",     true,  0x0C, false, 0,  16},
    {DisplayKind::Pcjr,     "pcjr",     false, 0x00, false, 0,  8},
}};
// clang-format on

const KindRow& Row(DisplayKind kind)
{
    for (const KindRow& row : kKinds)
        if (row.kind == kind)
            return row;
    // A kind without a row gets the first one, so the order of kKinds matters here.
    return kKinds[0];
}

} // namespace

DisplayProfile DisplayProfile::For(DisplayKind kind)
{
    const KindRow& row = Row(kind);
    DisplayProfile profile;
    profile.kind = kind;
    profile.combinationService = row.combination;
    profile.combinationCode = row.code;
    profile.egaService = row.ega;
    profile.fontRows = row.fontRows;
    profile.charHeight = row.charHeight;
    return profile;
}

bool DisplayProfile::Monochrome() const
{
    return kind == DisplayKind::Mda || kind == DisplayKind::Hercules || (kind == DisplayKind::Ega && egaMonochrome);
}

bool ParseDisplayKind(std::string_view name, DisplayKind& kind)
{
    // The match is exact and case-sensitive; on failure kind keeps the caller's value.
    for (const KindRow& row : kKinds)
        if (row.name == name) {
            kind = row.kind;
            return true;
        }
    return false;
}

std::string_view DisplayKindName(DisplayKind kind)
{
    return Row(kind).name;
}

std::string DisplayKindNames()
{
    std::string names;
    for (const KindRow& row : kKinds)
        names.append(names.empty() ? "" : "|").append(row.name);
    return names;
}

DisplayKind AutoDisplayKind(unsigned terminalRows)
{
    // A height of 0 is treated like 50 or more. Heights 43 to 49 give Ega and 1 to 42 give Cga, in
    // line with the fontRows of 50 and 43 in the table.
    if (terminalRows == 0 || terminalRows >= 50)
        return DisplayKind::Vga;
    return terminalRows >= 43 ? DisplayKind::Ega : DisplayKind::Cga;
}

} // namespace orvix
