#include "host/terminal/View.h"

#include <algorithm>
#include <cstdio>

#include "host/HelpText.h"

namespace orvix {

namespace {

// Screens of up to this many rows may lose their bottom row. Taller screens
// are chosen by hand (--display auto picks none that does not fit) and keep
// asking for their full height.
constexpr unsigned kBottomRowSpareUpTo = 25;

} // namespace

ScreenView ViewOf(unsigned screenRows, unsigned screenCols, unsigned termRows, unsigned termCols)
{
    ScreenView view;
    view.neededCols = screenCols;
    view.neededRows = screenRows > 1 && screenRows <= kBottomRowSpareUpTo ? screenRows - 1 : screenRows;
    view.enough = termRows >= view.neededRows && termCols >= view.neededCols;
    view.spareRow = termRows > screenRows && termCols >= screenCols;
    view.cols = std::min(screenCols, termCols);
    if (view.enough) {
        view.rows = std::min(screenRows, termRows);
        return view;
    }
    // The notice, a blank either side of each line, takes the bottom rows.
    char text[128];
    std::snprintf(text, sizeof text, "The screen needs a terminal of %ux%u or larger; this one is %ux%u.",
                  view.neededCols, view.neededRows, termCols, termRows);
    for (const std::string& line : FillLines(text, termCols > 2 ? termCols - 2 : 1)) {
        if (view.notice.size() == termRows)
            break;
        view.notice.push_back((" " + line + " ").substr(0, termCols));
    }
    view.rows = std::min(screenRows, termRows - unsigned(view.notice.size()));
    return view;
}

} // namespace orvix
