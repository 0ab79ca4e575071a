# shellcheck shell=bash
# Best and median of repeated runs, for the benchmark scripts (sourced:
# `. bench/stats.sh`).

# Reads numbers, one a line; prints "BEST MEDIAN". The best is the largest
# with `high`, the smallest with `low`; the median of an even count is the
# mean of the middle two. Prints nothing for no numbers.
bestAndMedian() {
    sort -g | awk -v dir="$1" '
        NF { v[++n] = $1 }
        END {
            if (!n) exit
            best = dir == "high" ? v[n] : v[1]
            median = n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
            printf "%.9g %.9g\n", best, median
        }'
}

# One number in the printf FORMAT; ",d" is a whole number grouped in
# thousands (1,234,567).
formatNumber() {
    awk -v fmt="$1" -v x="$2" 'BEGIN {
        if (fmt != ",d") { printf fmt "\n", x; exit }
        s = sprintf("%.0f", x < 0 ? -x : x); r = ""
        while (length(s) > 3) { r = "," substr(s, length(s) - 2) r; s = substr(s, 1, length(s) - 3) }
        print (x < 0 ? "-" : "") s r
    }'
}

# Reads numbers, one a line; prints "best B, median M", each in the printf
# FORMAT (see formatNumber), or "-" for no numbers.
bestMedian() {
    local best median
    read -r best median < <(bestAndMedian "$1") || true
    if [ -z "${best:-}" ]; then
        echo "-"
    else
        echo "best $(formatNumber "$2" "$best"), median $(formatNumber "$2" "$median")"
    fi
}
