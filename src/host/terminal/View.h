#pragma once
// Which part of the modelled screen a terminal shows. A screen that fits is
// shown whole. A screen of 25 rows on a terminal one row short (80x24, the
// size most terminals open at) is shown without its bottom row: that row is
// the last line of the lower panes, blank whenever a line is finished, where
// only the line being written stands. Otherwise the terminal shows the part
// that fits, above a notice of the size needed, wrapped to the terminal's
// width.

#include <string>
#include <vector>

namespace orvix {

struct ScreenView {
    unsigned rows = 0;       // screen rows drawn, from the top
    unsigned cols = 0;       // screen columns drawn, from the left
    bool enough = false;     // the terminal shows all that matters: no notice
    bool spareRow = false;   // a terminal row below the screen is free
    unsigned neededRows = 0; // the smallest terminal that shows enough
    unsigned neededCols = 0;
    std::vector<std::string> notice; // without enough: its lines, for the terminal's bottom rows
};

ScreenView ViewOf(unsigned screenRows, unsigned screenCols, unsigned termRows, unsigned termCols);

} // namespace orvix
