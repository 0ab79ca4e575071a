# Sourced by cases.sh: bare `--in alsa` and a hardware port. The port is a
# MIDI UART (snd-serial-u16550, generic adaptor) on the VM's second 16550
# at 0x2f8, IRQ 3; run_vm.sh writes into that UART from outside the VM
# whatever a case puts in uart.request. The kernel's 8250 driver must let
# go of it first (else the module says "No such device": it cannot grab
# 0x2f8). 8250.nr_uarts=1 on the command line does not do it: the driver's
# PNP probe then puts the port ACPI lists at 0x2f8 in ttyS0's place, and
# the console with it. So ttyS1's PNP device is unbound here instead.

# Bytes into the UART from outside; waits until they have been written.
uart_send() {
    printf "$1" >/tmp/vmshare/uart.tmp
    rm -f /tmp/vmshare/uart.sent
    mv /tmp/vmshare/uart.tmp /tmp/vmshare/uart.request
    within 30 test -e /tmp/vmshare/uart.sent
}
uart_addr() { aconnect -o | awk '/^client [0-9]+: .(Serial MIDI|UART|Serial)/ { sub(":", "", $2); print $2 ":0"; exit }'; }

# orvix in a terminal (tmux), for its host line.
terminal_line() { tmux -S /tmp/tmux.sock capture-pane -p -t bare-tty | grep -F "$1" >/dev/null; }

start bare --in alsa
within 60 orvix_port || fail bare "orvix's port never came"
check bare-no-hardware "orvix listens to a port that is not hardware: $(aconnect -l)" \
    eval '! orvix_hears 14:0 && ! orvix_hears "$addr0"'
if command -v tmux >/dev/null; then
    tmux -S /tmp/tmux.sock new-session -d -s bare-tty -x 100 -y 60 "TERM=xterm-256color $ORVIX --in alsa --display vga"
    within 60 terminal_line "waiting for a device"
    check bare-waiting "the terminal's line: $(tmux -S /tmp/tmux.sock capture-pane -p -t bare-tty | tail -3)" \
        terminal_line "alsa waiting for a device"
fi

# A device plugged in while orvix runs.
for pnp in /sys/bus/pnp/drivers/serial/*/; do
    [ -e "$pnp/resources" ] && grep -q "io 0x2f8" "$pnp/resources" &&
        basename "$pnp" >/sys/bus/pnp/drivers/serial/unbind
done
if modprobe snd-serial-u16550 port=0x2f8 irq=3 adaptor=4 speed=38400 2>"$d/u16550.err"; then
    within 30 eval '[ -n "$(uart_addr)" ]'
    uart=$(uart_addr)
    echo "UART port: $uart; $(aconnect -l | grep -A1 "^client ${uart%:*}:")"
    check plugged "orvix did not connect to the UART's port $uart: $(aconnect -l)" within 60 orvix_hears "$uart"
    uart_send '\x90\x45\x7f\x80\x45\x00'
    check plugged-notes "log: $(cat "$d/bare.log")" within 60 logged bare 'Note Off $45'
    stop bare
    if command -v tmux >/dev/null; then
        check bare-connected "the terminal's line: $(tmux -S /tmp/tmux.sock capture-pane -p -t bare-tty | tail -3)" \
            within 30 terminal_line "alsa connected to '"
        tmux -S /tmp/tmux.sock kill-server
    fi
    # A device there from the start.
    start present --in alsa
    check present "orvix did not connect to the UART's port at its start: $(aconnect -l)" \
        within 60 orvix_hears "$uart"
    uart_send '\x90\x46\x7f'
    check present-notes "log: $(cat "$d/present.log")" within 60 logged present 'Note On $46'
    stop present
else
    stop bare
    tmux -S /tmp/tmux.sock kill-server 2>/dev/null
    fail plugged "modprobe snd-serial-u16550: $(cat "$d/u16550.err"); $(dmesg | tail -5); $(grep -i "2f8\|serial" /proc/ioports)"
fi
