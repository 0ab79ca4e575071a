#!/usr/bin/env bash
# The Debian package that `cpack` makes from a build directory passes
# lintian: no error (E:) tag. Warnings are listed and do not fail the test;
# on failure the whole tag list is the output.
#
# Usage: lintian_e2e.sh BUILD-DIR. Exit code 77 (skipped) without lintian
# or cpack.
set -u

build=${1:?usage: lintian_e2e.sh BUILD-DIR}
for tool in lintian cpack; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done
build=$(cd "$build" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8 LANG=C.UTF-8

if ! (cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/package") >"$work/cpack.out" 2>&1; then
    echo "FAIL: cpack failed:"
    cat "$work/cpack.out"
    exit 1
fi
deb=$(ls "$work"/package/*.deb 2>/dev/null | head -1)
if [ -z "$deb" ]; then
    echo "FAIL: cpack made no .deb:"
    cat "$work/cpack.out"
    exit 1
fi

# --no-cfg: no user or site configuration changes what is checked.
# --fail-on none: the exit status says only whether lintian ran.
lintian --no-cfg --fail-on none "$deb" >"$work/tags" 2>"$work/lintian.err"
status=$?
if [ $status -ne 0 ]; then
    echo "FAIL: lintian did not run (exit code $status):"
    cat "$work/lintian.err" "$work/tags"
    exit 1
fi
errors=$(grep -c '^E:' "$work/tags")
if [ "$errors" -gt 0 ]; then
    echo "FAIL: lintian reports $errors error(s) on $(basename "$deb"):"
    cat "$work/tags"
    exit 1
fi
if [ -s "$work/tags" ]; then
    echo "lintian's warnings on $(basename "$deb"):"
    cat "$work/tags"
fi
echo "ok: lintian reports no error on $(basename "$deb")"
