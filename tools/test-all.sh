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
tsan_suites=(colour api jobs)
cmake --build --preset tsan --target "${tsan_suites[@]/#/kestrix_tests_}"
# ThreadSanitizer cannot map its shadow memory under some kernels' address
# randomisation; run without it where the system lets us.
no_aslr=()
if setarch "$(uname -m)" -R true 2>/dev/null; then no_aslr=(setarch "$(uname -m)" -R); fi
for suite in "${tsan_suites[@]}"; do
  "${no_aslr[@]}" build/tsan/tests/kestrix_tests_$suite --gtest_filter='*Concurrency*'
done
tools/fuzz-smoke.sh
