#!/usr/bin/env bash
# What the demo shows, on the built tree (scripts/demo builds first). Each part of the system
# adds a section as scripts/demo.d/NN-name.sh; they run in order.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "Built programs: $(ls build/bin | tr '\n' ' ')"
shopt -s nullglob
for section in scripts/demo.d/*.sh; do
  bash "$section"
done
