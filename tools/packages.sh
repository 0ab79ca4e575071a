# Sourced by tools/dev.sh and tools/ci-hardening.sh.
#   ensure_packages [APT-GET-OPTION...] -- PACKAGE...
# Installs the Debian packages that are missing when run as root; otherwise
# prints the one apt-get line that installs them and exits with 1.
ensure_packages() {
  local options=() missing=() p
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    options+=("$1")
    shift
  done
  shift
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >/dev/null
    apt-get install -y -qq "${options[@]}" "${missing[@]}" >/dev/null
  else
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get install -y ${options[*]:+${options[*]} }${missing[*]}" >&2
    exit 1
  fi
}
