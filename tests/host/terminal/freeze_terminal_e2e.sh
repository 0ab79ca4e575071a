#!/usr/bin/env bash
# The frozen view in a real terminal: orvix in tmux panes of a tmux server
# of its own, read back with their colours.
#
#   rows that scrolled out of the note pane come back on PgUp, Up, Home and
#     Down with their colours, and End shows the frozen screen; the line
#     below the screen says FROZEN and how many lines back; resizing keeps
#     the view frozen where it stood; Ctrl-Q goes live; q while frozen
#     quits with 0
#   bytes that come while the view is frozen are all in --capture and the
#     log at once, and on the screen after Ctrl-Q, not before; Ctrl-\ while
#     frozen is Ctrl-Break (255)
#   a signal while frozen ends the run as usual
#
# Usage: freeze_terminal_e2e.sh PATH-TO-ORVIX. Exit code 77 (skipped) without tmux.
set -u

source "$(dirname "$0")/harness.sh" freeze-e2e "$@"
cleanup() {
    exec 3>&- 2>/dev/null
    tmux -L "$server" kill-server >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

printf 'set -g default-terminal tmux-256color\nset -g status off\n' >"$work/tmux.conf"
cat >"$work/run.sh" <<EOF
#!/bin/sh
name=\$1; shift
"$orvix" "\$@"
echo \$? >"$work/\$name.rc"
exec sleep 1000
EOF
chmod +x "$work/run.sh"

# start NAME ORVIX-ARGS...: at 80x26, the 25-row screen with the line below it.
start() {
    local name=$1
    shift
    tm new-session -d -s "$name" -x 80 -y 26 "$work/run.sh $name $*"
}
exited() { [ -s "$work/$1.rc" ]; }
exit_code() { cat "$work/$1.rc"; }
line_has() { tm capture-pane -p -t "$1" | sed -n 26p | grep -qE -- "$2"; }
orvix_pid() { pgrep -P "$(tm display -p -t "$1" '#{pane_pid}')" | head -1; }
group_start() { group_failures=$failures; }
group_end() { [ $failures -eq $group_failures ] && echo "ok: $*"; }

# notes FIRST LAST: note-ons numbered FIRST to LAST, note N at velocity
# N + 1, the even ones with their status byte, the odd ones under running
# status: the monitor shows the first on black over brown, the others in
# yellow on black.
notes() {
    local i
    for ((i = $1; i <= $2; i++)); do
        [ $((i % 2)) = 0 ] && printf '\x90'
        printf "\\x$(printf %02x $i)\\x$(printf %02x $((i + 1)))"
    done
}
BLACK_ON_BROWN=16/130
YELLOW_ON_BLACK=227/16
# note_row GRID ROW N: the row (1-based) shows note N in its colours.
note_row() {
    local style=$BLACK_ON_BROWN
    [ $(($3 % 2)) = 1 ] && style=$YELLOW_ON_BLACK
    row_matches "$1" "$2" 1 39 "^C1 Note On \\\$$(printf %02X "$3") V \\\$$(printf %02X $(($3 + 1))) *$" "$style" all
}
# note_pane NAME LAST: the note pane (rows 2 to 12) shows the ten notes up
# to LAST above its last row, which holds LAST + 1, or is blank for -.
note_pane() {
    local g="$work/$1.grid" r
    grid "$1" >"$g"
    for r in $(seq 0 9); do
        note_row "$g" $((2 + r)) $(($2 - 9 + r)) || return 1
    done
    if [ "$3" = - ]; then
        row_matches "$g" 12 1 39 "^ *$" - any
    else
        note_row "$g" 12 "$3"
    fi
}

# --- looking back --------------------------------------------------------------

notes 0 119 >"$work/notes.raw"
start back --in "raw:$work/notes.raw" --rate max
group_start
if wait_until 20 note_pane back 119 -; then
    grid back >"$work/back.live"
    tm send-keys -t back C-s
    wait_until 5 line_has back '^FROZEN, 0 lines back \| Up/Down PgUp/PgDn Home/End look back, Ctrl-Q live' ||
        fail "back: no FROZEN line after Ctrl-S: '$(tm capture-pane -p -t back | sed -n 26p)'"
    # key, lines back, the note on the pane's last row then
    for step in PPage:10:110 Up:11:109 Home:110:10 Down:109:11; do
        IFS=: read -r key back last <<<"$step"
        tm send-keys -t back "$key"
        wait_until 5 line_has back "^FROZEN, $back lines back " || fail "back: $key: line '$(tm capture-pane -p -t back | sed -n 26p)'"
        wait_until 5 note_pane back $((last - 1)) "$last" || fail "back: $key: the pane does not show note $last last"
    done
    # Resized, the view stays frozen where it stood.
    tm resize-window -t back -x 80 -y 30
    sleep 0.5
    tm resize-window -t back -x 80 -y 26
    wait_until 5 note_pane back 10 11 || fail "back: the view moved on a resize"
    line_has back '^FROZEN, 109 lines back ' || fail "back: not frozen after a resize"
    tm send-keys -t back End
    wait_until 5 note_pane back 119 - || fail "back: End does not show the frozen screen"
    tm send-keys -t back C-q
    wait_until 5 line_has back '^[0-9]+ B/s' || fail "back: Ctrl-Q: line '$(tm capture-pane -p -t back | sed -n 26p)'"
    grid back >"$work/back.again"
    cmp -s <(head -25 "$work/back.live") <(head -25 "$work/back.again") || fail "back: the live screen is not as it was"
    exited back && fail "back: a key of the frozen view reached the program"
    tm send-keys -t back C-s
    wait_until 5 line_has back '^FROZEN' || fail "back: not frozen again"
    tm send-keys -t back q
    if wait_until 10 exited back; then
        [ "$(exit_code back)" = 0 ] || fail "back: q while frozen: exit code $(exit_code back), not 0"
    else
        fail "back: q while frozen did not end the run"
    fi
    group_end "rows come back on PgUp/Up/Home/Down in their colours; resize stays frozen; Ctrl-Q live; q quits with 0"
else
    fail "back: the notes are not on the screen"
fi

# --- bytes while frozen --------------------------------------------------------

mkfifo "$work/in.fifo"
exec 3<>"$work/in.fifo"
start fifo --in "raw:$work/in.fifo" --rate max --capture "$work/cap.raw" --log "$work/fifo.log"
notes 0 19 >"$work/a.raw"
notes 20 59 >"$work/b.raw"
cat "$work/a.raw" "$work/b.raw" >"$work/ab.raw"
group_start
cat "$work/a.raw" >&3
if wait_until 20 note_pane fifo 19 -; then
    tm send-keys -t fifo C-s
    wait_until 5 line_has fifo '^FROZEN' || fail "fifo: not frozen"
    cat "$work/b.raw" >&3
    log_rows() { [ "$(grep -c ' note C1 Note On ' "$work/fifo.log" 2>/dev/null)" = 60 ]; }
    captured() { cmp -s "$work/cap.raw" "$work/ab.raw"; }
    wait_until 20 captured || fail "fifo: the capture does not hold every byte: $(stat -c %s "$work/cap.raw") bytes"
    wait_until 20 log_rows || fail "fifo: the log has $(grep -c ' note ' "$work/fifo.log") rows, not 60"
    note_pane fifo 19 - || fail "fifo: the frozen view moved"
    line_has fifo '^FROZEN' || fail "fifo: no longer frozen"
    tm send-keys -t fifo C-q
    wait_until 5 note_pane fifo 59 - || fail "fifo: after Ctrl-Q the screen does not show the notes that came"
    tm send-keys -t fifo C-s
    wait_until 5 line_has fifo '^FROZEN' || fail "fifo: not frozen again"
    tm send-keys -t fifo 'C-\'
    if wait_until 10 exited fifo; then
        [ "$(exit_code fifo)" = 255 ] || fail "fifo: Ctrl-\\ while frozen: exit code $(exit_code fifo), not 255"
    else
        fail "fifo: Ctrl-\\ while frozen did not end the run"
    fi
    group_end "bytes that came while frozen are in the capture and the log, on screen after Ctrl-Q; Ctrl-\\ is 255"
else
    fail "fifo: the first notes are not on the screen"
fi

# --- a signal while frozen -----------------------------------------------------

start term --in demo
group_start
if wait_until 20 line_has term 'B/s'; then
    tm send-keys -t term C-s
    wait_until 5 line_has term '^FROZEN' || fail "term: not frozen"
    kill -TERM "$(orvix_pid term)"
    if wait_until 10 exited term; then
        [ "$(exit_code term)" = 143 ] || fail "term: SIGTERM while frozen: exit code $(exit_code term), not 143"
    else
        fail "term: SIGTERM while frozen did not end the run"
    fi
    group_end "SIGTERM while frozen ends the run by the signal"
else
    fail "term: the demo did not start"
fi

finish
