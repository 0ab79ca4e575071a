# What the terminal end-to-end scripts share, sourced at their start:
#   source "$(dirname "$0")/harness.sh" NAME "$@"
# Sets `orvix` (the binary given as the script's argument, as an absolute
# path), `work` (a new directory) and `server` (a tmux server named for
# NAME and the process), and skips the script with exit code 77 without
# tmux. The script removes both in a cleanup of its own.

orvix=${2:?usage: $(basename "$0") PATH-TO-ORVIX}
if ! command -v tmux >/dev/null 2>&1; then
    echo "SKIP: tmux is not installed"
    exit 77
fi
orvix=$(cd "$(dirname "$orvix")" && pwd)/$(basename "$orvix")
work=$(mktemp -d)
server="orvix-$1-$$"
export LC_ALL=C.UTF-8 LANG=C.UTF-8

# tmux on the script's own server, with the script's $work/tmux.conf.
tm() { tmux -L "$server" -f "$work/tmux.conf" "$@"; }

# wait_until SECONDS COMMAND...: true once COMMAND is, false at the deadline.
wait_until() {
    local deadline=$((SECONDS + $1))
    shift
    while ! "$@"; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.2
    done
}

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
# The summary; exit code 1 when a check failed.
finish() {
    if [ $failures -gt 0 ]; then
        echo "$failures failure(s)"
        exit 1
    fi
    echo "all passed"
}
