#!/usr/bin/env bash
# An output whose reader stops never holds a run in the terminal: --log,
# --trace and a raw --capture going to a FIFO or a pipe that nobody reads,
# from a live flood and from a replay at max, and the run still ends within
# 1.5 s of q or Ctrl-\ (tmux panes of a tmux server of its own). The
# headless causes are tests/host/StalledOutputEndTest.cpp.
#
# Usage: stalled_output_e2e.sh PATH-TO-ORVIX. Exit code 77 (skipped) without tmux.
set -u

source "$(dirname "$0")/harness.sh" stalled-e2e "$@"
readers=() # the pipes' readers that never read, each ended by its id
cleanup() {
    tmux -L "$server" kill-server >/dev/null 2>&1
    for pid in "${readers[@]}" $(cat "$work"/*.reader 2>/dev/null); do
        kill "$pid" 2>/dev/null
    done
    rm -rf "$work"
}
trap cleanup EXIT

printf 'set -g default-terminal tmux-256color\nset -g status off\n' >"$work/tmux.conf"
# The pane's program: orvix with its standard error and exit code kept.
# "pipe" as the output gives it a pipe on descriptor 3 whose reader never
# reads.
cat >"$work/run.sh" <<RUN
#!/usr/bin/env bash
name=\$1; option=\$2; target=\$3; shift 3
if [ "\$target" = pipe ]; then
    exec 3> >(exec sleep 1000)
    echo \$! >"$work/\$name.reader"
    target=/dev/fd/3
fi
"$orvix" "\$@" "\$option" "\$target" 2>"$work/\$name.err"
echo \$? >"$work/\$name.rc"
exec sleep 1000
RUN
chmod +x "$work/run.sh"

# A replay of 24 MB of notes, more than a capture holds back.
python3 - "$work/notes.raw" <<'PY'
import sys
notes = bytearray(24 << 20)
notes[0] = 0x90
for i in range(1, len(notes) - 1, 2):
    notes[i] = 0x30 + (i // 2) % 32
    notes[i + 1] = 0x64 if (i // 2) % 2 else 0
open(sys.argv[1], "wb").write(notes)
PY

mkfifo "$work/fifo"
exec 4<>"$work/fifo" # a reader of the FIFO that never reads

now_ms() { echo $(($(date +%s%N) / 1000000)); }
exited() { [ -s "$work/$1.rc" ]; }

n=0
for source in live replay; do
    case $source in
    live) in=(--in raw:/dev/urandom) ;;
    replay) in=(--in "raw:$work/notes.raw" --rate max) ;;
    esac
    for option in --log --trace --capture; do
        for target in fifo pipe; do
            for key in q 'C-\'; do
                n=$((n + 1))
                name=run$n
                what="$source $option $target $key"
                extra=()
                [ $option = --capture ] && extra=(--force)
                path=$target
                [ $target = fifo ] && path=$work/fifo
                tm new-session -d -s "$name" -x 80 -y 50 \
                    "$work/run.sh $name $option $path ${in[*]} ${extra[*]}"
                # Long enough for the output to fill and the producers to
                # find it full (a pipe holds 64 kB).
                sleep 1.5
                if exited "$name"; then
                    fail "$what: ended by itself: $(cat "$work/$name.err")"
                    continue
                fi
                if [ "$key" = q ]; then code=0; else code=255; fi
                sent=$(now_ms)
                tm send-keys -t "$name" "$key"
                deadline=$((sent + 30000))
                while ! exited "$name" && [ "$(now_ms)" -lt $deadline ]; do sleep 0.05; done
                if exited "$name"; then
                    late=$(($(now_ms) - sent))
                    rc=$(cat "$work/$name.rc")
                    [ "$rc" = $code ] || fail "$what: exit code $rc, not $code: $(cat "$work/$name.err")"
                    [ $late -le 1500 ] || fail "$what: ended $late ms after the key"
                    [ $late -le 1500 ] && [ "$rc" = $code ] && echo "ok: $what ends $late ms after the key"
                else
                    fail "$what: did not end after the key"
                fi
                tm kill-session -t "$name"
                if [ -s "$work/$name.reader" ]; then
                    readers+=("$(cat "$work/$name.reader")")
                    kill "$(cat "$work/$name.reader")" 2>/dev/null
                    rm -f "$work/$name.reader"
                fi
                # What the FIFO holds goes, for the next run.
                timeout 1 cat <&4 >/dev/null
            done
        done
    done
done

finish
