/*
 * Drives a FrozenView with keys and checks the action it returns, whether it is frozen, how many
 * lines back it looks, and the status line it builds. The view keeps its state from key to key, so
 * the order of the calls matters. The history's depth and the page size are not part of that
 * state: they are passed with every key.
 */
#include "host/terminal/FrozenView.h"

#include <gtest/gtest.h>

#include "pc/Keyboard.h"

namespace orvix {
namespace {

using Action = FrozenView::Action;

KeyEvent Key(uint16_t key) { return KeyEvent::Of(key); }
// In ASCII a control byte is the letter's code less 0x40: S is 0x53, so Ctrl-S is 0x13.
const KeyEvent kCtrlS = Key(KeyForByte(0x13));
const KeyEvent kCtrlQ = Key(KeyForByte(0x11));

TEST(FrozenView, KeysLiveAndFrozen)
{
    // The last two fields are the state after the key has been handled.
    struct Step {
        KeyEvent key;
        Action action;
        bool frozen;
        unsigned back;
    };
    // History 25 lines deep, pages of 10.
    const Step steps[] = {
        {Key(keys::kUp), Action::PassOn, false, 0}, // live: the program's
        {kCtrlQ, Action::PassOn, false, 0},
        {KeyEvent::CtrlBreak(), Action::PassOn, false, 0},
        {kCtrlS, Action::Freeze, true, 0},
        {Key(keys::kDown), Action::Kept, true, 0},
        {Key(keys::kUp), Action::Moved, true, 1},
        {Key(keys::kPageUp), Action::Moved, true, 11},
        {Key(keys::kPageUp), Action::Moved, true, 21},
        {Key(keys::kPageUp), Action::Moved, true, 25}, // stops at the oldest
        {Key(keys::kUp), Action::Kept, true, 25},
        {Key(keys::kPageDown), Action::Moved, true, 15},
        {Key(keys::kEnd), Action::Moved, true, 0},
        {Key(keys::kHome), Action::Moved, true, 25},
        {Key(keys::kDown), Action::Moved, true, 24},
        {kCtrlQ, Action::Live, false, 0},
        {kCtrlS, Action::Freeze, true, 0},
        {Key(keys::kPageUp), Action::Moved, true, 10},
        {kCtrlS, Action::Live, false, 0}, // Ctrl-S again
        {kCtrlS, Action::Freeze, true, 0},
        {Key(keys::Char('q')), Action::LiveThenPassOn, false, 0},
        {kCtrlS, Action::Freeze, true, 0},
        {KeyEvent::CtrlBreak(), Action::LiveThenPassOn, false, 0},
        {kCtrlS, Action::Freeze, true, 0},
        {Key(keys::kLeft), Action::LiveThenPassOn, false, 0},
    };
    // One view goes through all the steps, so each row starts from the state the row above left:
    // 21 lines back plus a page of 10 would be 31, and the view stops at 25.
    FrozenView view;
    int i = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << "step " << i++);
        EXPECT_EQ(view.Key(step.key, 25, 10), step.action);
        EXPECT_EQ(view.frozen(), step.frozen);
        EXPECT_EQ(view.back(), step.back);
    }
}

TEST(FrozenView, LineSaysFrozenHowFarBackAndTheKeys)
{
    FrozenView view;
    EXPECT_EQ(view.Line("32 B/s"), "32 B/s");
    view.Key(kCtrlS, 0, 1);
    EXPECT_EQ(view.Line("32 B/s"), "FROZEN, 0 lines back | Up/Down PgUp/PgDn Home/End look back, Ctrl-Q live | 32 B/s");
    view.Key(Key(keys::kUp), 5, 1);
    // One line takes the singular, and an empty text leaves no trailing separator.
    EXPECT_EQ(view.Line(""), "FROZEN, 1 line back | Up/Down PgUp/PgDn Home/End look back, Ctrl-Q live");
    view.Key(Key(keys::kUp), 5, 1);
    EXPECT_EQ(view.Line("").substr(0, 22), "FROZEN, 2 lines back |");
}

} // namespace
} // namespace orvix
