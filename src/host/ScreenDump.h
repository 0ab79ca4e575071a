#pragma once
// Renderings of a screen snapshot for --dump: plain text, ANSI-coloured text,
// JSON and HTML. Every cell code goes through code page 437, so no rendering
// carries a control character taken from a cell; the only control
// characters in the output are the line ends and the ANSI colour sequences
// this code writes itself.

#include <string>
#include <string_view>

#include "host/ScreenSnapshot.h"

namespace orvix {

// One line per row, trailing blanks trimmed.
std::string DumpText(const ScreenSnapshot& screen);
// One line per row with SGR colours: PC colours mapped to ANSI (PC 1 blue is
// ANSI 4, PC 4 red is ANSI 1), bright foregrounds as 90-97, blink as 5, and
// a reset at the end of each line.
std::string DumpAnsi(const ScreenSnapshot& screen);
// {"rows": R, "cols": C, "cursor": [COL, ROW], "text": [...], "attr": [...]}
// with a 1-based cursor, one string of C characters per row in "text" and
// one of 2*C lower-case hex digits per row in "attr".
std::string DumpJson(const ScreenSnapshot& screen);
// The same object with one more member, "report": the given JSON value.
std::string DumpJson(const ScreenSnapshot& screen, std::string_view report);
// A self-contained HTML page: the screen in a <pre> of a monospace font, in
// the PC's own colours (one class per foreground and background), blinking
// cells blinking; text escaped for HTML, box-drawing codes as their glyphs.
std::string DumpHtml(const ScreenSnapshot& screen);

} // namespace orvix
