#!/usr/bin/env bash
# orvix beside jack_midi_dump on a JACK server of its own (dummy backend,
# 48 kHz, 256-frame periods), both listening to one paced sender in the same
# run:
#   flood   1,000 short messages a period (about 187,500 a second) for
#           FLOOD seconds, with a sysex of 1, 4 and 16 KB among them: CPU
#           seconds per 100,000 messages sent and per 100,000 shown,
#           messages lost, and the sysex that arrived whole
#   notes   1,000 notes on and off a second for NOTES seconds, orvix
#           headless, then in a terminal (tmux 80x24, a server of its own):
#           CPU
#   idle    the sender connected and silent for IDLE seconds: CPU
#   clock   48 timing clocks a second for IDLE seconds: CPU
#   ttyclock the same in a terminal
# CPU is each process's own (every thread), not the server's or the
# sender's. Each phase runs ROUNDS times. Prints markdown table rows, one a
# line:
#   | what | orvix | jack_midi_dump | ratio |
# where the figures are "best X, median Y" over the rounds and the ratio is
# orvix's against jack_midi_dump's of the same round; and its progress on
# standard error. JACK names a client's socket by the client's name alone,
# whatever the server: run it apart from the JACK tests.
#
#   bench/jack.sh [BINARY]
#   ORVIX_BENCH_QUICK=1 bench/jack.sh     a short run (one round, 3 s flood,
#                                         5 s idle and notes)
#   JACK_FLOOD_SECONDS=N JACK_IDLE_SECONDS=N JACK_NOTES_SECONDS=N
#   JACK_ROUNDS=N JACK_PHASES="flood notes tty idle clock ttyclock" bench/jack.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
binary=$(readlink -f "${1:-$here/../build/orvix}")
if [ -n "${ORVIX_BENCH_QUICK:-}" ]; then
    floodSeconds=3 idleSeconds=5 notesSeconds=5 rounds=1
else
    floodSeconds=10 idleSeconds=30 notesSeconds=20 rounds=3
fi
floodSeconds=${JACK_FLOOD_SECONDS:-$floodSeconds}
idleSeconds=${JACK_IDLE_SECONDS:-$idleSeconds}
notesSeconds=${JACK_NOTES_SECONDS:-$notesSeconds}
rounds=${JACK_ROUNDS:-$rounds}
phases=" ${JACK_PHASES:-flood notes tty idle clock ttyclock} "

[ -x "$binary" ] || { echo "jack.sh: no orvix binary at $binary" >&2; exit 2; }
for tool in jackd jack_wait jack_lsp jack_midi_dump c++ pkg-config tmux; do
    command -v "$tool" >/dev/null || { echo "jack.sh: $tool is missing (Debian: jackd2, g++, pkg-config, libjack-jackd2-dev)" >&2; exit 2; }
done

work=$(mktemp -d /tmp/orvix-jackbench.XXXXXX)
export JACK_DEFAULT_SERVER="orvix-bench-$$"
tmuxServer="orvix-jackbench-$$"
pids=()
jackd=""
# Whether child $1 still runs (an ended child is a zombie until waited for).
running() { [ -e "/proc/$1" ] && ! awk '{ exit $3 != "Z" }' "/proc/$1/stat" 2>/dev/null; }
# Everything started here is asked to end, then killed; the server last, so
# that it leaves JACK's registry of servers as it found it (a server killed
# outright keeps its place there, and there are only a few).
cleanup() {
    local p
    tmux -L "$tmuxServer" kill-server 2>/dev/null || true
    for p in "${pids[@]}" $jackd; do
        kill -TERM "$p" 2>/dev/null || true
        for _ in $(seq 100); do running "$p" || break; sleep 0.1; done
        running "$p" && kill -KILL "$p" 2>/dev/null
        wait "$p" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
say() { echo "jack.sh: $*" >&2; }

say "building the sender"
# shellcheck disable=SC2046 # pkg-config's words are meant to split
c++ -std=c++20 -O2 -o "$work/flood" "$here/JackFlood.cpp" $(pkg-config --cflags --libs jack) -pthread

say "starting a JACK server of its own ($JACK_DEFAULT_SERVER)"
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jackd=$!
jack_wait -w -t 20 >/dev/null 2>&1 || { cat "$work/jackd.log" >&2; exit 1; }

# Nanoseconds on a CPU, summed over the process's threads. (%.0f: some awks
# cap %d at 2^31 - 1.)
cpuNs() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%.0f", s }'; }

# Polls `command` every 0.1 s until it holds, for at most $1 seconds.
waitUntil() {
    local most=$1; shift
    for _ in $(seq $((most * 10))); do "$@" && return 0; sleep 0.1; done
    return 1
}
hasPort() { jack_lsp 2>/dev/null | grep -qx "$1"; }
says() { grep -qx "$1" "$2"; }
# Until process $1 has used less than 10 ms of CPU in 0.2 s: it has started
# (an idle JACK client still wakes every period: about 1% on a loaded machine).
settled() {
    local before after
    for _ in $(seq 100); do
        before=$(cpuNs "$1"); sleep 0.2; after=$(cpuNs "$1")
        [ $((after - before)) -lt 10000000 ] && return 0
    done
    return 1
}

# One phase: the sender in MODE for SECONDS, orvix (headless, or in a
# terminal when WHERE is tty) and jack_midi_dump listening. Leaves
# $work/TAG.* and sets orvixNs, dumpNs (CPU over the phase) and orvixPid.
runPhase() {
    local mode=$1 seconds=$2 tag=$3 where=${4:-headless} sender mdump o0 m0
    "$work/flood" bench-flood "$mode" "$seconds" --to mdump:input --receivers 2 --on-signal >"$work/$tag.sender" 2>&1 &
    sender=$!
    pids+=("$sender")
    waitUntil 20 hasPort bench-flood:out || { cat "$work/$tag.sender" >&2; exit 1; }
    if [ "$where" = tty ]; then
        # In a terminal of its own: a tmux server of this run's name, 80x24.
        printf 'set -g status off\n' >"$work/tmux.conf"
        tmux -L "$tmuxServer" -f "$work/tmux.conf" new-session -d -x 80 -y 24 \
            "exec env JACK_DEFAULT_SERVER=$JACK_DEFAULT_SERVER $binary --in jack:bench-flood 2>$work/$tag.err"
        orvixPid=$(tmux -L "$tmuxServer" display-message -p '#{pane_pid}')
    else
        "$binary" --headless --in jack:bench-flood --display vga --dump text --stats \
            </dev/null >"$work/$tag.screen" 2>"$work/$tag.err" &
        orvixPid=$!
        pids+=("$orvixPid")
    fi
    jack_midi_dump mdump >"$work/$tag.dump" 2>/dev/null &
    mdump=$!
    pids+=("$mdump")
    waitUntil 30 says connected "$work/$tag.sender" || { cat "$work/$tag.sender" "$work/$tag.err" >&2; exit 1; }
    settled "$orvixPid" || { say "orvix does not settle ($where)"; cat "$work/$tag.err" >&2; exit 1; }
    settled "$mdump" || { say "jack_midi_dump does not settle"; exit 1; }
    kill -USR1 "$sender"
    waitUntil 10 says sending "$work/$tag.sender" || { cat "$work/$tag.sender" >&2; exit 1; }
    o0=$(cpuNs "$orvixPid") m0=$(cpuNs "$mdump")
    wait "$sender" || { cat "$work/$tag.sender" >&2; exit 1; }
    if [ "$mode" = flood ]; then
        # Until both have caught up: jack_midi_dump's output stops growing
        # and orvix is back to idle.
        local size=-1 o=-1 newSize newO
        for _ in $(seq 120); do
            sleep 0.25
            newSize=$(stat -c %s "$work/$tag.dump") newO=$(cpuNs "$orvixPid")
            [ "$newSize" = "$size" ] && [ $((newO - o)) -lt 10000000 ] && break
            size=$newSize o=$newO
        done
    fi
    orvixNs=$(($(cpuNs "$orvixPid") - o0)) dumpNs=$(($(cpuNs "$mdump") - m0))
    kill -TERM "$orvixPid" "$mdump"
    if [ "$where" = tty ]; then
        waitUntil 10 eval '! running "$orvixPid"' || kill -KILL "$orvixPid" 2>/dev/null || true
        tmux -L "$tmuxServer" kill-server 2>/dev/null || true
    else
        wait "$orvixPid" || true
    fi
    wait "$mdump" || true
    pids=()
}

senderSays() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }
orvixSays() { awk -v k="$1:" '$1 == k { print $2 }' "$2"; }
thousands() { printf '%d' "$1" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta'; }
# "best X, median Y" of the numbers given (the least is the best), each
# printed with printf format $1 and then $2 (a unit).
bestMedian() {
    local format=$1 unit=$2
    shift 2
    printf '%s\n' "$@" | sort -g | awk -v f="$format" -v u="$unit" '
        { v[NR] = $1 }
        END {
            m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            printf "best " f "%s, median " f "%s", v[1], u, m, u
        }'
}
# A four-column row from two lists of figures of the same rounds, "A1 A2 ..."
# and "B1 B2 ...": what, orvix, the peer, and their ratio round by round.
pairRow() {
    local what=$1 format=$2 unit=$3 a b ratios=() i
    read -ra a <<<"$4"
    read -ra b <<<"$5"
    for i in "${!a[@]}"; do
        ratios+=("$(awk -v x="${a[$i]}" -v y="${b[$i]}" 'BEGIN { if (y > 0) printf "%.4f", x / y; else print "inf" }')")
    done
    echo "| $what | $(bestMedian "$format" "$unit" "${a[@]}") | $(bestMedian "$format" "$unit" "${b[@]}") | $(bestMedian "%.2f" "x" "${ratios[@]}") |"
}
# CPU seconds per 100,000 of $2 messages.
per100k() { awk -v ns="$1" -v m="$2" 'BEGIN { if (m > 0) printf "%.4f", ns / 1e9 * 1e5 / m; else print 0 }'; }
# CPU in per cent of one core over $2 seconds.
percent() { awk -v ns="$1" -v s="$2" 'BEGIN { printf "%.4f", ns / 1e7 / s }'; }
has() { [[ "$phases" == *" $1 "* ]]; }

floodSent=() floodDumpSent=() floodShown=() floodDumpShown=() floodLost=() floodSysex=()
notesO=() notesD=() ttyO=() ttyD=() idleO=() idleD=() clockO=() clockD=() ttyClockO=() ttyClockD=()
for round in $(seq "$rounds"); do
    if has flood; then
        say "round $round: flood, ${floodSeconds} s"
        runPhase flood "$floodSeconds" flood
        messages=$(senderSays messages "$work/flood.sender")
        bytes=$(senderSays bytes "$work/flood.sender")
        received=$(orvixSays received "$work/flood.err")
        dropped=$(orvixSays dropped "$work/flood.err")
        [ -n "$received" ] || { say "orvix said no --stats:"; cat "$work/flood.err" >&2; exit 1; }
        # orvix counts bytes. Those that never reached the card are sent
        # less received; those dropped (by the source, the wire or the
        # program's receive buffer) are counted as such; the two overlap,
        # so at least the larger of them is lost. Every short message is
        # three bytes.
        notReceived=$((bytes - received))
        lostBytes=$((notReceived > dropped ? notReceived : dropped))
        if [ "$lostBytes" -eq 0 ]; then
            orvixLost="0 of $(thousands "$messages")"
            orvixSysex="3 of 3"
        else
            orvixLost="at least $(thousands $(((lostBytes + 2) / 3))) of $(thousands "$messages") ($notReceived bytes not received, $dropped dropped)"
            orvixSysex="the 16 KB one whole, the others not known"
        fi
        # The last sysex (16 KB) must be on the screen whole: 16,383 bytes
        # after F0, F7 last.
        grep -q "F7  (16383 bytes)" "$work/flood.screen" || orvixSysex="at most 2 of 3: the 16 KB one is cut"
        # jack_midi_dump prints each message it got as "FRAME: HEX...": a
        # sysex is whole when it has its size and ends in F7.
        read -r dumpShort dumpSysex < <(awk '
            /^ *[0-9]+: / {
                if ($2 == "f0") {
                    n = 0
                    for (i = 2; i <= NF && $i ~ /^[0-9a-f][0-9a-f]$/; i++) n++
                    if ((n == 1024 || n == 4096 || n == 16384) && $(n + 1) == "f7") whole++
                } else short++
            }
            END { printf "%.0f %.0f\n", short, whole }' "$work/flood.dump")
        short=$(senderSays short "$work/flood.sender")
        dumpLostN=$((messages - dumpShort - dumpSysex))
        dumpLost="$(thousands "$dumpLostN") of $(thousands "$messages") ($(awk -v l="$dumpLostN" -v m="$messages" 'BEGIN { printf "%.1f%%", 100 * l / m }'))"
        rate=$(thousands "$(awk -v m="$short" -v s="$floodSeconds" 'BEGIN { printf "%.0f", m / s }')")
        floodSent+=("$(per100k "$orvixNs" "$messages")")
        floodDumpSent+=("$(per100k "$dumpNs" "$messages")")
        floodShown+=("$(per100k "$orvixNs" $((messages - lostBytes / 3)))")
        floodDumpShown+=("$(per100k "$dumpNs" $((dumpShort + dumpSysex)))")
        floodLost+=("$orvixLost | $dumpLost")
        floodSysex+=("$orvixSysex | $dumpSysex of 3")
    fi
    if has notes; then
        say "round $round: 1,000 notes a second, headless, ${notesSeconds} s"
        runPhase notes "$notesSeconds" notes
        notesO+=("$(percent "$orvixNs" "$notesSeconds")") notesD+=("$(percent "$dumpNs" "$notesSeconds")")
    fi
    if has tty; then
        say "round $round: 1,000 notes a second, in a terminal, ${notesSeconds} s"
        runPhase notes "$notesSeconds" tty tty
        ttyO+=("$(percent "$orvixNs" "$notesSeconds")") ttyD+=("$(percent "$dumpNs" "$notesSeconds")")
    fi
    if has idle; then
        say "round $round: idle, ${idleSeconds} s"
        runPhase none "$idleSeconds" idle
        idleO+=("$(percent "$orvixNs" "$idleSeconds")") idleD+=("$(percent "$dumpNs" "$idleSeconds")")
    fi
    if has clock; then
        say "round $round: 48 clocks a second, ${idleSeconds} s"
        runPhase clock "$idleSeconds" clock
        clockO+=("$(percent "$orvixNs" "$idleSeconds")") clockD+=("$(percent "$dumpNs" "$idleSeconds")")
    fi
    if has ttyclock; then
        say "round $round: 48 clocks a second, in a terminal, ${idleSeconds} s"
        runPhase clock "$idleSeconds" ttyclock tty
        ttyClockO+=("$(percent "$orvixNs" "$idleSeconds")") ttyClockD+=("$(percent "$dumpNs" "$idleSeconds")")
    fi
done

# Rows whose figures differ from round to round list each round's.
eachRound() {
    local what=$1
    shift
    if [ "$(printf '%s\n' "$@" | sort -u | wc -l)" -eq 1 ]; then
        echo "| $what | $1 | - |"
    else
        local joined="" r
        for r in "$@"; do joined+="${joined:+; }${r%% | *}"; done
        local peers=""
        for r in "$@"; do peers+="${peers:+; }${r#* | }"; done
        echo "| $what, round by round | $joined | $peers | - |"
    fi
}
if has flood; then
    pairRow "JACK flood, ${rate} short messages/s for ${floodSeconds} s: CPU per 100,000 messages sent" "%.3f" " s" "${floodSent[*]}" "${floodDumpSent[*]}"
    pairRow "JACK flood: CPU per 100,000 messages shown" "%.3f" " s" "${floodShown[*]}" "${floodDumpShown[*]}"
    eachRound "JACK flood: messages lost" "${floodLost[@]}"
    eachRound "JACK flood: sysex of 1, 4 and 16 KB arrived whole" "${floodSysex[@]}"
fi
has notes && pairRow "JACK, 1,000 msg/s for ${notesSeconds} s, headless: CPU" "%.2f" "%" "${notesO[*]}" "${notesD[*]}"
has tty && pairRow "JACK, 1,000 msg/s for ${notesSeconds} s, in a terminal (tmux 80x24): CPU" "%.2f" "%" "${ttyO[*]}" "${ttyD[*]}"
has idle && pairRow "JACK idle CPU over ${idleSeconds} s" "%.2f" "%" "${idleO[*]}" "${idleD[*]}"
has clock && pairRow "JACK CPU under 48 clocks/s over ${idleSeconds} s" "%.2f" "%" "${clockO[*]}" "${clockD[*]}"
has ttyclock && pairRow "JACK CPU under 48 clocks/s over ${idleSeconds} s, in a terminal (tmux 80x24)" "%.2f" "%" "${ttyClockO[*]}" "${ttyClockD[*]}"
