#!/usr/bin/env bash
# orvix installed like a Linux tool, from a build directory: `cmake
# --install --strip` into a temporary prefix puts the stripped binary, the
# gzipped man page, the bash completion, the copyright file and the gzipped
# changelog in place; the man page reads with `man -l`, has its sections
# and the same options as --help; the completion completes options and
# `--in j`; the copyright file carries LICENSE's notice and the changelog's
# top entry is this version; `cpack` makes a Debian package that holds the
# same files, its binary stripped, and depends on the packages of the
# libraries the binary links against. lintian_e2e.sh lints that package.
#
# Usage: install_e2e.sh BUILD-DIR. Exit code 77 (skipped) without man,
# dpkg-deb or cpack.
set -u

build=${1:?usage: install_e2e.sh BUILD-DIR}
for tool in man dpkg-deb dpkg-shlibdeps cpack file; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is not installed"
        exit 77
    fi
done
build=$(cd "$build" && pwd)
source_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8 LANG=C.UTF-8

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

prefix=$work/prefix
if ! cmake --install "$build" --prefix "$prefix" --strip >"$work/install.out" 2>&1; then
    cat "$work/install.out"
    fail "cmake --install"
    exit 1
fi
bin=$prefix/bin/orvix
page=$prefix/share/man/man1/orvix.1.gz
completion=$prefix/share/bash-completion/completions/orvix
copyright=$prefix/share/doc/orvix/copyright
changelog=$prefix/share/doc/orvix/changelog.gz
for f in "$bin" "$page" "$completion" "$copyright" "$changelog"; do
    [ -f "$f" ] || fail "not installed: ${f#"$prefix"/}"
done
[ -x "$bin" ] || fail "the installed binary is not executable"
[ $failures -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
[ -e "$prefix/share/man/man1/orvix.1" ] && fail "the man page is installed uncompressed too"
# gzip -9n: best compression (XFL 2 at byte 8), no name and no time stamp
# (FLG 0 at byte 3, MTIME 0 at bytes 4-7).
for f in "$page" "$changelog"; do
    header=$(od -An -tx1 -N9 "$f" | tr -d ' \n')
    [ "$header" = 1f8b08000000000002 ] || fail "${f#"$prefix"/}: not as gzip -9n makes it (header $header)"
done
stripped() { file -b "$1" | grep -q ', stripped'; }
stripped "$bin" || fail "cmake --install --strip: the binary is not stripped: $(file -b "$bin")"
[ $failures -eq 0 ] && echo "ok: cmake --install --strip puts the stripped binary, the man page and changelog gzipped, the completion, the copyright"

# The copyright file: machine-readable, MIT (Expat) for 2026 to the
# project, its licence text LICENSE's notice word for word.
before=$failures
for field in 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' 'Upstream-Name: orvix' \
             'Files: *' 'Copyright: 2026 orvix developers' 'License: Expat'; do
    grep -qxF "$field" "$copyright" || fail "copyright: no line '$field'"
done
sed -n '/^Permission is hereby granted/,$p' "$source_dir/LICENSE" >"$work/notice.want"
sed -n '/^License: Expat$/,$p' "$copyright" | sed -n '/^ Permission is hereby granted/,$p' |
    sed -e 's/^ \.$//' -e 's/^ //' >"$work/notice.got"
[ -s "$work/notice.want" ] || fail "LICENSE: no permission notice"
diff -u "$work/notice.want" "$work/notice.got" >"$work/notice.diff" ||
    fail "copyright: licence text differs from LICENSE:
$(tail -n +3 "$work/notice.diff" | grep '^[-+]' | head -5)"
version=$("$bin" --version | awk '{print $2}')
top=$(gzip -dc "$changelog" | head -1)
[[ $top == "orvix ($version) "* ]] || fail "changelog: top entry '$top', not for $version"
for feature in "Several --in merged" --ignore --channels --trace --thru; do
    gzip -dc "$changelog" | sed '/^ -- /q' | grep -qF -- "$feature" || fail "changelog: says nothing of $feature"
done
[ $failures -eq $before ] && echo "ok: copyright holds LICENSE's notice; the changelog's top entry is $version"

# The options --help lists, one a line, sorted.
"$bin" --help | grep -oE '^  --[a-z-]+' | tr -d ' ' | sort >"$work/help.options"
[ -s "$work/help.options" ] || fail "--help lists no options"

# The man page.
before=$failures
if MANWIDTH=100 MAN_KEEP_FORMATTING= man -l "$page" >"$work/page.raw" 2>"$work/man.err"; then
    sed 's/.\x08//g' "$work/page.raw" >"$work/page.txt"
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS SOURCES KEYS 'EXIT STATUS' EXAMPLES; do
        grep -qx "$section" "$work/page.txt" || fail "man page: no section $section"
    done
    [ -s "$work/man.err" ] && fail "man page: warnings: $(head -3 "$work/man.err")"
    sed -n '/^OPTIONS$/,/^SOURCES$/p' "$work/page.txt" | grep -oE '^       --[a-z-]+' | tr -d ' ' | sort \
        >"$work/man.options"
    diff -u "$work/help.options" "$work/man.options" >"$work/options.diff" ||
        fail "man page and --help differ in their options (- --help, + man page):
$(tail -n +3 "$work/options.diff" | grep '^[-+]')"
    grep -q "orvix $version" "$work/page.txt" || fail "man page: not of this version"
    for tool in aseqdump amidi jack_midi_dump; do
        sed -n '/^SEE ALSO$/,$p' "$work/page.txt" | grep -q "$tool(1)" || fail "man page: SEE ALSO names no $tool"
    done
    [ $failures -eq $before ] && echo "ok: man -l shows the page, its sections and the options of --help"
else
    fail "man -l failed: $(cat "$work/man.err")"
fi

# The completion, driven as bash drives it: COMP_LINE and COMP_WORDS for a
# line typed up to its end, then the function that `complete` names.
complete_line() {
    PATH="$prefix/bin:$PATH" bash --norc --noprofile -c '
        [ -f /usr/share/bash-completion/bash_completion ] && . /usr/share/bash-completion/bash_completion
        . "$1"
        function=$(complete -p orvix | sed -n "s/.*-F \([^ ]*\) .*/\1/p")
        [ -n "$function" ] || { echo "no completion function for orvix" >&2; exit 1; }
        COMP_LINE=$2
        COMP_POINT=${#COMP_LINE}
        read -ra COMP_WORDS <<<"$COMP_LINE"
        [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        "$function" orvix "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
        printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$1"
}
before=$failures
got=$(complete_line 'orvix --in j' | sort | tr '\n' ' ')
[ "$got" = "jack jack: " ] || fail "completion of 'orvix --in j': '$got', not 'jack jack: '"
got=$(complete_line 'orvix --in ' | sort | tr '\n' ' ')
[ "$got" = "alsa alsa: demo hex: jack jack: raw: rawmidi: serial: smf: " ] || fail "completion of 'orvix --in ': '$got'"
complete_line 'orvix --' | sort >"$work/completion.options"
diff -u "$work/help.options" "$work/completion.options" >"$work/completion.diff" ||
    fail "completion and --help differ in their options (- --help, + completion):
$(tail -n +3 "$work/completion.diff" | grep '^[-+]')"
got=$(complete_line 'orvix --dump-at i')
[ "$got" = idle ] || fail "completion of 'orvix --dump-at i': '$got'"
# After smf: only MIDI files and directories (bash breaks the word at ':',
# so the replies lack the kind); a list leaves out what it has.
mkdir -p "$work/files/songs"
touch "$work/files/a.mid" "$work/files/B.SMF" "$work/files/notes.txt" "$work/files/take.raw"
got=$(cd "$work/files" && complete_line 'orvix --in smf:' | sort | tr '\n' ' ')
[ "$got" = "B.SMF a.mid songs/ " ] || fail "completion of 'orvix --in smf:': '$got'"
got=$(cd "$work/files" && complete_line 'orvix --in raw:' | sort | tr '\n' ' ')
[ "$got" = "- B.SMF a.mid notes.txt songs/ take.raw " ] ||
    fail "completion of 'orvix --in raw:': '$got'"
got=$(complete_line 'orvix --ignore clock,sensing,' | tr '\n' ' ')
[[ $got != *clock,sensing,clock* && $got != *sensing,sensing* && $got == *clock,sensing,notes* ]] ||
    fail "completion of 'orvix --ignore clock,sensing,': '$got'"
got=$(complete_line 'orvix --ignore clock,c' | sort | tr '\n' ' ')
[ "$got" = "clock,common clock,controllers " ] || fail "completion of 'orvix --ignore clock,c': '$got'"
[ $failures -eq $before ] && echo "ok: bash completion of options, --in kinds and values"

# The Debian package.
before=$failures
if (cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/package") >"$work/cpack.out" 2>&1; then
    deb=$(ls "$work"/package/*.deb 2>/dev/null | head -1)
    if [ -n "$deb" ]; then
        dpkg-deb -c "$deb" | awk '{print $6}' >"$work/contents"
        for f in ./usr/bin/orvix ./usr/share/man/man1/orvix.1.gz ./usr/share/bash-completion/completions/orvix \
                 ./usr/share/doc/orvix/copyright ./usr/share/doc/orvix/changelog.gz; do
            grep -qx "$f" "$work/contents" || fail "package: no $f in $(tr '\n' ' ' <"$work/contents")"
        done
        dpkg-deb -x "$deb" "$work/unpacked"
        stripped "$work/unpacked/usr/bin/orvix" ||
            fail "package: the binary is not stripped: $(file -b "$work/unpacked/usr/bin/orvix")"
        dpkg-deb -I "$deb" >"$work/info"
        grep -q '^ Package: orvix$' "$work/info" || fail "package: not named orvix"
        depends=$(dpkg-deb -f "$deb" Depends)
        # Every library the binary needs, by the package that holds it.
        for lib in $(objdump -p "$bin" 2>/dev/null | awk '$1 == "NEEDED" {print $2}'); do
            path=$(ldd "$bin" | awk -v l="$lib" '$1 == l {print $3}')
            owner=""
            for p in "$path" "$(readlink -f "$path")" "/usr$path" "${path#/usr}"; do
                owner=$(dpkg -S "$p" 2>/dev/null | head -1 | cut -d: -f1) && [ -n "$owner" ] && break
            done
            if [ -z "$owner" ]; then
                fail "package: no Debian package holds $lib ($path)"
            elif ! tr ',|' '\n\n' <<<"$depends" | awk '{print $1}' | grep -qxF "$owner"; then
                fail "package: depends on '$depends', not on $owner (for $lib)"
            fi
        done
        grep -q 'libncursesw6' <<<"$depends" || fail "package: no dependency on libncursesw6: '$depends'"
        [ $failures -eq $before ] && echo "ok: Debian package holds the files, depends on: $depends"
    else
        fail "cpack made no .deb: $(cat "$work/cpack.out")"
    fi
else
    fail "cpack failed: $(cat "$work/cpack.out")"
fi

if [ $failures -gt 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "all passed"
