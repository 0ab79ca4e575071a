#pragma once
// Code page 437, the PC's character set, mapped to Unicode: every one of the
// 256 cell codes becomes a printable character, so a screen cell can never
// send a control sequence to a terminal.

#include <cstdint>
#include <string>

namespace orvix {

// The Unicode code point shown for a cell code.
char32_t Cp437ToUnicode(uint8_t code);
// The same as UTF-8, appended to out.
void AppendCp437Utf8(std::string& out, uint8_t code);
// UTF-8 encoding of one code point of the Basic Multilingual Plane (all
// the code page uses): appended to out, or written at `out`, which must
// have room for 3 bytes (returns the end).
void AppendUtf8(std::string& out, char32_t codePoint);
char* EncodeUtf8(char* out, char32_t codePoint);

} // namespace orvix
