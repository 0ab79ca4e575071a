# What the terminal end-to-end scripts share, sourced at their start:
#   source "$(dirname "$0")/harness.sh" NAME "$@"
# Sets `orvix` (the binary given as the script's argument, as an absolute
# path), `work` (a new directory) and `server` (a tmux server named for
# NAME and the process), and skips the script with exit code 77 without
# tmux. The script removes both in a cleanup of its own. Gives `grid` and
# `row_matches`, to read a pane back with its colours.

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

# The pane as a grid: one line per row, its text, a tab, and the style of
# each cell ("fg/bg", with +b for blink, +r for reverse), colours as tmux
# reports them (256-colour numbers, d for the default).
grid() { tm capture-pane -p -e -N -t "$1" | grid_of; }
grid_of() {
    LC_ALL=C awk '
        function sgr(p,    n, a, k, v) {
            if (p == "") p = "0"
            n = split(p, a, ";")
            for (k = 1; k <= n; k++) {
                v = a[k] + 0
                if (v == 0) { fg = "d"; bg = "d"; blink = ""; rev = "" }
                else if (v == 5) blink = "+b"
                else if (v == 25) blink = ""
                else if (v == 7) rev = "+r"
                else if (v == 27) rev = ""
                else if (v >= 30 && v <= 37) fg = v - 30
                else if (v >= 90 && v <= 97) fg = v - 90 + 8
                else if (v >= 40 && v <= 47) bg = v - 40
                else if (v >= 100 && v <= 107) bg = v - 100 + 8
                else if (v == 39) fg = "d"
                else if (v == 49) bg = "d"
                else if ((v == 38 || v == 48) && a[k + 1] == 5) {
                    if (v == 38) fg = a[k + 2]; else bg = a[k + 2]
                    k += 2
                } else if ((v == 38 || v == 48) && a[k + 1] == 2) {
                    if (v == 38) fg = a[k + 2] ":" a[k + 3] ":" a[k + 4]
                    else bg = a[k + 2] ":" a[k + 3] ":" a[k + 4]
                    k += 4
                }
            }
        }
        BEGIN { ESC = sprintf("%c", 27); fg = "d"; bg = "d"; blink = ""; rev = "" }
        {
            line = $0; text = ""; styles = ""; n = length(line); i = 1
            while (i <= n) {
                c = substr(line, i, 1)
                if (c == ESC && substr(line, i + 1, 1) == "[") {
                    j = i + 2; p = ""
                    while (j <= n && substr(line, j, 1) ~ /[0-9;:]/) { p = p substr(line, j, 1); j++ }
                    if (substr(line, j, 1) == "m") sgr(p)
                    i = j + 1
                    continue
                }
                text = text c; styles = styles " " fg "/" bg blink rev
                i++
            }
            print text "\t" styles
        }'
}

# row_matches GRID ROW FROM TO REGEX STYLE MODE: whether the text of cells
# FROM..TO of ROW (any row when ROW is 0) matches REGEX and, with MODE all,
# every cell there has STYLE, with MODE text every non-blank one (with MODE
# any the style does not count).
row_matches() {
    awk -F'\t' -v row="$2" -v from="$3" -v to="$4" -v re="$5" -v style="$6" -v mode="$7" '
        (row == 0 || NR == row + 0) {
            t = substr($1, from, to - from + 1)
            if (t !~ re) next
            if (mode == "any") { found = 1; exit }
            n = split($2, s, " ")
            ok = 1
            for (c = from; c <= to; c++) {
                if (mode == "text" && substr($1, c, 1) == " ") continue
                if (s[c] != style) { ok = 0; break }
            }
            if (ok) { found = 1; exit }
        }
        END { exit !found }' "$1"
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
