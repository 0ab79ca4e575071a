#pragma once
// The host's keys of a frozen view, and what its line says. Ctrl-S
// freezes the view; while frozen, Up/Down, PgUp/PgDn and Home/End move
// back and forth through the panes' history, Ctrl-Q or Ctrl-S goes live,
// and any other key (Ctrl-Break too) goes live and then reaches the
// program. While live, every key but Ctrl-S is the program's.

#include <cstdint>
#include <string>
#include <string_view>

#include "host/terminal/Keys.h"

namespace orvix {

class FrozenView {
public:
    static constexpr std::string_view kKeysHelp =
        "Ctrl-S freezes the view (the run goes on); while frozen, Up/Down, PgUp/PgDn and Home/End "
        "look back through each pane's history, Ctrl-Q or Ctrl-S goes live, and any other key goes "
        "live and reaches the program.";

    enum class Action : uint8_t {
        PassOn,         // the program's key
        Freeze,         // the view is frozen now
        Live,           // the view is live again; the key is used up
        LiveThenPassOn, // live again, then the program's key
        Moved,          // the view stands somewhere else in the history
        Kept,           // a key of the frozen view that changed nothing
    };

    // What a key does. `deepest` is how many lines back the history goes,
    // `page` how many lines PgUp and PgDn move.
    Action Key(const KeyEvent& event, unsigned deepest, unsigned page);

    bool frozen() const { return frozen_; }
    unsigned back() const { return back_; }
    // The host's line: while frozen, what the view is and its keys come first.
    std::string Line(std::string_view hostLine) const;

private:
    bool frozen_ = false;
    unsigned back_ = 0;
};

} // namespace orvix
