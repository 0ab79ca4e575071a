#!/usr/bin/env bash
# A terminal one row short of the 25-row screen, in tmux panes of a tmux
# server of its own:
#
#   at 80x24 the screen is shown but for its bottom row: the status row, the
#     header and the newest lines of all four panes are there, no notice,
#     and the terminal's title carries the host's line
#   resized to 80x23 or 79x24, the part that fits and a notice of the size
#     needed; at 60x20 the notice wrapped onto two rows; back at 80x24 the
#     same screen again; started at 80x23, the notice at once
#   a key ends the run with 0 and the last screen stays, the prompt on the
#     terminal's bottom row; --timeout ends a run with 124, the screen kept
#
# Usage: short_terminal_e2e.sh PATH-TO-ORVIX. Exit code 77 (skipped) without tmux.
set -u

source "$(dirname "$0")/harness.sh" short-e2e "$@"
cleanup() {
    tmux -L "$server" kill-server >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

printf 'set -g default-terminal tmux-256color\nset -g status off\n' >"$work/tmux.conf"

# The pane's program: orvix, then its exit code kept, then a prompt.
cat >"$work/run.sh" <<EOF
#!/bin/sh
name=\$1; shift
"$orvix" "\$@"
echo \$? >"$work/\$name.rc"
printf 'PROMPT\$ '
exec sleep 1000
EOF
chmod +x "$work/run.sh"

# Active sensing, two clocks, start, a control change on channel 1 and a
# sysex: the status row, the upper right and both lower panes get a line,
# and the header in the upper left pane stays.
stream=FEF8F8FAB00764F07E7F0601F7

start() {
    local name=$1 cols=$2 rows=$3
    shift 3
    tm new-session -d -s "$name" -x "$cols" -y "$rows" "$work/run.sh $name $*"
}
text() { tm capture-pane -p -t "$1"; }
row() { text "$1" | sed -n "$2p"; }
pane_has() { text "$1" | grep -qF -- "$2"; }
title() { tm display -p -t "$1" '#{pane_title}'; }
exited() { [ -s "$work/$1.rc" ]; }
# expect_row NAME ROW REGEX WHAT
expect_row() {
    row "$1" "$2" | grep -qE -- "$3" || fail "$4: row $2 is '$(row "$1" "$2")'"
}
settled() { pane_has line "F0 7E 7F 06 01 F7" && title line | grep -qF "hex:$stream"; }

start line 80 24 --in "hex:$stream"
start tiny 80 23 --in "hex:$stream"
start timed 80 24 --in "hex:$stream" --timeout 2

group=$failures
if wait_until 30 settled; then
    expect_row line 1 '^Act   1  .* Midiclock 0' "80x24: status row"
    expect_row line 2 '^25 lines' "80x24: header"
    expect_row line 3 '^Midi Orvix \.\.\. \(press any key to quit\)' "80x24: header"
    expect_row line 11 '^ {39}C1 \(7\) Volume \$64' "80x24: control pane"
    expect_row line 24 '^MidiStart +F0 7E 7F 06 01 F7  \(5 bytes\)' "80x24: lower panes"
    pane_has line "needs a terminal" && fail "80x24: a notice on screen"
    pane_has line "msg/s" && fail "80x24: the host's line drawn over the screen"
    title line | grep -qE 'msg/s .*hex:' || fail "80x24: the title is '$(title line)', not the host's line"
    [ $failures -eq $group ] && echo "ok: 80x24: status row, header and every pane shown, host's line in the title"
else
    fail "80x24: the stream's lines did not appear: $(text line | sed -n '1p;24p'), title '$(title line)'"
fi

group=$failures
text line >"$work/whole"
for size in 80x23 79x24; do
    cols=${size%x*} rows=${size#*x}
    tm resize-window -t line -x "$cols" -y "$rows"
    if wait_until 10 pane_has line "this one is $size"; then
        expect_row line "$rows" "The screen needs a terminal of 80x24 or larger; this one is $size\\." "$size: notice"
        [ "$(text line | sed -n "1,$((rows - 1))p")" = "$(sed -n "1,$((rows - 1))p" "$work/whole" | cut -c1-"$cols")" ] ||
            fail "$size: the part that fits is not the screen's"
    else
        fail "$size: no notice: '$(row line "$rows")'"
    fi
done
# Narrower than the notice: it is wrapped onto the bottom rows, nothing cut.
tm resize-window -t line -x 60 -y 20
if wait_until 10 pane_has line "is 60x20."; then
    expect_row line 19 "^ The screen needs a terminal of 80x24 or larger; this one ?$" "60x20: notice"
    expect_row line 20 "^ is 60x20\\. ?$" "60x20: notice, wrapped"
    [ "$(text line | sed -n "1,18p")" = "$(sed -n "1,18p" "$work/whole" | cut -c1-60)" ] ||
        fail "60x20: the part that fits is not the screen's"
else
    fail "60x20: no wrapped notice: '$(row line 19)' '$(row line 20)'"
fi
tm resize-window -t line -x 80 -y 24
same_again() { [ "$(text line)" = "$(cat "$work/whole")" ]; }
wait_until 10 same_again || fail "80x24 again: the screen differs: $(diff "$work/whole" <(text line) | head -6)"
wait_until 10 pane_has tiny "needs a terminal of 80x24 or larger; this one is 80x23" ||
    fail "started at 80x23: no notice: '$(row tiny 23)'"
[ $failures -eq $group ] && echo "ok: 80x23 and 79x24: the part that fits and the size needed; 80x24 whole again"

group=$failures
if wait_until 30 exited timed; then
    [ "$(cat "$work/timed.rc")" = 124 ] || fail "--timeout 2: exit code $(cat "$work/timed.rc"), not 124"
    pane_has timed "MidiStart" || fail "--timeout 2: the last screen is gone"
    [ $failures -eq $group ] && echo "ok: --timeout ends a run in a terminal too, with 124"
else
    fail "--timeout 2: the run in a terminal did not end"
fi

group=$failures
tm send-keys -t line q
tm send-keys -t tiny q
if wait_until 10 exited line && wait_until 10 exited tiny; then
    [ "$(cat "$work/line.rc")" = 0 ] || fail "80x24: exit code $(cat "$work/line.rc"), not 0"
    [ "$(cat "$work/tiny.rc")" = 0 ] || fail "80x23: exit code $(cat "$work/tiny.rc"), not 0"
    wait_until 5 pane_has line 'PROMPT$' || true
    [ "$(row line 24 | sed 's/ *$//')" = 'PROMPT$' ] || fail "80x24: bottom row is '$(row line 24)', not the prompt"
    pane_has line "MidiStart" || fail "80x24: the last screen is gone"
    [ $failures -eq $group ] && echo "ok: a key ends with 0, the last screen kept with the prompt below"
else
    fail "a key did not end the runs"
fi

finish
