/*
 * Gives the printed name of a MIDI controller and how its value reads, as a constant table indexed
 * by the controller number. Nothing is computed at run time: ControllerOf returns a reference into
 * the table, which lives as long as the program.
 */
#include "host/trace/Controllers.h"

#include <array>

namespace orvix {

namespace {

constexpr Controller P(const char* name)
{
    return {name, ControllerValue::Plain};
}
// For controllers that a reader sees as off below 64 and on from 64 up.
constexpr Controller S(const char* name)
{
    return {name, ControllerValue::Switch};
}
// Has a name of its own, so that gaps in the table still print a word and no caller has to test
// for null.
constexpr Controller kUndefined = P("undefined");

// The position is the controller number, so entries can't be moved or left out: one missing name
// would shift all later ones down, and the array would still compile with a null name at 127. The
// count to keep is 32, 32, 6, 10, 16, 6, 18 and 8, 128 in all.
constexpr std::array<Controller, 128> kControllers{
    // 0-31: the MSB of a 14-bit value, or a single byte
    P("bank select"), P("modulation"), P("breath"), kUndefined, P("foot"), P("portamento time"),
    P("data entry"), P("volume"), P("balance"), kUndefined, P("pan"), P("expression"), P("effect control 1"),
    P("effect control 2"), kUndefined, kUndefined, P("general purpose 1"), P("general purpose 2"),
    P("general purpose 3"), P("general purpose 4"), kUndefined, kUndefined, kUndefined, kUndefined, kUndefined,
    kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined,
    // 32-63: their LSBs
    P("bank select LSB"), P("modulation LSB"), P("breath LSB"), P("undefined LSB"), P("foot LSB"),
    P("portamento time LSB"), P("data entry LSB"), P("volume LSB"), P("balance LSB"), P("undefined LSB"),
    P("pan LSB"), P("expression LSB"), P("effect control 1 LSB"), P("effect control 2 LSB"), P("undefined LSB"),
    P("undefined LSB"), P("general purpose 1 LSB"), P("general purpose 2 LSB"), P("general purpose 3 LSB"),
    P("general purpose 4 LSB"), P("undefined LSB"), P("undefined LSB"), P("undefined LSB"), P("undefined LSB"),
    P("undefined LSB"), P("undefined LSB"), P("undefined LSB"), P("undefined LSB"), P("undefined LSB"),
    P("undefined LSB"), P("undefined LSB"), P("undefined LSB"),
    // 64-69: switches
    S("sustain"), S("portamento"), S("sostenuto"), S("soft"), S("legato"), S("hold 2"),
    // 70-79: sound controllers
    P("sound variation"), P("resonance"), P("release time"), P("attack time"), P("brightness"), P("decay time"),
    P("vibrato rate"), P("vibrato depth"), P("vibrato delay"), P("sound controller 10"),
    // 80-95
    P("general purpose 5"), P("general purpose 6"), P("general purpose 7"), P("general purpose 8"),
    P("portamento control"), kUndefined, kUndefined, kUndefined, P("high resolution velocity prefix"), kUndefined,
    kUndefined, P("reverb"), P("tremolo"), P("chorus"), P("detune"), P("phaser"),
    // 96-101: data increment and decrement, parameter numbers
    P("data increment"), P("data decrement"), P("NRPN LSB"), P("NRPN MSB"), P("RPN LSB"), P("RPN MSB"),
    // 102-119
    kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined,
    kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined, kUndefined,
    // 120-127: channel mode messages
    P("all sound off"), P("reset all controllers"), {"local control", ControllerValue::OnOff}, P("all notes off"),
    P("omni off"), P("omni on"), P("mono on"), P("poly on"),
};

} // namespace

const Controller& ControllerOf(uint8_t number)
{
    // The mask keeps the index within the table for a byte above 127: 0xC0 would read entry 64.
    return kControllers[number & 0x7F];
}

} // namespace orvix
