#!/usr/bin/env bash
# Configures and builds the two builds:
#   build/       gcc, the product build (programs in build/bin, tests, benchmarks)
#   build-asan/  clang with AddressSanitizer + UndefinedBehaviorSanitizer, tests and fuzz targets
set -euo pipefail
usage="usage: scripts/build.sh [normal|asan|all]
  normal  build/: gcc, RelWithDebInfo; programs in build/bin, tests in build/tests,
          benchmarks in build/bench
  asan    build-asan/: clang with AddressSanitizer + UndefinedBehaviorSanitizer, Debug; tests
          and the fuzz targets (build-asan/fuzz)
  all     both (the default)
Configures the build folder when needed and builds it with all CPUs (ccache when installed)."
case ${1:-all} in
  -h | --help) echo "$usage"; exit 0 ;;
  normal | asan | all) what=${1:-all} ;;
  *) echo "build.sh: unknown build \"$1\" (scripts/build.sh --help shows the usage)" >&2; exit 2 ;;
esac
if (($# > 1)); then
  echo "build.sh: one build at a time (scripts/build.sh --help shows the usage)" >&2
  exit 2
fi
cd "$(dirname "$0")/.."
jobs=$(nproc)
# shellcheck source=lib/ccache_launcher.bash
source scripts/lib/ccache_launcher.bash

if [[ $what == normal || $what == all ]]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ "${launcher[@]}" >/dev/null
  cmake --build build -j "$jobs"
fi
if [[ $what == asan || $what == all ]]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DUPDATER_SANITIZE=ON -DUPDATER_FUZZ=ON -DUPDATER_BENCH=OFF "${launcher[@]}" >/dev/null
  cmake --build build-asan -j "$jobs"
fi
