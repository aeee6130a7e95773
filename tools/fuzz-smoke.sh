#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time.
# A crash, leak or sanitizer report fails the run. KX_FUZZ_SECONDS sets
# each target's time (10 s unless set; the slow targets get a multiple).
#
# usage: tools/fuzz-smoke.sh
set -euo pipefail
source "$(dirname "$0")/script-usage.sh"
take_arguments 0 "$@"
cd "$(dirname "$0")/.."
seconds=${KX_FUZZ_SECONDS:-10}
# Targets that run only tens or hundreds of inputs a second get a multiple of
# the time, so that each reaches a few thousand inputs; with the default the
# whole smoke stays under 20 s per target.
declare -A share=([kestrix_fuzz_scheduler_submit]=10 [kestrix_fuzz_output_stage_b]=5)
# Extra libFuzzer flags for one target. The scheduler's seeds are the 40-byte
# control block alone and the header patches follow it, 3 bytes each; libFuzzer
# grows its inputs from the seeds' length far too slowly for the smoke, so that
# target may use up to 72 patches from the start.
declare -A flags=([kestrix_fuzz_scheduler_submit]="-max_len=256 -len_control=0")
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
tools/check-build-order.py build/fuzz include/KestrixAPI.h
# Each target gets an empty temporary folder and must leave it empty.
tmp=$PWD/build/fuzz/tmp
shopt -s nullglob
for target in build/fuzz/fuzz/kestrix_fuzz_*; do
  name=$(basename "$target")
  corpus=build/fuzz/corpus/$name
  time=$((seconds * ${share[$name]:-1}))
  mkdir -p "$corpus"
  rm -rf "$tmp" && mkdir -p "$tmp"
  echo "fuzzing $name for ${time}s"
  # Each target writes its own seeds into the corpus when asked (fuzz/README.md).
  TMPDIR="$tmp" KX_FUZZ_WRITE_SEEDS="$corpus" "$target" -max_total_time="$time" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 ${flags[$name]:-} "$corpus" 2>&1 | tail -n 12
  left=$(ls -A "$tmp")
  if [ -n "$left" ]; then
    echo "$name left in its temporary folder: $left" >&2
    exit 1
  fi
done
rm -rf "$tmp"
