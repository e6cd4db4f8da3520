#!/usr/bin/env bash
# What the demo shows, on the built tree (scripts/demo builds first).
set -euo pipefail
cd "$(dirname "$0")/.."
echo "Built programs:"
ls build/bin
