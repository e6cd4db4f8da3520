#!/usr/bin/env bash
# Configures and builds the two builds:
#   build/       gcc, the product build (programs in build/bin, tests, benchmarks)
#   build-asan/  clang with AddressSanitizer + UndefinedBehaviorSanitizer, tests and fuzz targets
# Usage: scripts/build.sh [normal|asan|all]   (default: all)
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}
jobs=$(nproc)
# ccache, when installed, keeps rebuilds of other checkouts and of CI reruns short.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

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
