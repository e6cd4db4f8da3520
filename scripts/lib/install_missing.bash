# Sourced by the scripts that need Debian packages. install_missing TAG PACKAGE... installs, with
# apt-get (through sudo when not root), those of the packages that are not installed and
# configured; returns apt-get's status.
#
# Recommended packages are left out: none is needed here, and clang's pull in python3, whose
# configuration fails on a machine that keeps another package's stale python hook (dpkg then
# leaves the whole install half done).
install_missing() {
  local tag=$1 p missing=()
  shift
  for p in "$@"; do
    [[ $(dpkg-query -W -f='${Status}' "$p" 2>/dev/null) == "install ok installed" ]] ||
      missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  echo "$tag: installing ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
      -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold "${missing[@]}"
}
