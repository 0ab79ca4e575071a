#include "host/terminal/View.h"

#include <algorithm>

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
    if (view.enough)
        view.rows = std::min(screenRows, termRows);
    else
        view.rows = std::min(screenRows, termRows > 0 ? termRows - 1 : 0); // the notice takes the bottom row
    return view;
}

} // namespace orvix
