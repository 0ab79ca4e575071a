#!/usr/bin/env bash
# The information line in a terminal, in tmux panes of a tmux server of its
# own, while a MIDI clock at 120 BPM comes in real time through a FIFO: in
# an 80x52 window, below a 50-row screen, the line shows the tempo; in an
# 80x50 window, which has no row to spare, the terminal's title carries it.
#
# Usage: info_terminal_e2e.sh PATH-TO-ORVIX. Exit code 77 (skipped) without tmux.
set -u

source "$(dirname "$0")/harness.sh" info-e2e "$@"
writers=()
cleanup() {
    for pid in "${writers[@]}"; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    tmux -L "$server" kill-server >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

printf 'set -g default-terminal tmux-256color\nset -g status off\nset -g allow-rename off\n' >"$work/tmux.conf"

# Timing clocks at 120 BPM (24 a quarter note: one each 20.833 ms) into a
# FIFO, against absolute deadlines so that the rate holds on average.
clocks() {
    exec 3>"$1"
    local period=20833 next now wait
    next=${EPOCHREALTIME/./}
    for ((i = 0; i < 24 * 2 * 60; ++i)); do
        printf '\xf8' >&3 || return
        next=$((next + period))
        now=${EPOCHREALTIME/./}
        wait=$((next - now))
        if [ $wait -gt 0 ]; then
            read -r -t "0.$(printf '%06d' "$wait")" <>"$work/never" || true
        fi
    done
}
mkfifo "$work/never"

# A window of COLS x ROWS running orvix on a clock of its own.
start() {
    local name=$1 rows=$2
    mkfifo "$work/$name.fifo"
    tm new-session -d -s "$name" -x 80 -y "$rows" "'$orvix' --display vga --in 'raw:$work/$name.fifo'; sleep 1000"
    clocks "$work/$name.fifo" &
    writers+=($!)
}
bpm_ok='(^|\| )(119\.[5-9]|120\.[0-5]) BPM \|'
bottom() { tm capture-pane -p -t "$1" | sed -n "${2}p"; }
line_shows_tempo() { bottom tall 52 | grep -qE "$bpm_ok"; }
title_shows_tempo() { tm display -p -t short '#{pane_title}' | grep -qE "$bpm_ok"; }

start tall 52
start short 50

if wait_until 30 line_shows_tempo; then
    tm capture-pane -p -t tall | head -50 | grep -q 'BPM' && fail "80x52: the line was drawn over the screen"
    bottom tall 52 | grep -q '| raw:' || fail "80x52: no source on the line: '$(bottom tall 52)'"
    [ $failures -eq 0 ] && echo "ok: 80x52, the line below the screen: $(bottom tall 52)"
else
    fail "80x52: no tempo on the bottom row: '$(bottom tall 52)'"
fi

before=$failures
if wait_until 30 title_shows_tempo; then
    tm capture-pane -p -t short | grep -q 'BPM' && fail "80x50: the line was drawn over the screen"
    [ $failures -eq $before ] && echo "ok: 80x50, the title: $(tm display -p -t short '#{pane_title}')"
else
    fail "80x50: no tempo in the title: '$(tm display -p -t short '#{pane_title}')'"
fi

finish
