#include "host/terminal/Final.h"

#include <algorithm>

namespace orvix {

std::string FinalScreenText(const ScreenSnapshot& screen, unsigned termRows, unsigned termCols,
                            const FinalScreenWriter& writer)
{
    std::string out;
    if (termRows == 0 || termCols == 0)
        return out;
    const unsigned cols = std::min(screen.cols, termCols);
    out += writer.reset;
    out += writer.moveTo(termRows - 1, 0);
    for (unsigned row = 0; row < screen.rows; ++row) {
        // Attributes are reset before each line end, so that a terminal
        // that fills new lines with the current background fills none.
        out += "\r\n";
        int current = -1;
        for (unsigned col = 0; col < cols; ++col) {
            const uint8_t attribute = screen.Attr(row, col);
            if (attribute != current) {
                out += writer.reset;
                out += writer.style(attribute);
                current = attribute;
            }
            writer.glyph(out, screen.Char(row, col));
        }
        out += writer.reset;
    }
    // The screen's first row now stands at terminal row termRows - rows
    // (above the top when the screen is the taller).
    const long top = long(termRows) - long(screen.rows);
    const long cursorRow = top + long(screen.cursorRow);
    if (cursorRow >= 0 && cursorRow < long(termRows))
        out += writer.moveTo(unsigned(cursorRow), std::min(screen.cursorCol, termCols - 1));
    return out;
}

} // namespace orvix
