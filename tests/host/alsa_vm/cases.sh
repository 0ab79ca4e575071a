#!/bin/bash
# The ALSA cases, run as root inside the test VM (see run_vm.sh), each
# against ALSA's own clients: amidi into a virtual raw MIDI port,
# aplaymidi into orvix's port, aconnect and aseqdump to look. Prints
# PASS/FAIL lines; the last line is "ALL CASES RAN".
set -u
. /tmp/vmshare/env.sh
export PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/tmp LC_ALL=C
d=/tmp/vmshare/out
mkdir -p "$d"
python3 "$CASES_DIR/make_data.py" "$d"

pass() { echo "PASS $1"; }
fail() { echo "FAIL $1: $2"; }
# check NAME DESCRIPTION COMMAND...: PASS when the command succeeds.
check() {
    local name=$1 what=$2
    shift 2
    if "$@"; then pass "$name"; else fail "$name" "$what"; fi
}
# Polls a command for up to $2 seconds.
within() {
    local end=$(( $(date +%s) + $1 ))
    shift
    until "$@"; do
        [ "$(date +%s)" -lt "$end" ] || return 1
        sleep 0.1
    done
}

# orvix headless in the background: start NAME ARGS...; its files are
# $d/NAME.{out,err,log} (NICE=N before it: niced); stop NAME ends it
# (SIGTERM) and waits.
declare -A pids
start() {
    local name=$1
    shift
    ${NICE:+nice -n "$NICE"} "$ORVIX" --headless --display vga --dump text --stats --timeout 300 --log "$d/$name.log" "$@" \
        </dev/null >"$d/$name.out" 2>"$d/$name.err" &
    pids[$name]=$!
}
stop() {
    kill -TERM "${pids[$1]}" 2>/dev/null
    wait "${pids[$1]}"
}
# orvix's port is there with a subscription to it from the port at $1
# ("client:port"), or from anyone when $1 is empty.
orvix_hears() {
    aconnect -l | awk -v from="$1" '
        /^client [0-9]+:/ { me = ($3 == "\x27orvix\x27") }
        me && /Connected From:/ { if (from == "" || index($0, " " from) > 0) found = 1 }
        END { exit !found }'
}
orvix_port() { aconnect -o | grep -q "'orvix'"; }
logged() { grep -qF -- "$2" "$d/$1.log"; }
stat_of() { sed -n "s/^$2: //p" "$d/$1.err"; }
# The rows a run's panes finished, in order, up to the one with $2: what
# the run showed, without the times.
rows() { awk -v last="$2" '{ sub(/^[^ ]* /, ""); print } index($0, last) { exit }' "$d/$1.log"; }
same_rows() { [ -n "$(rows "$1" "$3")" ] && [ "$(rows "$1" "$3")" = "$(rows "$2" "$3")" ]; }
# The channel pane (the screen's left half) of a run's dump.
channel_pane() { cut -c1-39 "$d/$1.out" | sed 's/ *$//'; }

# --- No sequencer: the sound modules are not loaded yet. -------------------
"$ORVIX" --list >"$d/noseq-list.out" 2>"$d/noseq-list.err"
rc=$?
check noseq-list "--list without a sequencer: rc $rc, $(cat "$d/noseq-list.out" "$d/noseq-list.err")" \
    test "$rc" = 0 -a "$(cat "$d/noseq-list.out")" = "$(printf 'ALSA: no sequencer on this machine\nraw MIDI: no sound card on this machine\nJACK: no server running')" \
    -a ! -s "$d/noseq-list.err"
"$ORVIX" --headless --in alsa </dev/null >"$d/noseq-in.out" 2>"$d/noseq-in.err"
rc=$?
check noseq-in "--in alsa without a sequencer: rc $rc, $(cat "$d/noseq-in.err")" \
    test "$rc" = 2 -a "$(cat "$d/noseq-in.err")" = "orvix: --in alsa: no sequencer on this machine"

modprobe snd-seq-dummy ports=2 && modprobe snd-virmidi && modprobe snd-seq-midi || fail modules "cannot load the sound modules"

# --- --list: the kernel's ports, numbered the same each time. --------------
"$ORVIX" --list >"$d/list1.out" 2>"$d/list1.err"
rc=$?
"$ORVIX" --list >"$d/list2.out" 2>"$d/list2.err"
cat "$d/list1.out"
check list "rc $rc; stderr: $(cat "$d/list1.err")" test "$rc" = 0 -a ! -s "$d/list1.err"
check list-stable "two --list differ" cmp -s "$d/list1.out" "$d/list2.out"
check list-through "no Midi Through port" grep -q "^alsa:[0-9]*  Midi Through:Midi Through Port-0  (14:0)$" "$d/list1.out"
check list-virmidi "no VirMIDI port" grep -q "^alsa:[0-9]*  Virtual Raw MIDI 0-0:VirMIDI 0-0  ([0-9]*:0)$" "$d/list1.out"
# libjack's metadata store cannot open its files in a read-only /dev/shm:
# its own line must not show.
mount -o remount,ro /dev/shm
LSAN_OPTIONS=${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$CASES_DIR/lsan.supp:print_suppressions=0 \
    "$ORVIX" --list >"$d/list-ro.out" 2>"$d/list-ro.err"
mount -o remount,rw /dev/shm
check list-quiet "stderr with a read-only /dev/shm: $(cat "$d/list-ro.err")" test ! -s "$d/list-ro.err"
virmidi0=$(sed -n 's/^alsa:\([0-9]*\)  Virtual Raw MIDI 0-0:.*/\1/p' "$d/list1.out")
addr0=$(sed -n 's/^alsa:[0-9]*  Virtual Raw MIDI 0-0:VirMIDI 0-0  (\(.*\))$/\1/p' "$d/list1.out")
addr1=$(sed -n 's/^alsa:[0-9]*  Virtual Raw MIDI 0-1:VirMIDI 0-1  (\(.*\))$/\1/p' "$d/list1.out")

# --- Names that match no port, or more than one. ---------------------------
"$ORVIX" --headless --in alsa:VirMIDI </dev/null >/dev/null 2>"$d/ambiguous.err"
rc=$?
check ambiguous "rc $rc: $(cat "$d/ambiguous.err")" \
    test "$rc" = 2 -a "$(head -1 "$d/ambiguous.err")" = "orvix: --in alsa:VirMIDI: 'VirMIDI' matches 4 ALSA ports; name one of them:" \
    -a "$(grep -c '^  alsa:[0-9]*  Virtual Raw MIDI 0-[0-3]:VirMIDI' "$d/ambiguous.err")" = 4
"$ORVIX" --headless --in alsa:keystation </dev/null >/dev/null 2>"$d/unknown.err"
rc=$?
check unknown "rc $rc: $(cat "$d/unknown.err")" \
    test "$rc" = 2 -a "$(head -1 "$d/unknown.err")" = "orvix: --in alsa:keystation: no ALSA port matches 'keystation'; the ALSA ports are:" \
    -a "$(grep -c '^  alsa:' "$d/unknown.err")" = "$(grep -c '^alsa:' "$d/list1.out")"
"$ORVIX" --headless --in alsa:99 </dev/null >/dev/null 2>"$d/nonumber.err"
rc=$?
check unknown-number "rc $rc: $(cat "$d/nonumber.err")" \
    test "$rc" = 2 -a "$(head -1 "$d/nonumber.err")" = "orvix: --in alsa:99: there is no ALSA port '99'; the ALSA ports are:"

# --- alsa:NUMBER, and running status the sequencer hides. ------------------
# amidi writes a note on and two more in running status; the sequencer
# delivers three whole messages, as aseqdump shows, and orvix shows each.
aseqdump -p "$addr0" >"$d/aseqdump.out" 2>&1 &
dumper=$!
start number --in "alsa:$virmidi0"
within 60 orvix_hears "$addr0" || fail number "orvix never subscribed to $addr0"
amidi -p hw:0,0 -S "90 3C 7F 3E 7F 40 7F 80 3C 00 3E 00 40 00"
within 60 logged number 'Note Off $40' || fail number "the notes never showed"
stop number
kill "$dumper"; wait "$dumper" 2>/dev/null
check number-notes "log: $(cat "$d/number.log")" \
    test "$(grep -c 'Note On' "$d/number.log")" = 3 -a "$(grep -c 'Note Off' "$d/number.log")" = 3
check running-status-whole "aseqdump: $(cat "$d/aseqdump.out")" test "$(grep -c 'Note on' "$d/aseqdump.out")" = 3
"$ORVIX" --headless --display vga --in "hex:90 3C 7F 90 3E 7F 90 40 7F 80 3C 00 80 3E 00 80 40 00" \
    --log "$d/whole.log" </dev/null >/dev/null 2>&1
check running-status-screen "rows differ: $(diff <(rows number 'Note Off $40') <(rows whole 'Note Off $40'))" \
    same_rows number whole 'Note Off $40'

# --- alsa:NAME and sysex of 1 KB to 1 MB from amidi, all arriving whole. ----
for size in 1k 16k 64k 1m; do
    bytes=$(stat -c %s "$d/sysex_$size.syx")
    start "sysex-$size" --in "alsa:VirMIDI 0-0" --capture "/tmp/sysex-$size.raw"
    within 60 orvix_hears "$addr0" || fail "sysex-$size" "orvix never subscribed"
    began=$(date +%s%N)
    nice -n 19 amidi -p hw:0,0 -s "$d/sysex_$size.syx"
    amidi -p hw:0,0 -S "90 3C 7F"
    within 240 logged "sysex-$size" 'Note On $3C' || fail "sysex-$size" "the marker after the sysex never showed"
    took=$(( ($(date +%s%N) - began) / 1000000 ))
    stop "sysex-$size"
    echo "sysex $size: $bytes bytes in ${took} ms; $(tr '\n' ' ' <"$d/sysex-$size.err")"
    check "sysex-$size" "stats: $(cat "$d/sysex-$size.err")" \
        test "$(stat_of "sysex-$size" dropped)" = 0 -a "$(stat_of "sysex-$size" received)" = $((bytes + 3)) \
        -a "$(grep -c "F7  ($((bytes - 1)) byte" "$d/sysex-$size.log")" = 1
    # What orvix handed the program, byte for byte (a fault here is before
    # the wire: the sequencer's or the source's).
    # Kept in the guest's memory: written into the shared folder, it would
    # slow the guest enough for the sender to outrun orvix's reader.
    check "sysex-$size-bytes" "$(cmp -n "$bytes" "/tmp/sysex-$size.raw" "$d/sysex_$size.syx" 2>&1)" \
        cmp -s -n "$bytes" "/tmp/sysex-$size.raw" "$d/sysex_$size.syx"
    rm -f "/tmp/sysex-$size.raw"
done

# --- Stopped with bytes still held: they count as dropped, none twice. -----
start held --in "alsa:VirMIDI 0-0"
within 60 orvix_hears "$addr0" || fail held "orvix never subscribed"
nice -n 19 amidi -p hw:0,0 -s "$d/sysex_1m.syx"
stop held
received=$(stat_of held received)
dropped=$(stat_of held dropped)
echo "stopped at once: received $received, dropped $dropped"
# Whether any bytes are still held when the stop comes depends on how fast
# the guest ran amidi against orvix: what must hold is that every byte is
# either received or counted as dropped, none of them twice.
check held "stats: $(cat "$d/held.err")" test "$((received + dropped))" = 1048576

# --- More than the ring holds, faster than the program takes it: the --
# reader stops reading, the sequencer's queue overruns, and that is said.
python3 -c 'import sys; sys.stdout.buffer.write(bytes([0xF0]) + bytes(i % 128 for i in range(6 << 20)) + bytes([0xF7]))' \
    >"$d/sysex_6m.syx"
# orvix niced here, so that the sender outruns it.
NICE=19 start overrun --in "alsa:VirMIDI 0-0"
within 60 orvix_hears "$addr0" || fail overrun "orvix never subscribed"
amidi -p hw:0,0 -s "$d/sysex_6m.syx"
# The marker is lost while the sequencer's queue is full: sent until seen.
within 240 eval 'amidi -p hw:0,0 -S "90 3C 7F"; sleep 1; logged overrun "Note On \$3C"' ||
    fail overrun "the marker never showed"
stop overrun
echo "overrun: $(tr '\n' ' ' <"$d/overrun.err")"
check overrun "stderr: $(cat "$d/overrun.err")" \
    grep -qx "orvix: ALSA: the sequencer's queue overran; messages were lost (how many, it does not say)" "$d/overrun.err"
check overrun-counted "stats: $(cat "$d/overrun.err")" test "$(stat_of overrun dropped)" -gt 0
rm -f "$d/sysex_6m.syx"

# --- aplaymidi into orvix's own port: the screen of the smf: replay. --------
start play --in alsa
within 60 orvix_port || fail play "orvix's port never came"
aplaymidi -p orvix:0 "$d/song.mid" || fail play "aplaymidi failed"
within 60 logged play 'Sustain Off' || fail play "the song's end never showed"
sleep 0.5
stop play
"$ORVIX" --headless --display vga --in "smf:$d/song.mid" --rate max --dump text --dump-at idle \
    --log "$d/play-smf.log" </dev/null >"$d/play-smf.out" 2>/dev/null
check play-rows "rows differ: $(diff <(rows play 'Sustain Off') <(rows play-smf 'Sustain Off'))" \
    same_rows play play-smf 'Sustain Off'
check play-screen "the channel panes differ: $(diff <(channel_pane play) <(channel_pane play-smf))" \
    test "$(channel_pane play)" = "$(channel_pane play-smf)"
check play-dropped "stats: $(cat "$d/play.err")" test "$(stat_of play dropped)" = 0

# --- A port that goes away and comes back is listened to again. -------------
start comeback --in "alsa:VirMIDI 0-1"
within 60 orvix_hears "$addr1" || fail comeback "orvix never subscribed to $addr1"
amidi -p hw:0,1 -S "90 30 7F"
within 60 logged comeback 'Note On $30' || fail comeback "the first note never showed"
# The card goes (its driver unbound from the device: a module with a port
# that someone listens to cannot be removed) and comes back.
virmidi_dev=/sys/bus/platform/drivers/snd_virmidi/snd_virmidi.0
if [ -e "$virmidi_dev" ] && echo snd_virmidi.0 >/sys/bus/platform/drivers/snd_virmidi/unbind; then
    within 30 eval '! aconnect -o | grep -q "Virtual Raw MIDI 0-1"' || fail comeback "the port never went"
    sleep 0.5
    echo snd_virmidi.0 >/sys/bus/platform/drivers/snd_virmidi/bind
    within 30 eval 'aconnect -o | grep -q "Virtual Raw MIDI 0-1"' || fail comeback "the port never came back"
    addr1=$(aconnect -o | awk '/^client [0-9]+: .Virtual Raw MIDI 0-1/ { sub(":", "", $2); print $2 ":0" }')
    within 60 orvix_hears "$addr1" || fail comeback "orvix never subscribed again to $addr1"
    within 30 test -e /dev/snd/midiC0D1
    amidi -p hw:0,1 -S "90 31 7F"
    within 60 logged comeback 'Note On $31' || fail comeback "the note after the return never showed"
    stop comeback
    check comeback-gone "stderr: $(cat "$d/comeback.err")" \
        grep -qx "orvix: ALSA port 'Virtual Raw MIDI 0-1:VirMIDI 0-1' went away; waiting for it to come back" "$d/comeback.err"
    check comeback-back "stderr: $(cat "$d/comeback.err")" \
        grep -qx "orvix: ALSA port 'Virtual Raw MIDI 0-1:VirMIDI 0-1' is back" "$d/comeback.err"
    check comeback-notes "log: $(cat "$d/comeback.log")" logged comeback 'Note On $31'
else
    stop comeback
    fail comeback "cannot unbind the virtual MIDI card"
fi

# --- Bare alsa and a hardware port (a MIDI UART on the second COM port). ----
if [ -f "$CASES_DIR/hardware.sh" ]; then
    . "$CASES_DIR/hardware.sh"
fi

# --- --send: the input's own port asked, its answer traced (send.sh). -------
. "$CASES_DIR/send.sh"

# --- A MIDI clock into orvix's own port, timed by the sequencer: the ------
# tempo and the trace keep the file's times, even across half a second in
# which orvix is stopped and the events wait in the sequencer's queue.
start clock --in alsa --trace "$d/clock.trace" --trace-format json
within 60 orvix_port || fail clock "orvix's port never came"
aplaymidi -p orvix:0 "$d/clock.mid" &
player=$!
sleep 0.8
kill -STOP "${pids[clock]}"
sleep 0.5
kill -CONT "${pids[clock]}"
wait "$player" || fail clock "aplaymidi failed"
within 60 logged clock 'Note Off $45' || fail clock "the note off never showed"
sleep 1
stop clock
# The trace's times against the file's: the clocks' spread about the line
# fitted through them (the first left out: the sender's queue sends it as
# it starts, off its timer's grain of about 8 ms), the note on against the
# line and against the clock of its tick, the tempo of the last quarter.
clock_times=$(python3 - "$d/clock.trace" <<'PY'
import json, sys
lines = [json.loads(line) for line in open(sys.argv[1])]
clocks = [m["t"] for m in lines if m["bytes"] == "F8"]
notes = [m["t"] for m in lines if m["bytes"].startswith("90 45")]
if len(clocks) < 49 or not notes:
    print("clocks %d notes %d" % (len(clocks), len(notes)))
    sys.exit()
def fit(ts):
    n = len(ts)
    mi, mt = (n - 1) / 2, sum(ts) / n
    b = sum((i - mi) * (t - mt) for i, t in enumerate(ts)) / sum((i - mi) ** 2 for i in range(n))
    return mt - b * mi, b
a, b = fit(clocks)
spread = max(abs(t - a - b * i) for i, t in enumerate(clocks) if i > 0)
print("clocks %d spread-ms %.1f note-line-ms %.1f note-clock-ms %.2f last-bpm %.2f note-after-first-ms %.1f"
      % (len(clocks), spread * 1000, (notes[0] - a - 48 * b) * 1000, (notes[0] - clocks[48]) * 1000,
         60 / 24 / fit(clocks[-25:])[1], (notes[0] - clocks[0]) * 1000))
PY
)
echo "clock: $clock_times; $(tr '\n' ' ' <"$d/clock.err")"
check clock-stats "stats: $(cat "$d/clock.err")" \
    test "$(stat_of clock received)" = 198 -a "$(stat_of clock dropped)" = 0
check clock-bpm "clock-bpm $(stat_of clock clock-bpm); trace: $clock_times" \
    awk -v bpm="$(stat_of clock clock-bpm)" -v s="$clock_times" 'BEGIN { split(s, f, " ")
        d = bpm - f[10]; exit !(bpm >= 119.5 && bpm <= 120.5 && d >= -0.1 && d <= 0.1) }'
check clock-trace "trace: $clock_times" \
    awk -v s="$clock_times" 'BEGIN { n = split(s, f, " ")
        exit !(n == 12 && f[2] == 192 && f[4] <= 8 && f[6] >= -8 && f[6] <= 8 && f[8] >= -1 && f[8] <= 1) }'
# --- --thru alsa: orvix's port out, read back by ALSA's own clients. ------
# aseqdump makes its port; orvix sends it a stream with a 16 KB sysex, as
# fast as the program takes it (the thru keeps to a cable's pace and sends
# what it holds at the end) and at the wire's rate.
python3 "$CASES_DIR/thru_data.py" write "$d/thru.raw" >/dev/null
thru_bytes=$(stat -c %s "$d/thru.raw")
# Appended to, so that each case can empty the file.
: >"$d/thru-dump.out"
stdbuf -oL aseqdump >>"$d/thru-dump.out" 2>&1 &
thru_dumper=$!
within 30 grep -q "^Waiting for data at port" "$d/thru-dump.out" || fail thru "aseqdump never made its port"
thru_port=$(sed -n 's/^Waiting for data at port \([0-9]*:[0-9]*\).*/\1/p' "$d/thru-dump.out")
for thru_case in "thru-name alsa:aseqdump max" "thru-address alsa:$thru_port wire"; do
    set -- $thru_case
    : >"$d/thru-dump.out"
    thru_began=$(date +%s%N)
    start "$1" --in "raw:$d/thru.raw" --rate "$3" --thru "$2"
    wait "${pids[$1]}"
    rc=$?
    within 30 grep -q "note 72, velocity 127" "$d/thru-dump.out"
    echo "$1: $thru_bytes bytes at --rate $3 in $(( ($(date +%s%N) - thru_began) / 1000000 )) ms"
    check "$1" "rc $rc; stats: $(tr '\n' ' ' <"$d/$1.err")" \
        test "$rc" = 0 -a "$(stat_of "$1" thru-sent)" = "$thru_bytes" -a "$(stat_of "$1" thru-dropped)" = 0
    check "$1-events" "$(python3 "$CASES_DIR/thru_data.py" check "$d/thru-dump.out")" \
        python3 "$CASES_DIR/thru_data.py" check "$d/thru-dump.out"
done
# A receiver that stops reading: its queue fills, the events it refuses
# are counted as dropped (not as sent) and said; none is sent twice.
kill -STOP "$thru_dumper"
start thru-stalled --in "raw:$d/thru.raw" --thru "alsa:$thru_port"
wait "${pids[thru-stalled]}"
rc=$?
kill -CONT "$thru_dumper"
echo "thru-stalled: $(tr '\n' ' ' <"$d/thru-stalled.err")"
check thru-stalled "rc $rc; stderr: $(cat "$d/thru-stalled.err")" \
    test "$rc" = 0 -a "$(stat_of thru-stalled thru-dropped)" -gt 0 \
    -a "$(( $(stat_of thru-stalled thru-sent) + $(stat_of thru-stalled thru-dropped) ))" = "$thru_bytes"
check thru-stalled-said "stderr: $(cat "$d/thru-stalled.err")" \
    grep -q "^orvix: --thru alsa:$thru_port: a receiver's queue overran; messages were lost" "$d/thru-stalled.err"
kill "$thru_dumper"; wait "$thru_dumper" 2>/dev/null

# A name that no port takes: the ports that take MIDI are listed.
"$ORVIX" --headless --in "hex:90 3C 7F" --thru alsa:nosuchport </dev/null >/dev/null 2>"$d/thru-unknown.err"
rc=$?
check thru-unknown "rc $rc: $(cat "$d/thru-unknown.err")" \
    test "$rc" = 2 -a "$(head -1 "$d/thru-unknown.err")" = "orvix: --thru alsa:nosuchport: no ALSA port matches 'nosuchport'; the ALSA ports are:" \
    -a "$(grep -c '^  alsa:[0-9]*  Virtual Raw MIDI 0-0:VirMIDI 0-0  ' "$d/thru-unknown.err")" = 1

# Bare --thru alsa: subscribed to the hardware port only (the UART of
# hardware.sh), whose bytes come out of the VM's COM2 into uart.received.
thru_uart=$(uart_addr 2>/dev/null)
if [ -n "$thru_uart" ]; then
    rm -f /tmp/thru.fifo
    mkfifo /tmp/thru.fifo
    start thru-bare --in raw:/tmp/thru.fifo --thru alsa
    exec 9>/tmp/thru.fifo
    thru_out() {
        aconnect -l | awk '/^client [0-9]+:/ { me = ($3 == "\x27orvix\x27") } me && /Connecting To:/ { sub(/.*Connecting To: /, ""); print }'
    }
    within 60 eval '[ -n "$(thru_out)" ]'
    check thru-bare-hardware "orvix:out connects to '$(thru_out)', not to the UART's $thru_uart only: $(aconnect -l)" \
        test "$(thru_out)" = "$thru_uart"
    uart_before=$(stat -c %s /tmp/vmshare/uart.received 2>/dev/null || echo 0)
    printf '\x90\x45\x7f\xb0\x07\x40\x80\x45\x00' >&9
    exec 9>&-
    wait "${pids[thru-bare]}"
    rc=$?
    # The driver selects its output first (F5 01, as the generic adaptor does).
    uart_bytes() {
        tail -c +$((uart_before + 1)) /tmp/vmshare/uart.received 2>/dev/null | od -An -tx1 |
            tr -s ' \n' ' ' | sed 's/^ //; s/ $//; s/^f5 01 //'
    }
    within 30 eval '[ "$(uart_bytes)" = "90 45 7f b0 07 40 80 45 00" ]'
    check thru-bare "rc $rc; the UART sent '$(uart_bytes)'; stats: $(tr '\n' ' ' <"$d/thru-bare.err")" \
        test "$rc" = 0 -a "$(uart_bytes)" = "90 45 7f b0 07 40 80 45 00" -a "$(stat_of thru-bare thru-dropped)" = 0
else
    fail thru-bare "no hardware port (hardware.sh made none)"
fi

# --- A USB MIDI keyboard (a gadget on a software USB controller). ---------
[ -f "$CASES_DIR/usb.sh" ] && . "$CASES_DIR/usb.sh"

echo "ALL CASES RAN"
