#!/usr/bin/env bash
# tools/check-includes.sh on a small tree: it names every include that
# climbs out of its directory ("../", "midi/../", angled too) with its file
# and line and fails; it passes over includes from a root, "..." in a name
# and a commented-out line; it refuses a directory that does not exist.
#
# Usage: check_includes_test.sh CHECK-SCRIPT
set -u

check=${1:?usage: check_includes_test.sh CHECK-SCRIPT}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

mkdir -p "$work/bad/midi" "$work/good/midi"
printf '#include <cstdint>\n#include "../pc/Waker.h"\n' >"$work/bad/midi/Climbs.cpp"
printf '#pragma once\n\n  #  include "midi/../pc/Machine.h"\n' >"$work/bad/midi/Through.h"
printf '#include <../host/Bind.h>\n' >"$work/bad/midi/Angled.cpp"
printf '#include "pc/Waker.h"\n// #include "../pc/Waker.h"\n#include "util/a..b.h"\n' >"$work/good/midi/Fine.cpp"
printf 'int x; // #include "../pc/Waker.h"\n' >"$work/good/midi/Trailing.h"

out=$(bash "$check" "$work/bad" "$work/good" 2>&1)
status=$?
[ $status -eq 1 ] || fail "a tree with bad includes: exit code $status, not 1"
for where in "midi/Climbs.cpp:2:" "midi/Through.h:3:" "midi/Angled.cpp:1:"; do
    grep -qF "$where" <<<"$out" || fail "not named: $where in:
$out"
done
grep -q "Fine.cpp\|Trailing.h" <<<"$out" && fail "a good file named:
$out"

out=$(bash "$check" "$work/good" 2>&1)
status=$?
[ $status -eq 0 ] || fail "a tree of good includes: exit code $status, not 0:
$out"

out=$(bash "$check" "$work/missing" 2>&1)
status=$?
[ $status -eq 2 ] || fail "a missing directory: exit code $status, not 2"

if [ $failures -gt 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all passed"
