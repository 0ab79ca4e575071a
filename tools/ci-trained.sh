#!/usr/bin/env bash
# CI's check of the trained Release build (tools/trained-build.sh, the
# binary the benchmarks measure): it builds with warnings as errors, and
# every screen, --stats line and exit code of bench/screens.sh's runs is
# the same as the plain build's (build/, made by tools/dev.sh test).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
trained="$root/build-trained"
bash "$root/tools/trained-build.sh" "$trained" -DORVIX_TESTS=OFF ${ORVIX_WERROR:+-DORVIX_WERROR=$ORVIX_WERROR} >/dev/null
work=$(mktemp -d /tmp/orvix-trained.XXXXXX)
trap 'rm -rf "$work"' EXIT
bash "$root/bench/screens.sh" "$work/plain" "$root/build/orvix" >/dev/null
bash "$root/bench/screens.sh" "$work/trained" "$trained/orvix" >/dev/null
diff -r "$work/plain" "$work/trained"
echo "trained build: $(ls "$work/trained" | wc -l) runs, the same as the plain build's"
