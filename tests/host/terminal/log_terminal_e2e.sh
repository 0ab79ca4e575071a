#!/usr/bin/env bash
# --log with the terminal front end, in tmux panes of a tmux server of its
# own: "-" (the terminal itself) is refused with exit code 2 and a message;
# a file receives the rows of the demo while it runs, and a key ends the run
# with 0.
#
# Usage: log_terminal_e2e.sh PATH-TO-ORVIX. Exit code 77 (skipped) without tmux.
set -u

source "$(dirname "$0")/harness.sh" log-e2e "$@"
cleanup() {
    tmux -L "$server" kill-server >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

printf 'set -g default-terminal tmux-256color\nset -g status off\n' >"$work/tmux.conf"
# The pane's program: orvix with its standard error and exit code kept.
cat >"$work/run.sh" <<RUN
#!/bin/sh
name=\$1; shift
"$orvix" "\$@" 2>"$work/\$name.err"
echo \$? >"$work/\$name.rc"
exec sleep 1000
RUN
chmod +x "$work/run.sh"

start() {
    local name=$1
    shift
    tm new-session -d -s "$name" -x 80 -y 50 "$work/run.sh $name $*"
}
exited() { [ -s "$work/$1.rc" ]; }
log_has() { grep -qE "$2" "$work/$1.log" 2>/dev/null; }

start stdout --in demo --log -
start file --in demo --log "$work/file.log"

if wait_until 20 exited stdout; then
    [ "$(cat "$work/stdout.rc")" = 2 ] || fail "--log - in a terminal: exit code $(cat "$work/stdout.rc"), not 2"
    grep -q '^orvix: --log - writes to standard output, which is the terminal' "$work/stdout.err" ||
        fail "--log - in a terminal: message '$(cat "$work/stdout.err")'"
    [ $failures -eq 0 ] && echo "ok: --log - refused in a terminal with exit code 2"
else
    fail "--log - in a terminal: did not end"
fi

before=$failures
if wait_until 60 log_has file '^[0-9]+\.[0-9]{3} note C[0-9]+ Note On ' &&
    wait_until 60 log_has file '^[0-9]+\.[0-9]{3} control C[0-9]+ '; then
    exited file && fail "--log FILE: the run ended by itself"
    tm send-keys -t file q
    if wait_until 20 exited file; then
        [ "$(cat "$work/file.rc")" = 0 ] || fail "--log FILE: exit code $(cat "$work/file.rc"), not 0"
        bad=$(grep -cvE '^[0-9]+\.[0-9]{3} (note|control|system|sysex)( .*)?$' "$work/file.log")
        [ "$bad" = 0 ] || fail "--log FILE: $bad lines that are not log lines"
    else
        fail "--log FILE: no exit after a key"
    fi
    [ $failures -eq $before ] && echo "ok: --log FILE in a terminal gets the rows while the demo runs"
else
    fail "--log FILE: no note and control rows in the file: $(head -5 "$work/file.log" 2>&1)"
fi

finish
