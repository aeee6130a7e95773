#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite in the
# normal and the sanitizer configurations, the concurrency tests under
# ThreadSanitizer, and gives each fuzz target a short run.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
for preset in default asan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done
# The tests that race threads against each other also run under ThreadSanitizer.
cmake --preset tsan >/dev/null
cmake --build --preset tsan --target kestrix_tests_colour
build/tsan/tests/kestrix_tests_colour --gtest_filter='*Concurrency*'
tools/fuzz-smoke.sh
