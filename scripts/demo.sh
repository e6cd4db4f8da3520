#!/usr/bin/env bash
# What the demo shows, on the built tree (scripts/demo builds first). Each part of the system
# adds a section as scripts/demo.d/NN-name.sh; they run in order.
set -euo pipefail
case ${1:-} in
  -h | --help)
    echo "usage: scripts/demo.sh
The demo on an already built build/ (scripts/demo installs and builds first): runs each section
scripts/demo.d/NN-name.sh in order."
    exit 0 ;;
  "") ;;
  *) echo "demo.sh: takes no arguments (scripts/demo.sh --help shows the usage)" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
echo "Built programs: $(ls build/bin | tr '\n' ' ')"
shopt -s nullglob
for section in scripts/demo.d/*.sh; do
  bash "$section"
done
