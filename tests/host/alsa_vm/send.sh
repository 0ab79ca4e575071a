# Sourced by cases.sh: --send to the input's own ALSA port. A VirMIDI
# port's write side reaches its raw MIDI device, where a responder
# answers an identity request as a device does; the answer comes back
# through the port, into orvix's trace beside the request marked as sent.

send_cases() {
    local port="VirMIDI 0-3" device=/dev/snd/midiC0D3
    local reply="F0 7E 00 06 02 43 41 00 12 34 01 02 03 04 F7"
    rm -f "$d/send-responder.ready" "$d/send-responder.got"
    python3 - "$device" "$d/send-responder" "$reply" <<'PY' &
import os, select, sys, time
fd = os.open(sys.argv[1], os.O_RDWR)
open(sys.argv[2] + ".ready", "w").close()
got, deadline = b"", time.time() + 120
while b"\xf0\x7e\x7f\x06\x01\xf7" not in got and time.time() < deadline:
    if select.select([fd], [], [], 1)[0]:
        got += os.read(fd, 256)
with open(sys.argv[2] + ".got", "w") as out:
    out.write(got.hex(" "))
if b"\xf0\x7e\x7f\x06\x01\xf7" in got:
    os.write(fd, bytes.fromhex(sys.argv[3]))
    time.sleep(2)
PY
    local responder=$!
    within 30 test -e "$d/send-responder.ready" || fail send "the responder never opened $device"
    start send --in "alsa:$port" --send identity --trace "$d/send.trace"
    within 120 grep -qsF "$reply" "$d/send.trace"
    stop send
    wait "$responder"
    echo "send: the trace: $(tr '\n' '|' <"$d/send.trace")"
    check send-asked "the device got '$(cat "$d/send-responder.got" 2>/dev/null)'; stderr: $(cat "$d/send.err")" \
        test "$(cat "$d/send-responder.got" 2>/dev/null)" = "f0 7e 7f 06 01 f7"
    check send-traced "trace: $(cat "$d/send.trace")" \
        eval 'grep -q "^[0-9.]* F0 7E 7F 06 01 F7  .*(sent)$" "$d/send.trace" &&
              grep -q "^[0-9.]* $reply  sysex 15 .*identity reply" "$d/send.trace" && ! grep -F "$reply" "$d/send.trace" | grep -qF "(sent)"'
    # The answer (on the sequencer's time) stands after the question (on arrival time).
    check send-in-order "trace: $(cat "$d/send.trace")" \
        awk -v reply="$reply" '/\(sent\)$/ { asked = $1 } index($0, reply) { answered = $1 }
            END { exit !(asked != "" && answered != "" && asked + 0 <= answered + 0) }' "$d/send.trace"

    # A card that never listens: orvix never subscribes, so nothing is sent
    # (such a run waits for a key: the timeout ends it).
    "$ORVIX" --headless --timeout 10 --card none --in "alsa:$port" --send identity </dev/null >/dev/null 2>"$d/send-never.err"
    check send-never "stderr: $(cat "$d/send-never.err")" \
        grep -qx "orvix: --send alsa:Virtual Raw MIDI 0-3:VirMIDI 0-3: nothing was sent: the input never opened (the card did not listen)" "$d/send-never.err"

    # Bare alsa listens to every device: it has no one port to ask.
    "$ORVIX" --headless --in alsa --send identity </dev/null >/dev/null 2>"$d/send-bare.err"
    local rc=$?
    check send-bare "rc $rc: $(cat "$d/send-bare.err")" \
        test "$rc" = 2 -a "$(cat "$d/send-bare.err")" = "orvix: --send: bare --in alsa listens to every device, not one (--in alsa:PORT names one); name a target with --send-to"
}
send_cases
