#pragma once
// What --send BYTES sends: hex, two digits a byte, written together or
// apart (blanks and commas go between bytes, never inside one), or a name:
//   identity       F0 7E 7F 06 01 F7  (who are you? to every device)
//   gm-on          F0 7E 7F 09 01 F7  (General MIDI on)
//   all-notes-off  B0 7B 00 ... BF 7B 00  (controller 123 on each channel,
//                  each with its status byte, so that a device that missed
//                  one still reads the rest)
// The bytes must be whole MIDI messages, so that the device is never left
// waiting for the rest of one: a status byte first, every message with its
// data bytes, a system exclusive ended by F7h. Running status is allowed.

#include <cstdint>
#include <string>
#include <vector>

namespace orvix {

// False with a one-line reason (without the option's name) when `text`
// is neither a name nor whole messages in hex.
bool ParseSendBytes(const std::string& text, std::vector<uint8_t>& bytes, std::string& error);

// "identity, gm-on or all-notes-off", for help and errors.
std::string SendNames();

} // namespace orvix
