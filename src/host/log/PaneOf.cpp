/*
 * Ties a pane to its window in both directions: from a scrolled window's edges to the pane, and
 * from a pane to its window. Both split the screen at half its rows and share the column
 * constants, so a change to the layout must be made in both.
 */
#include "host/log/PaneOf.h"

#include <array>

namespace orvix {

namespace {
// 0-based screen columns of the left and right panes.
constexpr unsigned kLeftFirst = 0, kLeftLast = 38, kRightFirst = 39, kRightLast = 79;
// Indexed by the value of Pane, so the order must stay that of its enumerators.
constexpr std::array<std::string_view, 4> kNames = {"note", "control", "system", "sysex"};
} // namespace

std::optional<Pane> PaneOf(const ScrolledRow& row)
{
    // Rounds down, so an odd row goes to the lower panes: 25 rows give h = 12, upper panes on rows
    // 1 to 11 and lower ones on 12 to 24.
    const unsigned h = row.screenRows / 2u;
    bool left = false;
    if (row.left == kLeftFirst && row.right == kLeftLast)
        left = true;
    else if (row.left != kRightFirst || row.right != kRightLast)
        return std::nullopt;
    // 0-based: the upper panes are rows 1 to h - 1, the lower ones h to rows - 1.
    if (row.top == 1 && row.bottom == h - 1)
        return left ? Pane::Note : Pane::Control;
    if (row.top == h && row.bottom == row.screenRows - 1u)
        return left ? Pane::System : Pane::Sysex;
    return std::nullopt;
}

std::optional<PaneWindow> WindowOf(Pane pane, unsigned screenRows)
{
    const unsigned h = screenRows / 2u;
    // Below 2 the upper panes, h - 1 rows high, would have no row.
    if (h < 2)
        return std::nullopt;
    const bool left = pane == Pane::Note || pane == Pane::System;
    const bool upper = pane == Pane::Note || pane == Pane::Control;
    PaneWindow window;
    window.top = upper ? 1 : h;
    window.rows = upper ? h - 1 : screenRows - h;
    window.left = left ? kLeftFirst : kRightFirst;
    window.cols = (left ? kLeftLast : kRightLast) - window.left + 1;
    return window;
}

std::string_view PaneName(Pane pane) { return kNames[unsigned(pane)]; }

} // namespace orvix
