#!/usr/bin/env bash
# Runs the clip and trim fuzz targets once on each of their regression seeds
# (fuzz/regression_clips.h) and prints, per seed, the violations it reports,
# or how its run ended when it did not end cleanly: a trim that did not
# complete within the trim target's deadline, a run past libFuzzer's or this
# script's time limit, a non-zero exit (a crash, an abort), a sanitizer report
# or files left in its temporary folder. Exits non-zero when any seed fails
# so, or when a target writes no regression seeds. Builds the fuzz preset
# first unless KX_FUZZ_NO_BUILD is set; KX_FUZZ_PENDING is passed on
# (fuzz/pending_checks.h).
# usage: tools/fuzz-regressions.sh [build dir]
set -uo pipefail
source "$(dirname "$0")/script-usage.sh"
take_arguments 1 "$@"
cd "$(dirname "$0")/.."
build=${1:-build/fuzz}
# Per seed: libFuzzer's own limit, and a harder one for a run that hangs
# where libFuzzer's cannot reach it (at exit, in a destructor).
seconds=${KX_FUZZ_SEED_SECONDS:-30}
if [ -z "${KX_FUZZ_NO_BUILD:-}" ]; then
  cmake --preset fuzz >/dev/null && cmake --build --preset fuzz >/dev/null || exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
sanitizer='^==[0-9]+==(ERROR|WARNING): |^SUMMARY: [A-Za-z]+Sanitizer|: runtime error: |^==[0-9]+== ERROR: libFuzzer'
# What libFuzzer prints when a limit stops a run: the abort of a target that
# gave up (after its violations, or at the trim's deadline), or its own timeout.
stopped='ERROR: libFuzzer: (deadly signal|timeout)'
# What the trim target prints before it aborts at its deadline (fuzz/trim_job.cpp).
deadline='^trim did not complete within the deadline$'
for name in clip_reader trim_job; do
  target=$build/fuzz/kestrix_fuzz_$name
  seeds=$work/$name
  mkdir -p "$seeds" "$work/tmp"
  # With -runs=0 a target writes its seeds and runs none.
  if ! TMPDIR="$work/tmp" KX_FUZZ_WRITE_SEEDS="$seeds" "$target" -runs=0 "$work/tmp" >"$work/log" 2>&1; then
    failed=1
    echo "$name: writing its seeds failed:"
    tail -n 20 "$work/log" | sed 's/^/  /'
  fi
  shopt -s nullglob
  written=("$seeds"/regression-*)
  shopt -u nullglob
  if [ ${#written[@]} -eq 0 ]; then
    failed=1
    echo "$name: no regression seeds written"
  fi
  for seed in "${written[@]}"; do
    rm -rf "$work/tmp" && mkdir -p "$work/tmp"
    # In a subshell of its own, so that the shell's note of a signal stays out of the report.
    (TMPDIR="$work/tmp" timeout -k 10 $((seconds * 2)) "$target" -runs=1 -timeout="$seconds" -rss_limit_mb=2048 \
      "$seed" >"$work/log" 2>&1; exit $?) 2>/dev/null
    status=$?
    report=$(grep -E '^violation: ' "$work/log")
    problems=()
    limit=
    if grep -Eq "$deadline" "$work/log"; then
      limit="trim deadline exceeded"
    elif grep -Eq '^==[0-9]+== ERROR: libFuzzer: timeout' "$work/log"; then
      limit="timed out: past libFuzzer's limit of ${seconds} s"
    elif [ $status -eq 124 ] || [ $status -eq 137 ]; then
      limit="timed out: killed after $((seconds * 2)) s"
    fi
    [ -z "$limit" ] || problems+=("$limit")
    if [ -n "$report" ] || [ -n "$limit" ]; then
      # A target aborts once it has reported an input's violations, and at
      # the trim's deadline; only a sanitizer's report says more.
      grep -Ev "$stopped" "$work/log" | grep -Eq "$sanitizer" && problems+=("sanitizer report")
    else
      [ $status -eq 0 ] || problems+=("exit status $status")
      grep -Eq "$sanitizer" "$work/log" && problems+=("sanitizer report")
      left=$(ls -A "$work/tmp")
      [ -z "$left" ] || problems+=("left in its temporary folder: $left")
    fi
    if [ -z "$report" ] && [ ${#problems[@]} -eq 0 ]; then
      echo "$name $(basename "$seed"): no violation"
      continue
    fi
    failed=1
    echo "$name $(basename "$seed"):"
    [ -z "$report" ] || sed 's/^/  /' <<<"$report"
    for problem in "${problems[@]}"; do echo "  run did not end cleanly: $problem"; done
    if [ ${#problems[@]} -ne 0 ]; then
      # What the run said last, without the violations already shown.
      grep -Ev '^violation: |^(INFO|MERGE|#|NOTE:)|^ +(#[0-9]+ |Combine )|^$' "$work/log" | tail -n 8 | sed 's/^/  | /'
    fi
  done
done
exit $failed
