#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite in the
# normal and the sanitizer configurations, the threaded suites under
# ThreadSanitizer, and gives each fuzz target a short run. Each build is
# checked for objects that read the generated public header without being
# ordered after its generation (such a build passes or fails by luck), and
# every command the README gives is run on the default build.
#
# usage: tools/test-all.sh
set -euo pipefail
source "$(dirname "$0")/script-usage.sh"
take_arguments 0 "$@"
cd "$(dirname "$0")/.."
tools/install-deps.sh
for preset in default asan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  tools/check-build-order.py "build/$preset" include/KestrixAPI.h
  ctest --preset "$preset"
done
# Every command the README gives, on the default build.
tools/check-readme-commands.py
# The tests that race threads against each other also run under ThreadSanitizer:
# the whole suites of the job engines, the API objects, the plug-ins and the
# reliability runs (a few seconds to half a minute each), the concurrency
# tests of the others, and the hosts that end while their jobs still run or
# unload the library.
cmake --preset tsan >/dev/null
cmake --build --preset tsan --target kestrix_tests_colour kestrix_tests_generated kestrix_tests_jobs \
  kestrix_tests_row_kernels_a kestrix_tests_row_kernels_b kestrix_tests_reliability kestrix_tests_api \
  kestrix_tests_plugins kestrix_tests_host
tools/check-build-order.py build/tsan include/KestrixAPI.h
# ThreadSanitizer cannot map its shadow memory under some kernels' address
# randomisation; run without it where the system lets us.
no_aslr=()
if setarch "$(uname -m)" -R true 2>/dev/null; then no_aslr=(setarch "$(uname -m)" -R); fi
"${no_aslr[@]}" build/tsan/tests/kestrix_tests_colour --gtest_filter='*Concurrency*'
"${no_aslr[@]}" build/tsan/tests/kestrix_tests_generated --gtest_filter='*Concurrency*'
"${no_aslr[@]}" build/tsan/tests/kestrix_tests_row_kernels_a --gtest_filter='*Concurrency*'
"${no_aslr[@]}" build/tsan/tests/kestrix_tests_row_kernels_b --gtest_filter='*Concurrency*'
for suite in jobs api plugins; do
  "${no_aslr[@]}" build/tsan/tests/kestrix_tests_$suite
done
# The soak of many clips and jobs on one codec.
"${no_aslr[@]}" build/tsan/tests/reliability/kestrix_tests_reliability
# Some host programs run oneTBB beside the library; the suppressions cover
# that uninstrumented library's own header code only.
tsan_options="suppressions=$PWD/tools/tsan-suppressions.txt ${TSAN_OPTIONS:-}"
TSAN_OPTIONS="$tsan_options" "${no_aslr[@]}" build/tsan/tests/host/kestrix_tests_host --gtest_filter='HostLifetime.*'
tools/fuzz-smoke.sh
KX_FUZZ_NO_BUILD=1 tools/fuzz-regressions.sh
