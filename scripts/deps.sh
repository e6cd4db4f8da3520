#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when any is missing.
set -euo pipefail
case ${1:-} in
  -h | --help)
    echo "usage: scripts/deps.sh
Installs the Debian packages that the build, the tests and the demo need (apt-get, through sudo
when not root), when any is missing; does nothing when all are installed."
    exit 0 ;;
  "") ;;
  *) echo "deps.sh: takes no arguments (scripts/deps.sh --help shows the usage)" >&2; exit 2 ;;
esac

PACKAGES=(
  cmake ninja-build g++ clang llvm-14 libclang-rt-14-dev ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  libicu-dev libsqlite3-dev libcrypt-dev
  libdb1-compat libdb5.3-dev
  libsodium-dev minisign
  xz-utils util-linux coreutils procps strace
)
# shellcheck source=lib/install_missing.bash
source "$(dirname "$0")/lib/install_missing.bash"
install_missing deps "${PACKAGES[@]}"
