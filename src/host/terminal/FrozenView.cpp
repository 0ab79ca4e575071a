/*
 * Keeps one small state, whether the view is frozen and how many lines back it stands, and leaves
 * all drawing to the caller. Key changes that state and returns an action to carry out; Line words
 * the same state, so it is asked for after Key. While live, the line count is 0.
 */
#include "host/terminal/FrozenView.h"

#include <algorithm>

#include "pc/Keyboard.h"

namespace orvix {

namespace {
constexpr uint8_t kCtrlS = 0x13, kCtrlQ = 0x11;
} // namespace

FrozenView::Action FrozenView::Key(const KeyEvent& event, unsigned deepest, unsigned page)
{
    const bool key = event.kind == KeyEvent::Kind::Key;
    if (!frozen_) {
        if (!key || event.key != KeyForByte(kCtrlS))
            return Action::PassOn;
        frozen_ = true;
        back_ = 0;
        return Action::Freeze;
    }
    const unsigned before = back_;
    // A Break has no key word, so it counts as 0 here and falls to the default.
    switch (key ? event.key : 0) {
    case keys::kUp: back_ = std::min(back_ + 1, deepest); break;
    case keys::kDown: back_ = back_ > 0 ? back_ - 1 : 0; break;
    // With 95 lines back, a page of 24 and a deepest of 100, this stops at 100.
    case keys::kPageUp: back_ = std::min(back_ + std::max(page, 1u), deepest); break;
    case keys::kPageDown: back_ = back_ > page ? back_ - page : 0; break;
    case keys::kHome: back_ = deepest; break;
    case keys::kEnd: back_ = 0; break;
    default:
        frozen_ = false;
        back_ = 0;
        if (key && (event.key == KeyForByte(kCtrlS) || event.key == KeyForByte(kCtrlQ)))
            return Action::Live;
        return Action::LiveThenPassOn;
    }
    return back_ == before ? Action::Kept : Action::Moved;
}

std::string FrozenView::Line(std::string_view hostLine) const
{
    if (!frozen_)
        return std::string(hostLine);
    std::string line = "FROZEN, " + std::to_string(back_) + (back_ == 1 ? " line back" : " lines back");
    line += " | Up/Down PgUp/PgDn Home/End look back, Ctrl-Q live";
    if (!hostLine.empty())
        line.append(" | ").append(hostLine);
    return line;
}

} // namespace orvix
