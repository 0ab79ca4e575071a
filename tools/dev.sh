#!/usr/bin/env bash
# Builds orvix and either starts it on its demo stream or runs the tests.
#   tools/dev.sh demo   build, then run the monitor on the built-in demo
#   tools/dev.sh test   build, then run every test
# Missing Debian packages are installed when run as root; otherwise the one
# apt-get line that installs them is printed.
set -euo pipefail

mode=${1:-}
case "$mode" in
  demo|test) ;;
  *) echo "usage: tools/dev.sh demo|test" >&2; exit 2 ;;
esac
shift

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"

packages=(cmake g++ make pkg-config libncurses-dev libcli11-dev libjack-jackd2-dev libasound2-dev)
if [ "$mode" = test ]; then
  # jackd2 brings jackd, jack_wait, jack_lsp and jack_midi_dump.
  packages+=(googletest libgtest-dev libgmock-dev nlohmann-json3-dev tmux jackd2 socat)
  # the install tests: man -l, the completion, the Debian package, lintian
  packages+=(man-db bash-completion dpkg-dev file lintian)
  # the screenshot tool's test
  packages+=(python3)
  # the ALSA cases, in a VM with Debian's kernel and its sequencer
  packages+=(qemu-system-x86 linux-image-amd64 alsa-utils busybox-static)
fi

source "$root/tools/packages.sh"
ensure_packages --no-install-recommends -- "${packages[@]}"

tests=ON
[ "$mode" = test ] || tests=OFF
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVIX_TESTS=$tests \
      ${ORVIX_WERROR:+-DORVIX_WERROR=$ORVIX_WERROR} >/dev/null
cmake --build "$build" -j"$(nproc)"

if [ "$mode" = demo ]; then
  exec "$build/orvix" --in demo "$@"
fi
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"
