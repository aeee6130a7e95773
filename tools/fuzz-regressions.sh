#!/usr/bin/env bash
# Runs the clip and trim fuzz targets once on each of their regression seeds
# (fuzz/regression_clips.h) and prints, per seed, the violations it reports.
# Builds the fuzz preset first unless KX_FUZZ_NO_BUILD is set. Exits non-zero
# when any seed reports one. Usage: tools/fuzz-regressions.sh [build dir]
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/fuzz}
if [ -z "${KX_FUZZ_NO_BUILD:-}" ]; then
  cmake --preset fuzz >/dev/null && cmake --build --preset fuzz >/dev/null || exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for name in clip_reader trim_job; do
  target=$build/fuzz/kestrix_fuzz_$name
  seeds=$work/$name
  mkdir -p "$seeds" "$work/tmp"
  # With -runs=0 a target writes its seeds and runs none.
  TMPDIR="$work/tmp" KX_FUZZ_WRITE_SEEDS="$seeds" "$target" -runs=0 "$work/tmp" >/dev/null 2>&1
  for seed in "$seeds"/regression-*; do
    report=$(TMPDIR="$work/tmp" "$target" -runs=1 "$seed" 2>&1 | grep '^violation: ')
    if [ -n "$report" ]; then
      failed=1
      echo "$name $(basename "$seed"):"
      sed 's/^/  /' <<<"$report"
    else
      echo "$name $(basename "$seed"): no violation"
    fi
    rm -rf "$work/tmp"/*
  done
done
exit $failed
