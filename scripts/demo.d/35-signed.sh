#!/usr/bin/env bash
# Signed packages: the installed firmware's updater checks the uploaded folder with --verify,
# a signed package updates; a package whose kernel image was changed after signing is refused
# before anything changes (exit code 11), and the flash is untouched.
set -euo pipefail
cd "$(dirname "$0")/../.."
bin=${UPDATER_BIN_DIR:-$PWD/build/bin}
box=$(mktemp -d /tmp/demo-signed-XXXXXX)
trap 'rm -rf "$box"' EXIT

source scripts/demo.d/as_user.bash
run() {  # run <appliance> <args...>: the package's updater, from its folder
  local dir=$1
  shift
  (cd "$dir/volume1/upd@te" && UPDATER_ROOT=$dir UPDATER_LOG=$dir/.syslog as_user ./updater "$@")
}

for kind in signed tampered; do
  dir=$box/$kind
  if [[ $kind == signed ]]; then "$bin/mkappliance" "$dir" >/dev/null; else "$bin/mkappliance" "$dir" --tampered >/dev/null; fi
  echo "== $kind package: the trusted key $(ls "$dir/etc.defaults/updater/keys"), MANIFEST:"
  sed 's/^/  /' "$dir/volume1/upd@te/MANIFEST" | head -n 4
  echo "  ..."
  echo "== updater --verify /volume1/upd@te   (the installed firmware's program, before the package's own)"
  code=0
  run "$dir" --verify /volume1/upd@te | sed 's/^/  /' || code=$?
  echo "  exit code: $code"
  before=$(cksum <"$dir/.board/chip")
  echo "== ./updater"
  code=0
  run "$dir" >/dev/null 2>&1 || code=$?
  echo "exit code: $code    last progress value: [$(cut -d: -f1,2 "$dir/tmp/update.progress")]"
  echo "update log:"
  sed 's/^[^\t]*\t/  /' "$dir/var/log/kivoupdate.log"
  grep 'package check' "$dir/.syslog" | sed 's/^[0-9]* /  /' | head -n 1
  if [[ $before == "$(cksum <"$dir/.board/chip")" ]]; then echo "flash chip: unchanged"; else echo "flash chip: rewritten"; fi
  [[ -f $dir/volume1/KivoUpgrade.sha256 ]] && echo "KivoUpgrade.sha256: $(cat "$dir/volume1/KivoUpgrade.sha256")"
  echo
done
