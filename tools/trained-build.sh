#!/usr/bin/env bash
# Builds a Release binary trained on the built-in demo stream (GCC's
# profile-guided optimisation): a first build counts where a replay of the
# demo spends its time, a second one is optimised from those counts. The
# benchmarks measure this binary.
#   tools/trained-build.sh [BUILD_DIR [CMAKE_ARGS...]]   (default build-release)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-"$root/build-release"}
[ $# -gt 0 ] && shift
jobs=$(nproc)
profile="$build/profile"

# Both steps build in the same directory: the counts are found by the
# objects' paths.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVIX_PROFILE=generate \
      "-DORVIX_PROFILE_DIR=$profile" "$@" >/dev/null
rm -rf "$profile"
cmake --build "$build" -j"$jobs" --target orvix >/dev/null
"$build/orvix" --headless --timeout 60 --in demo --rate max --dump text </dev/null >/dev/null
ls "$profile"/*.gcda >/dev/null 2>&1 || { echo "trained-build.sh: the training run left no counts in $profile" >&2; exit 1; }
cmake -S "$root" -B "$build" -DORVIX_PROFILE=use >/dev/null
cmake --build "$build" -j"$jobs" >/dev/null
echo "$build/orvix"
