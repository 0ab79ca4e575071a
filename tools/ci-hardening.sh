#!/usr/bin/env bash
# The hardening half of CI, run after the README's test command:
#   1. the unit and end-to-end tests under AddressSanitizer and
#      UndefinedBehaviorSanitizer (build-asan/), all but the ALSA VM
#   2. the tests that run threads (label threads) under ThreadSanitizer
#      (build-tsan/)
#   3. each libFuzzer target for a bounded time from its seed corpus
#      (build-fuzz/), both at once, one a core
# Any sanitizer report or fuzzer crash fails the run. A crashing input is
# kept in build-fuzz/crashes/ and printed in hex in the log.
#
# Environment:
#   ORVIX_FUZZ_SECONDS  how long each fuzz target runs (default 120)
#   ORVIX_WERROR        warnings as errors, as for tools/dev.sh
#
# Missing Debian packages are installed when run as root; otherwise the one
# apt-get line that installs them is printed.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
fuzzSeconds=${ORVIX_FUZZ_SECONDS:-120}
case "$fuzzSeconds" in
  '' | *[!0-9]*) echo "ORVIX_FUZZ_SECONDS must be a whole number of seconds, not '$fuzzSeconds'" >&2; exit 2 ;;
esac
jobs=$(nproc)

# tools/dev.sh test has installed the build and test packages; the fuzz
# targets need clang and its runtime libraries (libFuzzer).
source "$root/tools/packages.sh"
ensure_packages -- clang libclang-rt-dev

step() { printf '\n== %s (%s)\n' "$1" "$(date +%T)"; }

# configure BUILD-DIR FLAGS CMAKE-ARGS...: builds with the compiler flags
# given. The sanitizer builds take -O1 and line tables only: they build in
# about half the time of -O2 -g, and their reports still name every line.
configure() {
  local dir=$1 flags=$2
  shift 2
  cmake -S "$root" -B "$root/$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$flags" \
        ${ORVIX_WERROR:+-DORVIX_WERROR=$ORVIX_WERROR} "$@" >/dev/null
  cmake --build "$root/$dir" -j"$jobs"
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp

# The ALSA VM (label alsa_vm) runs once, in the plain build: under the
# sanitizers its one boot takes 5.5 minutes on two cores (332 s of its
# 400 s budget), against 3.3 in the plain build.
step "AddressSanitizer and UndefinedBehaviorSanitizer: all tests"
configure build-asan "-O1 -g1" -DORVIX_SANITIZE=address,undefined
ctest --test-dir "$root/build-asan" --output-on-failure -j"$jobs" -LE alsa_vm

# 10 MB through the machine takes minutes under ThreadSanitizer; the same
# path (a gated replay) is run by the other replay tests. A replay paced at
# 100,000 bytes a second is faster than the program runs under it, so that
# run overruns as real hardware would; its threads are those of the other
# capture tests.
step "ThreadSanitizer: the tests that run threads"
configure build-tsan "-O1 -g1" -DORVIX_SANITIZE=thread
ctest --test-dir "$root/build-tsan" --output-on-failure -j"$jobs" -L threads -E 'RecordedFloodLosesNothing|CaptureOfAPacedReplayKeepsItsPace'

step "libFuzzer: each target for ${fuzzSeconds} s"
CC=clang CXX=clang++ configure build-fuzz "-O2 -gline-tables-only" -DORVIX_TESTS=OFF -DORVIX_FUZZ=ON -DORVIX_SANITIZE=address,undefined
fuzzDir="$root/build-fuzz"
rm -rf "$fuzzDir/crashes" "$fuzzDir/logs"
mkdir -p "$fuzzDir/crashes" "$fuzzDir/logs"
targets=(machine parsers)
pids=()
for target in "${targets[@]}"; do
  # New inputs go into a working corpus of this build; the seeds stay as
  # they are in the repository.
  mkdir -p "$fuzzDir/corpus/$target"
  "$fuzzDir/orvix_fuzz_$target" -max_total_time="$fuzzSeconds" -max_len=4096 -timeout=30 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$fuzzDir/crashes/$target-" \
      "$fuzzDir/corpus/$target" "$root/fuzz/corpus/$target" >"$fuzzDir/logs/$target.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  log="$fuzzDir/logs/$target.log"
  if wait "${pids[$i]}"; then
    seeds=$(grep -m1 'INITED' "$log" | grep -o 'cov: [0-9]* ft: [0-9]*' || true)
    done=$(grep 'DONE' "$log" | tail -1 | grep -o 'cov: [0-9]* ft: [0-9]*' || true)
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    echo "$target: ${runs:-?} executions, ${speed:-?} a second; seeds ${seeds:-?}, corpus ${done:-?}"
  else
    failed=1
    echo "FAIL: fuzz target $target" >&2
    tail -60 "$log" >&2
    for input in "$fuzzDir/crashes/$target-"*; do
      [ -e "$input" ] || continue
      echo "input kept in $input ($(wc -c <"$input") bytes):" >&2
      od -An -tx1 -v "$input" | head -64 >&2
    done
  fi
done
exit $failed
