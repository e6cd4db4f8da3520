#!/usr/bin/env bash
# Runs every fuzz target of build-asan for N seconds (default 5), each from its seed corpus in
# fuzz/corpus/<target> when there is one. Findings are written to build-asan/fuzz-findings.
# Longer run: scripts/fuzz.sh 600
set -euo pipefail
usage="usage: scripts/fuzz.sh [SECONDS]
Runs every fuzz target of build-asan/fuzz for SECONDS each (default 5), from its seed corpus
fuzz/corpus/<target> when there is one. Build the targets first: scripts/build.sh asan.
Findings land in build-asan/fuzz-findings; exit 1 on the first finding or when no target is
built, 2 on a bad argument."
case ${1:-5} in
  -h | --help) echo "$usage"; exit 0 ;;
  *[!0-9]* | 0) echo "fuzz.sh: \"$1\" is not a number of seconds (scripts/fuzz.sh --help shows the usage)" >&2; exit 2 ;;
esac
if (($# > 1)); then
  echo "fuzz.sh: one number of seconds (scripts/fuzz.sh --help shows the usage)" >&2
  exit 2
fi
seconds=${1:-5}
cd "$(dirname "$0")/.."
shopt -s nullglob
mkdir -p build-asan/fuzz-findings
targets=()
for file in build-asan/fuzz/*; do
  [[ -f $file && -x $file ]] && targets+=("$file")  # the folder also holds CMake's own files
done
if ((${#targets[@]} == 0)); then
  echo "fuzz: no fuzz targets in build-asan/fuzz: build them first with scripts/build.sh asan" >&2
  exit 1
fi
for target in "${targets[@]}"; do
  name=$(basename "$target")
  work=build-asan/fuzz-work/$name
  mkdir -p "$work"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  echo "== fuzz $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -artifact_prefix=build-asan/fuzz-findings/"$name"- \
    -print_final_stats=1 "$work" "${seeds[@]}" 2>&1 | grep -E '^(stat::number_of_executed_units|==|SUMMARY)' || true
  findings=(build-asan/fuzz-findings/"$name"-*)
  if ((${#findings[@]})); then
    echo "fuzz: $name found a failing input"
    exit 1
  fi
done
