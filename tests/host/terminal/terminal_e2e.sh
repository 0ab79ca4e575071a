#!/usr/bin/env bash
# The terminal front end in a real terminal: orvix runs in tmux panes of its
# own tmux server, and the panes are read back with their colours.
#
#   the monitor on the demo stream at 80x50 and 80x25: header, colours of
#     the message lines, channel markers and clock; a key ends it with 0 and
#     the last screen stays, scrolled by one row, with the prompt below it
#   the no-interface prompt (--card none): Esc ends with 1; Enter goes on,
#     then a key ends with 0
#   resizing below 80 columns shows the part that fits and a notice;
#     back at 80x50 the screen is whole again
#   a source's notice that quotes a path holding a control sequence shows
#     it escaped, on the bottom line or in the title, and obeys none of it
#   Ctrl-Break (Ctrl-\) ends with 255; every signal whose default action
#     ends the process (SIGTERM, SIGHUP, SIGUSR1, SIGALRM, a real-time
#     signal, SIGTRAP, ...) ends it by that signal; SIGPIPE is ignored; the
#     terminal's modes are restored every time
#   sources in a terminal: a FIFO stays open for every new writer; the
#     terminal itself is refused as raw input (exit 2); a read failure and
#     a serial line that hangs up and comes back are said on the bottom row
#     below the screen, or in the title where no row is spare
#
# Usage: terminal_e2e.sh PATH-TO-ORVIX. Exit code 77 (skipped) without tmux.
set -u

source "$(dirname "$0")/harness.sh" e2e "$@"
socat_pid=
cleanup() {
    tmux -L "$server" kill-server >/dev/null 2>&1
    [ -n "$socat_pid" ] && kill "$socat_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/tmux.conf" <<'EOF'
set -g default-terminal tmux-256color
set -g status off
set -g history-limit 1000
EOF

# The pane's program: orvix, then its exit code and terminal modes kept,
# then a prompt, as a shell would show one.
cat >"$work/run.sh" <<EOF
#!/bin/sh
name=\$1; shift
"$orvix" "\$@"
echo \$? >"$work/\$name.rc"
stty -a >"$work/\$name.stty" 2>&1
printf 'PROMPT\$ '
exec sleep 1000
EOF
chmod +x "$work/run.sh"

# A group of checks: "ok" at its end only when none of them failed.
group_start() { group_failures=$failures; }
group_end() { [ $failures -eq $group_failures ] && echo "ok: $*"; }

# start NAME COLS ROWS ORVIX-ARGS...
start() {
    local name=$1 cols=$2 rows=$3
    shift 3
    tm new-session -d -s "$name" -x "$cols" -y "$rows" "$work/run.sh $name $*"
}

text_of() { cut -f1 "$1"; }

pane_has() { tm capture-pane -p -t "$1" | grep -qF -- "$2"; }
exited() { [ -s "$work/$1.rc" ]; }
exit_code() { cat "$work/$1.rc"; }
modes_restored() {
    local f="$work/$1.stty"
    grep -qE '(^| )icanon( |$)' "$f" && grep -qE '(^| )echo( |$)' "$f" && grep -qE '(^| )isig( |$)' "$f" &&
        grep -qE '(^| )icrnl( |$)' "$f"
}
orvix_pid() { pgrep -P "$(tm display -p -t "$1" '#{pane_pid}')" | head -1; }

# Colours of the PC as this terminal shows them (256 colours).
BLACK_ON_BROWN=16/130
YELLOW_ON_BLACK=227/16
GREY_ON_BLUE=248/19
WHITE_ON_BLUE=231/19
GREY_ON_BLACK=248/16
BLACK_ON_GREEN=16/34

# --- the monitor on the demo stream -----------------------------------------

declare -A seen
# The header stands on rows 2 and 3 only until the first notes scroll it out
# of the pane, so it is looked for at once after the start, and often.
header_check() {
    local name=$1 rows=$2 raw="$work/$1.raw" g="$work/$1.grid"
    tm capture-pane -p -e -N -t "$name" >"$raw"
    grep -qF "Midi Orvix ... (press any key to quit)" "$raw" || return 1
    grid_of <"$raw" >"$g"
    row_matches "$g" 2 1 8 "^$rows lines" "$GREY_ON_BLACK" text &&
        row_matches "$g" 3 1 38 "^Midi Orvix \\.\\.\\. \\(press any key to quit\\)" "$YELLOW_ON_BLACK" all &&
        seen[$name.header]=1
}
monitor_checks() {
    local name=$1 g="$work/$1.grid"
    grid "$name" >"$g"
    row_matches "$g" 0 1 39 "^C[0-9]+ Note On " "$BLACK_ON_BROWN" all && seen[$name.noteon]=1
    row_matches "$g" 0 1 39 "^C[0-9]+ Note (On|>0) " "$YELLOW_ON_BLACK" all && seen[$name.running]=1
    row_matches "$g" 0 40 80 "^C[0-9]+ \\([0-9]+\\) " "$GREY_ON_BLUE" all && seen[$name.control]=1
    row_matches "$g" 1 6 8 "^ 1 $" "$WHITE_ON_BLUE" all && seen[$name.marker]=1
    row_matches "$g" 1 50 61 "^Midiclock [0-9]" "$GREY_ON_BLACK" text && seen[$name.clock]=1
    [ -n "${seen[$name.header]:-}" ] && [ -n "${seen[$name.noteon]:-}" ] && [ -n "${seen[$name.running]:-}" ] &&
        [ -n "${seen[$name.control]:-}" ] && [ -n "${seen[$name.marker]:-}" ] && [ -n "${seen[$name.clock]:-}" ]
}
both_monitor_checks() {
    local a=0 b=0
    monitor_checks big || a=1
    monitor_checks small || b=1
    [ $a -eq 0 ] && [ $b -eq 0 ]
}

# wait_header NAME ROWS: polls for the header every 50 ms for 10 s.
wait_header() {
    local i
    for i in $(seq 200); do
        header_check "$1" "$2" && return 0
        sleep 0.05
    done
    return 1
}

start big 80 50 --in demo
wait_header big 50 || fail "big: no header in yellow below the row count"
start small 80 25 --in demo
wait_header small 25 || fail "small: no header in yellow below the row count"
if wait_until 90 both_monitor_checks; then
    echo "ok: demo at 80x50 and 80x25: header, note-on, running status, control change, markers, clock"
else
    fail "demo screens: seen ${!seen[*]}"
fi

for name in big small; do
    group_start
    rows=$([ $name = big ] && echo 50 || echo 25)
    before="$work/$name.before"
    grid "$name" >"$before"
    tm send-keys -t "$name" x
    if ! wait_until 10 exited "$name"; then
        fail "$name: no exit after a key"
        continue
    fi
    [ "$(exit_code "$name")" = 0 ] || fail "$name: exit code $(exit_code "$name"), not 0"
    wait_until 5 pane_has "$name" 'PROMPT$' || true
    after="$work/$name.after"
    grid "$name" >"$after"
    # The status row ("Act" on green) has scrolled off; the panes and their
    # colours are still there; the prompt is on the bottom row.
    row_matches "$before" 1 1 3 "^Act$" "$BLACK_ON_GREEN" all || fail "$name: no Act before the key"
    ! row_matches "$after" 0 1 3 "^Act$" "$BLACK_ON_GREEN" all || fail "$name: status row still on screen"
    row_matches "$after" 0 1 39 "^C[0-9]+ Note On " "$BLACK_ON_BROWN" all || fail "$name: note lines gone"
    row_matches "$after" 0 40 80 "^C[0-9]+ " - any || fail "$name: control pane gone"
    bottom=$(text_of "$after" | sed -n "${rows}p" | sed 's/ *$//')
    [ "$bottom" = 'PROMPT$' ] || fail "$name: bottom row is '$bottom', not the prompt"
    [ "$(tm display -p -t "$name" '#{alternate_on}')" = 0 ] || fail "$name: still on the alternate screen"
    modes_restored "$name" || fail "$name: terminal modes not restored: $(cat "$work/$name.stty")"
    group_end "$name: a key ends with 0, last screen kept with the prompt below"
done

# --- the no-interface prompt ---------------------------------------------------

start esc 80 25 --card none --in demo
start enter 80 25 --card none --in demo
if wait_until 10 pane_has esc "CTRL-C to abort, Enter to continue" &&
    wait_until 10 pane_has enter "CTRL-C to abort, Enter to continue"; then
    group_start
    tm send-keys -t esc Escape
    tm send-keys -t enter Enter
    if wait_until 10 exited esc; then
        [ "$(exit_code esc)" = 1 ] || fail "prompt: Esc gave exit code $(exit_code esc), not 1"
        wait_until 5 pane_has esc 'PROMPT$' || true
        tm capture-pane -p -t esc >"$work/esc.text"
        grep -A1 -F "CTRL-C to abort, Enter to continue" "$work/esc.text" | tail -1 | grep -q '^PROMPT\$' ||
            fail "prompt: the shell prompt is not below the prompt lines"
        grep -qF "Midi Interface not present or not working!" "$work/esc.text" || fail "prompt: text gone"
        modes_restored esc || fail "prompt: terminal modes not restored"
        group_end "prompt: Esc ends with 1"
    else
        fail "prompt: Esc did not end the program"
    fi
    group_start
    if wait_until 10 pane_has enter "Midi Orvix ... (press any key to quit)"; then
        exited enter && fail "prompt: Enter ended the program"
        tm send-keys -t enter q
        if wait_until 10 exited enter; then
            [ "$(exit_code enter)" = 0 ] || fail "prompt: Enter then a key gave $(exit_code enter), not 0"
            group_end "prompt: Enter goes on, a key ends with 0"
        else
            fail "prompt: a key after Enter did not end the program"
        fi
    else
        fail "prompt: no header after Enter"
    fi
else
    fail "prompt: not shown with --card none"
fi

# --- resizing ------------------------------------------------------------------

start resize 80 50 --card none --in demo
group_start
if wait_until 10 pane_has resize "CTRL-C to abort, Enter to continue"; then
    tm send-keys -t resize Enter
    wait_until 10 pane_has resize "Midi Orvix ... (press any key to quit)"
    sleep 0.5
    grid resize >"$work/resize.whole"
    tm resize-window -t resize -x 60 -y 30
    sleep 1
    grid resize >"$work/resize.small"
    # The notice is wrapped onto the bottom two rows.
    text_of "$work/resize.small" | sed -n 29,30p | tr -d '\n' | grep -q "needs a terminal of 80x50 .* is 60x30" ||
        fail "resize: no notice of the size needed: '$(text_of "$work/resize.small" | sed -n 29,30p)'"
    if [ "$(text_of "$work/resize.small" | sed -n 1,28p)" != "$(text_of "$work/resize.whole" | sed -n 1,28p | cut -c1-60)" ]; then
        fail "resize: the part that fits is not the screen's"
    fi
    tm resize-window -t resize -x 80 -y 50
    sleep 1
    grid resize >"$work/resize.again"
    if ! cmp -s "$work/resize.whole" "$work/resize.again"; then
        fail "resize: screen not whole again"
        diff "$work/resize.whole" "$work/resize.again" | cut -c1-200 | head -10
    fi
    tm send-keys -t resize q
    wait_until 10 exited resize || fail "resize: no exit after a key"
    group_end "resize: part and notice at 60x30, whole again at 80x50"
else
    fail "resize: prompt not shown"
fi

# --- a user's value on the bottom line and in the title ---------------------------

# A source whose path holds a control sequence (a new title, a red screen)
# and whose reads fail: its notice quotes the path with the control
# characters as escapes, on the bottom line when the terminal has a row to
# spare, in the title when it has not; the terminal obeys none of them.
evil_path="$work/m$(printf '\033]2;PWNED\007\033[41mRED')"
ln -s /proc/self/mem "$evil_path"
printf '%s' "$evil_path" >"$work/evil.path"
printf '#!/bin/sh\nexec "%s" "$1" --display cga --in "raw:$(cat "%s")"\n' "$work/run.sh" "$work/evil.path" \
    >"$work/evil.sh"
chmod +x "$work/evil.sh"
shown='m\e]2;PWNED\x07\e[41mRED: reading failed'
no_red() { ! cut -f2 "$1" | grep -qE '/(1|9)(\+| |$)'; }
tm new-session -d -s evilline -x 80 -y 26 "$work/evil.sh evilline"
tm new-session -d -s eviltitle -x 80 -y 25 "$work/evil.sh eviltitle"
group_start
if wait_until 10 pane_has evilline "$shown"; then
    grid evilline >"$work/evilline.grid"
    text_of "$work/evilline.grid" | sed -n 26p | grep -qF "orvix: raw:$work/$shown" ||
        fail "user's value: not on the bottom line: '$(text_of "$work/evilline.grid" | sed -n 26p)'"
    no_red "$work/evilline.grid" || fail "user's value: the screen turned red"
    title=$(tm display -p -t evilline '#{pane_title}')
    case "$title" in *PWNED*) fail "user's value: the title was set to '$title'" ;; esac
else
    fail "user's value: the read failure is not on the bottom line"
fi
title_shows() { tm display -p -t eviltitle '#{pane_title}' | grep -qF "$shown"; }
if wait_until 10 title_shows; then
    grid eviltitle >"$work/eviltitle.grid"
    no_red "$work/eviltitle.grid" || fail "user's value: the screen turned red (title)"
else
    fail "user's value: the title is '$(tm display -p -t eviltitle '#{pane_title}')', not the notice"
fi
for name in evilline eviltitle; do
    tm send-keys -t "$name" q
    wait_until 10 exited "$name" || fail "$name: no exit after a key"
done
group_end "user's value: escapes shown on the bottom line and in the title, none obeyed"

# --- Ctrl-Break and signals ------------------------------------------------------

# Every signal whose default action ends the process ends it by that signal
# (the shell sees 128 + its number), with the terminal put back first; the
# crash signals (SIGTRAP here) too, at once. SIGPIPE is ignored: the run goes
# on and a key ends it.
ending="term:TERM:143 hup:HUP:129 quit:QUIT:131 usr1:USR1:138 usr2:USR2:140 alrm:ALRM:142 xcpu:XCPU:152
xfsz:XFSZ:153 vtalrm:VTALRM:154 prof:PROF:155 rtmin:RTMIN:162 trap:TRAP:133"
start break 80 25 --in demo
start pipe 80 25 --in demo
for case in $ending; do
    start "${case%%:*}" 80 25 --in demo
done
all_started() {
    local case
    pane_has break "Note" && pane_has pipe "Note" || return 1
    for case in $ending; do
        pane_has "${case%%:*}" "Note" || return 1
    done
}
# ended NAME CODE: the pane's orvix ended with CODE, the terminal restored.
ended() {
    group_start
    if wait_until 10 exited "$1"; then
        [ "$(exit_code "$1")" = "$2" ] || fail "$1: exit code $(exit_code "$1"), not $2"
        modes_restored "$1" || fail "$1: terminal modes not restored"
        [ "$(tm display -p -t "$1" '#{alternate_on}')" = 0 ] || fail "$1: still on the alternate screen"
        group_end "$1: ended with $2, terminal restored"
    else
        fail "$1: did not end"
    fi
}
if wait_until 20 all_started; then
    tm send-keys -t break 'C-\'
    kill -PIPE "$(orvix_pid pipe)"
    for case in $ending; do
        IFS=: read -r name signal code <<<"$case"
        kill -"$signal" "$(orvix_pid "$name")"
    done
    ended break 255
    pane_has break "^C" || fail "break: no ^C on the last screen"
    for case in $ending; do
        IFS=: read -r name signal code <<<"$case"
        ended "$name" "$code"
    done
    exited pipe && fail "pipe: SIGPIPE ended the run"
    tm send-keys -t pipe q
    ended pipe 0
else
    fail "signals: the demo did not start"
fi

# --- sources in a terminal ---------------------------------------------------------

bottom_has() { tm capture-pane -p -t "$1" | sed -n "$2p" | grep -qF -- "$3"; }
title_has() { tm display -p -t "$1" '#{pane_title}' | grep -qF -- "$2"; }

mkfifo "$work/fifo"
start fifo 80 25 --display cga --in "raw:$work/fifo"
group_start
if wait_until 10 pane_has fifo "25 lines"; then
    # Each writer ends in turn; the next one is not left waiting in open().
    timeout 5 bash -c "printf '\x90\x3c\x64' >'$work/fifo'" || fail "fifo: the first writer could not write"
    wait_until 10 pane_has fifo 'C1 Note On $3C V $64' || fail "fifo: the first writer's note is not shown"
    timeout 5 bash -c "printf '\xc0\x05' >'$work/fifo'" || fail "fifo: a second writer was left waiting"
    wait_until 10 pane_has fifo 'C1 Program 5' || fail "fifo: the second writer's program change is not shown"
    exited fifo && fail "fifo: the run ended with its first writer"
    tm send-keys -t fifo q
    wait_until 10 exited fifo || fail "fifo: no exit after a key"
    [ "$(exit_code fifo)" = 0 ] || fail "fifo: exit code $(exit_code fifo), not 0"
    group_end "fifo: open for every new writer until a key ends the run"
else
    fail "fifo: the monitor did not start"
fi

start stdin 80 25 --in raw:-
start devtty 80 25 --in raw:/dev/tty
for name in stdin devtty; do
    group_start
    if wait_until 10 exited $name; then
        [ "$(exit_code $name)" = 2 ] || fail "$name: exit code $(exit_code $name), not 2"
        pane_has $name "not a MIDI" || fail "$name: no message: $(tm capture-pane -p -t $name | head -3)"
        modes_restored $name || fail "$name: terminal modes not restored"
        group_end "$name: the terminal is refused as MIDI input with exit code 2"
    else
        fail "$name: the run did not end at once"
        tm send-keys -t $name q
    fi
done

start failed 80 26 --display cga --in raw:/proc/self/mem
start failedtitle 80 25 --display cga --in raw:/proc/self/mem
group_start
wait_until 10 bottom_has failed 26 "orvix: raw:/proc/self/mem: reading failed (Input/output error)" ||
    fail "read failure: not said on the bottom row: '$(tm capture-pane -p -t failed | sed -n 26p)'"
wait_until 10 title_has failedtitle "reading failed" ||
    fail "read failure: not said in the title: '$(tm display -p -t failedtitle '#{pane_title}')'"
exited failed && fail "read failure: the run ended"
tm send-keys -t failed q
tm send-keys -t failedtitle q
wait_until 10 exited failed && wait_until 10 exited failedtitle || fail "read failure: no exit after a key"
group_end "read failure: said on the bottom row and in the title; the run goes on"

if command -v socat >/dev/null 2>&1; then
    socat_start() {
        socat "pty,raw,echo=0,link=$work/line" "pty,raw,echo=0,link=$work/far" &
        socat_pid=$!
        wait_until 10 test -e "$work/far"
    }
    socat_start
    start serial 80 26 --display cga --in "serial:$work/line"
    group_start
    if wait_until 10 pane_has serial "25 lines"; then
        sleep 0.3
        printf '\x90\x3c\x64' >"$work/far"
        wait_until 10 pane_has serial 'C1 Note On $3C V $64' || fail "serial: the note is not shown"
        kill $socat_pid
        wait $socat_pid 2>/dev/null
        wait_until 10 bottom_has serial 26 "went away" ||
            fail "serial: hang-up not said: '$(tm capture-pane -p -t serial | sed -n 26p)'"
        socat_start
        wait_until 10 bottom_has serial 26 "is back" ||
            fail "serial: return not said: '$(tm capture-pane -p -t serial | sed -n 26p)'"
        sleep 0.3
        printf '\xc0\x05' >"$work/far"
        wait_until 10 pane_has serial 'C1 Program 5' || fail "serial: nothing shown after the line came back"
        pane_has serial 'C1 Note On $3C V $64' || fail "serial: the screen was not kept"
        tm send-keys -t serial q
        wait_until 10 exited serial || fail "serial: no exit after a key"
        group_end "serial: a hang-up and the line's return said on the bottom row; the run goes on"
    else
        fail "serial: the monitor did not start"
    fi
    kill $socat_pid 2>/dev/null
    wait $socat_pid 2>/dev/null
else
    echo "SKIP: socat is not installed: no serial line in a terminal"
fi

finish
