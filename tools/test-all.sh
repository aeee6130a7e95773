#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite in the
# normal and the sanitizer configurations, and gives each fuzz target a short run.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
for preset in default asan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
tools/fuzz-smoke.sh
