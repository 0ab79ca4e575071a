#!/usr/bin/env bash
# Fails on any #include whose path has a ".." part, naming each file and
# line. The layers' include roots keep a layer from including another, but
# a quoted include is first looked for beside the including file, and no
# GCC flag turns that off: "../pc/Waker.h" from src/midi/ finds src/pc/
# whatever the roots say, and so does "midi/../pc/Waker.h" through the
# program's root, whose links lead back into src/.
#
# Usage: tools/check-includes.sh DIR...
set -u

if [ $# -eq 0 ]; then
    echo "usage: check-includes.sh DIR..." >&2
    exit 2
fi
for dir in "$@"; do
    if [ ! -d "$dir" ]; then
        echo "check-includes.sh: not a directory: $dir" >&2
        exit 2
    fi
done

pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]([^">]*/)?\.\.[/\\">]'
bad=$(grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' --include='*.inc' \
    "$pattern" "$@")
status=$?
if [ $status -gt 1 ]; then
    echo "check-includes.sh: grep failed" >&2
    exit 2
fi
if [ -n "$bad" ]; then
    echo "$bad" | sed 's/^\([^:]*:[0-9]*\):[[:space:]]*/\1: include climbs out of its directory: /'
    echo "$(echo "$bad" | wc -l) include(s) with '..': include from the layer's root instead (such as \"pc/Waker.h\")"
    exit 1
fi
echo "no include with '..' under $*"
