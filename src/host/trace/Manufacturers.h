#pragma once
// The names of system exclusive manufacturer IDs (Manufacturers.inc).

#include <cstdint>
#include <span>
#include <string>

namespace orvix {

struct Manufacturer {
    uint32_t key; // one-byte ID: id << 16; three-byte 00 xx yy: xx << 8 | yy
    const char* name;
};

// The table, sorted by key.
std::span<const Manufacturer> Manufacturers();

// The manufacturer ID at the front of a system exclusive's data (the bytes
// after F0h): how many bytes it takes (1 or 3; 0 when the data is too short
// for it) and its name (null when the table does not know it).
struct ManufacturerId {
    uint32_t key = 0;
    std::size_t length = 0;
    const char* name = nullptr;
};
ManufacturerId ManufacturerOf(std::span<const uint8_t> data);

// Appends the name, or "manufacturer 00 20 7F" (its bytes in hex) when the
// table does not know it.
void AppendManufacturer(std::string& out, const ManufacturerId& id);

} // namespace orvix
