#!/usr/bin/env bash
# Keys end a flooded run in a real terminal: orvix runs in tmux panes of its
# own tmux server on inputs that never run dry, and a key typed into the
# pane ends it, within a generous bound; each key's latency is printed.
#
#   raw:/dev/zero, raw:/dev/urandom and a pseudo-terminal that socat floods
#     from /dev/zero: q ends the monitor with 0, Ctrl-\ (Ctrl-Break) with 255
#   a card jumpered to IRQ 5 while the program uses IRQ 2, on raw:/dev/zero:
#     its interrupt reaches no handler, start-up fails, and at the prompt Esc
#     ends with 1 and Ctrl-\ with 255
#
# Usage: flood_keys_e2e.sh PATH-TO-ORVIX. Exit code 77 (skipped) without tmux.
set -u

source "$(dirname "$0")/harness.sh" flood-e2e "$@"
socat_pids=()
cleanup() {
    tmux -L "$server" kill-server >/dev/null 2>&1
    for pid in "${socat_pids[@]}"; do
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

printf 'set -g default-terminal tmux-256color\nset -g status off\n' >"$work/tmux.conf"

# The pane's program: orvix, then the time it ended and its exit code.
cat >"$work/run.sh" <<EOF
#!/bin/sh
name=\$1; shift
"$orvix" "\$@"
code=\$?
date +%s%N >"$work/\$name.end"
echo \$code >"$work/\$name.rc"
exec sleep 1000
EOF
chmod +x "$work/run.sh"

# The bound on a key's latency (the goal is 100 ms): room for a loaded
# machine and a sanitizer's build.
bound_ms=5000

exited() { [ -s "$work/$1.rc" ]; }
orvix_pid() {
    local pane
    pane=$(tm display -p -t "$1" '#{pane_pid}' 2>/dev/null)
    [ -n "$pane" ] && pgrep -P "$pane" | head -1
}
# CPU time orvix has spent, in clock ticks (0 while it is not running).
cpu_ticks() {
    local pid
    pid=$(orvix_pid "$1")
    [ -n "$pid" ] && awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null || echo 0
}
# Flooded: orvix has spent half a second of CPU time on its input.
flooded() { [ "$(cpu_ticks "$1")" -ge 50 ]; }
prompted() { tm capture-pane -p -t "$1" | grep -qF 'CTRL-C to abort, Enter to continue'; }

# start NAME ORVIX-ARGS...
start() {
    local name=$1
    shift
    tm new-session -d -s "$name" -x 80 -y 25 "$work/run.sh $name $*"
}

# A pseudo-terminal that socat floods from /dev/zero, at $work/NAME.pty.
flood_pty() {
    socat -u OPEN:/dev/zero "pty,raw,echo=0,link=$work/$1.pty" &
    socat_pids+=($!)
    wait_until 10 test -e "$work/$1.pty"
}

# check NAME READY KEY CODE: once READY holds for the pane, KEY (a tmux key
# name) ends it with CODE within the bound.
check() {
    local name=$1 ready=$2 key=$3 code=$4
    if ! wait_until 30 "$ready" "$name"; then
        fail "$name: never $ready"
        return
    fi
    local sent
    sent=$(date +%s%N)
    tm send-keys -t "$name" "$key"
    if ! wait_until 30 exited "$name"; then
        fail "$name: '$key' did not end the run"
        return
    fi
    local got latency
    got=$(cat "$work/$name.rc")
    latency=$((($(cat "$work/$name.end") - sent) / 1000000))
    [ "$got" = "$code" ] || fail "$name: '$key' ended with $got, not $code"
    [ "$latency" -le "$bound_ms" ] || fail "$name: '$key' took $latency ms"
    [ "$got" = "$code" ] && [ "$latency" -le "$bound_ms" ] && echo "ok: $name: '$key' ended it with $code in $latency ms"
}

# One run at a time, each flooding a core of its own while it runs; a
# session that stays keeps the server up between them.
tm new-session -d -s keep -x 80 -y 25 "exec sleep 1000"
# run NAME READY KEY CODE ORVIX-ARGS...
run() {
    local name=$1 ready=$2 key=$3 code=$4
    shift 4
    start "$name" "$@"
    check "$name" "$ready" "$key" "$code"
    tm kill-session -t "$name" 2>/dev/null
}

for key in q:0 'C-\:255'; do
    IFS=: read -r k code <<<"$key"
    suffix=$([ "$k" = q ] && echo q || echo break)
    run "zero-$suffix" flooded "$k" "$code" --in raw:/dev/zero
    run "urandom-$suffix" flooded "$k" "$code" --in raw:/dev/urandom
    flood_pty "pty-$suffix"
    run "pty-$suffix" flooded "$k" "$code" --in "raw:$work/pty-$suffix.pty"
done
run deaf-esc prompted Escape 1 --mpu-irq 5 --in raw:/dev/zero
run deaf-break prompted 'C-\' 255 --mpu-irq 5 --mpu-fault ignore-first-reset --in raw:/dev/zero

finish
