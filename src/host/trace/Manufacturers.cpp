/*
 * Finds the manufacturer ID at the front of a system exclusive's data and writes its name or its
 * bytes. Both ID lengths are folded into one integer key, so that a single sorted table and one
 * binary search serve them.
 */
#include "host/trace/Manufacturers.h"

#include <algorithm>
#include <array>

#include "util/Hex.h"

namespace orvix {

namespace {

// With 7-bit ID bytes the two forms can't collide: 41h becomes 0x410000, while 00 20 33 becomes
// 0x2033, and three-byte keys sort first.
#define ID1(id, name) {uint32_t(id) << 16, name},
#define ID3(second, third, name) {uint32_t(second) << 8 | uint32_t(third), name},
constexpr Manufacturer kManufacturers[] = {
#include "host/trace/Manufacturers.inc"
};
#undef ID1
#undef ID3

void AppendHex(std::string& out, uint32_t byte)
{
    out += kHexDigits[(byte >> 4) & 15];
    out += kHexDigits[byte & 15];
}

} // namespace

std::span<const Manufacturer> Manufacturers()
{
    return kManufacturers;
}

ManufacturerId ManufacturerOf(std::span<const uint8_t> data)
{
    ManufacturerId id;
    if (data.empty())
        return id;
    if (data[0] != 0) {
        id.key = uint32_t(data[0]) << 16;
        id.length = 1;
    } else if (data.size() >= 3) {
        id.key = uint32_t(data[1]) << 8 | data[2];
        id.length = 3;
    } else {
        // A 00 without its two followers leaves length 0, which callers test for.
        return id;
    }
    const auto* found = std::lower_bound(std::begin(kManufacturers), std::end(kManufacturers), id.key,
                                         [](const Manufacturer& m, uint32_t key) { return m.key < key; });
    if (found != std::end(kManufacturers) && found->key == id.key)
        id.name = found->name;
    return id;
}

void AppendManufacturer(std::string& out, const ManufacturerId& id)
{
    if (id.name) {
        out += id.name;
        return;
    }
    // Expects a length of 1 or 3.
    out += "manufacturer ";
    if (id.length == 1) {
        AppendHex(out, id.key >> 16);
        return;
    }
    out += "00 ";
    AppendHex(out, id.key >> 8);
    out += ' ';
    AppendHex(out, id.key);
}

} // namespace orvix
