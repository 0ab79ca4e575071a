# Sourced by cases.sh: a USB MIDI keyboard, without hardware. dummy_hcd is
# a software USB host and device controller; a USB MIDI gadget on it
# (usb_f_midi, set up through configfs) is found by snd-usb-audio as a
# USB MIDI card, as a class-compliant keyboard is. Bytes written on the
# gadget's own card (f_midi) arrive at the USB card's input. Skipped (77
# for the whole run is not wanted here: the other cases ran) where the
# modules are missing: the cases then say SKIP, not FAIL.

usb_gadget=/sys/kernel/config/usb_gadget/orvixkbd
usb_product="USB Keyboard"

# The gadget, with the function's BUFLEN and QLEN (empty: the defaults,
# about the speed of a USB-native instrument).
usb_make() {
    mkdir -p "$usb_gadget/strings/0x409" "$usb_gadget/functions/midi.usb0" "$usb_gadget/configs/c.1/strings/0x409" || return 1
    echo 0x1209 >"$usb_gadget/idVendor"
    echo 0x0001 >"$usb_gadget/idProduct"
    echo "$usb_product" >"$usb_gadget/strings/0x409/product"
    echo orvix >"$usb_gadget/strings/0x409/manufacturer"
    echo "MIDI" >"$usb_gadget/configs/c.1/strings/0x409/configuration"
    local f=$usb_gadget/functions/midi.usb0
    echo gadgetmidi >"$f/id"
    echo 1 >"$f/in_ports"
    echo 1 >"$f/out_ports"
    [ -n "${1:-}" ] && echo "$1" >"$f/buflen"
    [ -n "${2:-}" ] && echo "$2" >"$f/qlen"
    ln -s "$f" "$usb_gadget/configs/c.1/"
}
usb_remove() {
    usb_unplug
    rm -f "$usb_gadget/configs/c.1/midi.usb0"
    rmdir "$usb_gadget/configs/c.1/strings/0x409" "$usb_gadget/configs/c.1" "$usb_gadget/functions/midi.usb0" \
        "$usb_gadget/strings/0x409" "$usb_gadget" 2>/dev/null
}
# The cards: the USB one (snd-usb-audio's) and the gadget's.
usb_card() { awk '/USB-Audio/ && index($0, "'"$usb_product"'") { print $1; exit }' /proc/asound/cards; }
gadget_card() { awk '/f_midi/ { print $1; exit }' /proc/asound/cards; }
usb_plug() {
    ls /sys/class/udc >"$usb_gadget/UDC" || return 1
    within 60 eval '[ -n "$(usb_card)" ] && [ -n "$(gadget_card)" ] && [ -e /dev/snd/midiC$(usb_card)D0 ] &&
        [ -e /dev/snd/midiC$(gadget_card)D0 ] && aconnect -o | grep -qF "$usb_product"'
}
usb_unplug() {
    [ -e "$usb_gadget/UDC" ] && [ -n "$(cat "$usb_gadget/UDC")" ] && echo "" >"$usb_gadget/UDC"
    within 30 eval '[ -z "$(usb_card)" ] && ! aconnect -o | grep -qF "$usb_product"'
}
# Plays bytes (hex) or a file on the keyboard.
usb_play() { amidi -p "hw:$(gadget_card),0" -S "$1"; }
usb_send_file() { amidi -p "hw:$(gadget_card),0" -s "$1"; }
usb_port() { aconnect -o | awk -v p="$usb_product" '/^client [0-9]+:/ && index($0, p) { sub(":", "", $2); print $2 ":0"; exit }'; }
# orvix has the USB card's raw MIDI device open.
raw_open() { grep -q "Owner PID" "/proc/asound/card$(usb_card)/midi0" 2>/dev/null; }

usb_cases() {
    local m
    for m in dummy_hcd libcomposite usb_f_midi snd-usb-audio; do
        if ! modprobe "$m" 2>/dev/null; then
            echo "SKIP usb: module $m missing"
            return
        fi
    done
    mountpoint -q /sys/kernel/config || mount -t configfs none /sys/kernel/config
    if ! usb_make; then
        fail usb "cannot make the gadget: $(ls /sys/kernel/config 2>&1)"
        return
    fi

    # --- Discovery: bare alsa with the keyboard plugged in after the start,
    # unplugged, and plugged in again.
    start usb-bare --in alsa
    within 60 orvix_port || fail usb-bare "orvix's port never came"
    usb_plug || { fail usb-plug "the USB card never came: $(cat /proc/asound/cards; dmesg | tail -5)"; stop usb-bare; return; }
    cat /proc/asound/cards
    check usb-bare-connect "orvix did not connect to $(usb_port): $(aconnect -l)" within 60 orvix_hears "$(usb_port)"
    usb_play "90 50 7F"
    check usb-bare-note "log: $(cat "$d/usb-bare.log")" within 60 logged usb-bare 'Note On $50'
    usb_unplug || fail usb-unplug "the USB card never went"
    usb_plug || fail usb-replug "the USB card never came back"
    check usb-bare-reconnect "orvix did not connect again to $(usb_port): $(aconnect -l)" \
        within 60 orvix_hears "$(usb_port)"
    usb_play "90 51 7F"
    check usb-bare-note-again "log: $(cat "$d/usb-bare.log")" within 60 logged usb-bare 'Note On $51'
    stop usb-bare
    check usb-bare-stats "stats: $(cat "$d/usb-bare.err")" \
        test "$(stat_of usb-bare received)" = 6 -a "$(stat_of usb-bare dropped)" = 0

    # --- --list: the keyboard on the sequencer and as a raw MIDI device.
    "$ORVIX" --list >"$d/usb-list.out" 2>&1
    cat "$d/usb-list.out"
    check usb-list "$(cat "$d/usb-list.out")" eval 'grep -q "^alsa:[0-9]*  $usb_product:$usb_product MIDI 1  ([0-9]*:0)$" "$d/usb-list.out" &&
        grep -q "^rawmidi:[0-9]*  $usb_product:$usb_product  ($(usb_card),0)$" "$d/usb-list.out"'

    # --- Bare alsa with the keyboard there from the start, and the trace.
    start usb-present --in alsa --trace "$d/usb-present.trace"
    within 60 orvix_hears "$(usb_port)" || fail usb-present "orvix did not connect at its start: $(aconnect -l)"
    usb_play "90 52 7F B0 07 40"
    within 60 logged usb-present 'Volume' || fail usb-present "the notes never showed"
    stop usb-present
    check usb-present-trace "trace: $(cat "$d/usb-present.trace")" \
        eval '[ "$(sed "s/^[^ ]* //; s/    .*//" "$d/usb-present.trace")" = "$(printf "90 52 7F\nB0 07 40")" ]'
    check usb-present-stats "stats: $(cat "$d/usb-present.err")" \
        test "$(stat_of usb-present received)" = 6 -a "$(stat_of usb-present dropped)" = 0

    # --- alsa:NAME: unplugged and plugged in again.
    start usb-name --in "alsa:$usb_product"
    within 60 orvix_hears "$(usb_port)" || fail usb-name "orvix did not connect: $(aconnect -l)"
    usb_play "90 53 7F"
    within 60 logged usb-name 'Note On $53' || fail usb-name "the first note never showed"
    usb_unplug
    usb_plug
    within 60 orvix_hears "$(usb_port)" || fail usb-name "orvix did not connect again: $(aconnect -l)"
    usb_play "90 54 7F"
    check usb-name-note-again "log: $(cat "$d/usb-name.log")" within 60 logged usb-name 'Note On $54'
    stop usb-name
    check usb-name-words "stderr: $(cat "$d/usb-name.err")" eval \
        'grep -qx "orvix: ALSA port .$usb_product:$usb_product MIDI 1. went away; waiting for it to come back" "$d/usb-name.err" &&
         grep -qx "orvix: ALSA port .$usb_product:$usb_product MIDI 1. is back" "$d/usb-name.err"'
    check usb-name-stats "stats: $(cat "$d/usb-name.err")" \
        test "$(stat_of usb-name received)" = 6 -a "$(stat_of usb-name dropped)" = 0

    # --- Sysex at the gadget's full speed through rawmidi:, compared with
    # the capture.
    local size bytes
    for size in 1k 64k 1m; do
        bytes=$(stat -c %s "$d/sysex_$size.syx")
        start "usb-raw-$size" --in "rawmidi:$usb_product" --capture "/tmp/usb-raw-$size.raw"
        within 60 raw_open || fail "usb-raw-$size" "orvix never opened the device"
        usb_send_file "$d/sysex_$size.syx"
        usb_play "90 3C 7F"
        within 240 logged "usb-raw-$size" 'Note On $3C' || fail "usb-raw-$size" "the marker never showed"
        stop "usb-raw-$size"
        echo "usb raw $size: $(tr '\n' ' ' <"$d/usb-raw-$size.err")"
        check "usb-raw-$size" "stats: $(cat "$d/usb-raw-$size.err")" \
            test "$(stat_of "usb-raw-$size" dropped)" = 0 -a "$(stat_of "usb-raw-$size" received)" = $((bytes + 3))
        check "usb-raw-$size-bytes" "$(cmp -n "$bytes" "/tmp/usb-raw-$size.raw" "$d/sysex_$size.syx" 2>&1)" \
            cmp -s -n "$bytes" "/tmp/usb-raw-$size.raw" "$d/sysex_$size.syx"
        rm -f "/tmp/usb-raw-$size.raw"
    done
    # The device node names the same device.
    start usb-node --in "raw:/dev/snd/midiC$(usb_card)D0"
    within 60 raw_open || fail usb-node "orvix never opened the device"
    usb_play "90 55 7F"
    check usb-node "log: $(cat "$d/usb-node.log"); stderr: $(cat "$d/usb-node.err")" within 60 logged usb-node 'Note On $55'
    # Unplugged and plugged in again: waited for, and opened again.
    usb_unplug
    usb_plug
    within 60 raw_open || fail usb-node "orvix never opened the device again: $(cat "$d/usb-node.err")"
    usb_play "90 56 7F"
    check usb-node-again "log: $(cat "$d/usb-node.log"); stderr: $(cat "$d/usb-node.err")" \
        within 60 logged usb-node 'Note On $56'
    stop usb-node
    check usb-node-words "stderr: $(cat "$d/usb-node.err")" eval \
        'grep -qx "orvix: raw MIDI device .$usb_product:$usb_product. went away; waiting for it to come back" "$d/usb-node.err" &&
         grep -qx "orvix: raw MIDI device .$usb_product:$usb_product. is back" "$d/usb-node.err"'

    # --- --send through rawmidi: the device's own node, written: the
    # bytes reach the gadget.
    amidi -p "hw:$(gadget_card),0" -d -t 20 >"$d/usb-send.got" 2>&1 &
    local dumper=$!
    start usb-send --in "rawmidi:$usb_product" --send "90 3D 7F"
    within 60 grep -qiE "90 ?3D ?7F" "$d/usb-send.got"
    stop usb-send
    kill "$dumper" 2>/dev/null
    wait "$dumper" 2>/dev/null
    check usb-send "got: $(cat "$d/usb-send.got"); stderr: $(cat "$d/usb-send.err")" grep -qiE "90 ?3D ?7F" "$d/usb-send.got"

    # --- Sysex at full speed through the sequencer: snd-seq-midi's 4 KB
    # buffer overruns, and what the driver lost is counted and said. The
    # marker is lost while the buffer is full: sent until seen.
    local sent
    for size in 64k 1m; do
        bytes=$(stat -c %s "$d/sysex_$size.syx")
        start "usb-seq-$size" --in "alsa:$usb_product"
        within 60 orvix_hears "$(usb_port)" || fail "usb-seq-$size" "orvix never subscribed"
        usb_send_file "$d/sysex_$size.syx"
        sent=0
        until logged "usb-seq-$size" 'Note On $3C' || [ "$sent" -ge 60 ]; do
            usb_play "90 3C 7F"
            sent=$((sent + 1))
            sleep 1
        done
        sleep 1
        stop "usb-seq-$size"
        echo "usb seq $size: $sent markers; $(tr '\n' ' ' <"$d/usb-seq-$size.err")"
        # Received and dropped make what was sent, but for up to a 256-byte
        # chunk of the sysex that snd-seq-midi drops without a count when a
        # status byte cuts it short. Where the sequencer's queue for orvix
        # overran as well (its reader starved on the one CPU), ALSA does
        # not say how much it lost: then only none is counted twice.
        local short=$(( bytes + 3 * sent - $(stat_of "usb-seq-$size" received) - $(stat_of "usb-seq-$size" dropped) ))
        local most=256
        grep -q "sequencer's queue overran" "$d/usb-seq-$size.err" && most=$bytes
        check "usb-seq-$size" "short by $short (at most $most); stats: $(cat "$d/usb-seq-$size.err")" \
            test "$short" -ge 0 -a "$short" -le "$most"
        # Whether the driver's buffer overruns at full speed depends on how
        # soon the sequencer reads it: what it lost is said, and only then.
        local said=0
        grep -q "^orvix: ALSA: the card's driver lost bytes before the sequencer had them" "$d/usb-seq-$size.err" && said=1
        check "usb-seq-$size-said" "stderr: $(cat "$d/usb-seq-$size.err")" \
            test "$said" = "$([ "$(stat_of "usb-seq-$size" dropped-kernel)" -gt 0 ] && echo 1 || echo 0)"
    done

    # --- A thru target that does not drain (the gadget's own port, with
    # nobody reading the USB card): the end does not wait for it.
    local began took
    began=$(date +%s%N)
    start usb-thru-stuck --in "raw:$d/thru.raw" --rate max --thru alsa
    wait "${pids[usb-thru-stuck]}"
    local rc=$?
    took=$(( ($(date +%s%N) - began) / 1000000 ))
    echo "usb-thru-stuck: ${took} ms; $(tr '\n' ' ' <"$d/usb-thru-stuck.err")"
    # The thru itself keeps to a cable's pace, 3125 bytes a second; the
    # kernel's wait would add 10 s.
    check usb-thru-stuck "rc $rc in $took ms: $(cat "$d/usb-thru-stuck.err")" \
        test "$rc" = 0 -a "$took" -lt $(( $(stat -c %s "$d/thru.raw") * 1000 / 3125 + 8000 ))

    # --- Thru by name: out through the USB card to the gadget, read there.
    # The sequencer hands on whole messages: the running status of the
    # stream comes out with its status bytes.
    python3 -c 'import sys; s = open(sys.argv[1], "rb").read()
s = s.replace(bytes([0x90, 60, 100, 62]), bytes([0x90, 60, 100, 0x90, 62])).replace(bytes([0x80, 60, 64, 62]), bytes([0x80, 60, 64, 0x80, 62]))
open(sys.argv[2], "wb").write(s)' "$d/thru.raw" /tmp/usb-thru.want
    local rate reader want
    want=$(stat -c %s /tmp/usb-thru.want)
    for rate in max wire; do
        rm -f /tmp/usb-thru.in
        amidi -p "hw:$(gadget_card),0" -r /tmp/usb-thru.in &
        reader=$!
        start "usb-thru-$rate" --in "raw:$d/thru.raw" --rate "$rate" --thru "alsa:$usb_product"
        wait "${pids[usb-thru-$rate]}"
        within 30 eval '[ "$(stat -c %s /tmp/usb-thru.in 2>/dev/null)" -ge "$want" ]'
        kill "$reader"; wait "$reader" 2>/dev/null
        check "usb-thru-$rate" "stats: $(tr '\n' ' ' <"$d/usb-thru-$rate.err"); $(stat -c %s /tmp/usb-thru.in) of $want bytes" \
            cmp -s /tmp/usb-thru.in /tmp/usb-thru.want
    done

    # --- Paced (the gadget's smallest buffers, snd-seq-midi's input
    # buffer 1 MB): through the sequencer whole.
    usb_remove
    echo 1048576 >/sys/module/snd_seq_midi/parameters/input_buffer_size
    if usb_make 8 2 && usb_plug; then
        for size in 1k 64k 1m; do
            bytes=$(stat -c %s "$d/sysex_$size.syx")
            start "usb-paced-$size" --in "alsa:$usb_product" --capture "/tmp/usb-paced-$size.raw"
            within 60 orvix_hears "$(usb_port)" || fail "usb-paced-$size" "orvix never subscribed"
            began=$(date +%s%N)
            usb_send_file "$d/sysex_$size.syx"
            usb_play "90 3C 7F"
            within 240 logged "usb-paced-$size" 'Note On $3C' || fail "usb-paced-$size" "the marker never showed"
            took=$(( ($(date +%s%N) - began) / 1000000 ))
            stop "usb-paced-$size"
            echo "usb paced $size: ${took} ms; $(tr '\n' ' ' <"$d/usb-paced-$size.err")"
            check "usb-paced-$size" "stats: $(cat "$d/usb-paced-$size.err")" \
                test "$(stat_of "usb-paced-$size" dropped)" = 0 -a "$(stat_of "usb-paced-$size" received)" = $((bytes + 3))
            check "usb-paced-$size-bytes" "$(cmp -n "$bytes" "/tmp/usb-paced-$size.raw" "$d/sysex_$size.syx" 2>&1)" \
                cmp -s -n "$bytes" "/tmp/usb-paced-$size.raw" "$d/sysex_$size.syx"
            rm -f "/tmp/usb-paced-$size.raw"
        done
    else
        fail usb-paced "cannot make the paced gadget"
    fi
    echo 4096 >/sys/module/snd_seq_midi/parameters/input_buffer_size
    usb_remove
}
usb_cases
