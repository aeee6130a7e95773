#!/usr/bin/env bash
# Run by hand, not by CI: decode-and-process of a 4096x2160 test-scene frame,
# as a host submits it through the public interface, against ffmpeg's 4:4:4
# intra profile decoding the same picture to rgba, on this machine in one run,
# with all cores and with one. Two scenes: smooth, and the same with
# film-grain-like noise; our frame is quantised to about ffmpeg's size.
# Installs ffmpeg when missing.
#
# Our jobs are timed twice: one at a time, each waited for before the next is
# submitted, and with a few kept in flight as a playback host queues frames.
# ffmpeg decodes a movie of as many frames as each figure covers, once with
# frame threads and once with slice threads; the faster of the two counts.
#
# It builds the bench host with the SIMD services libraries, and on a
# processor with AVX2 refuses to time another instruction set.
#
# usage: bench/compare-intra-codec.sh [repeats [jobs in flight]]
#   (20 repeats and 3 jobs in flight unless given)
set -euo pipefail
source "$(dirname "$0")/../tools/script-usage.sh"
take_arguments 2 "$@"
number() { [[ $1 =~ ^[0-9]+$ ]] && (($1 >= 1)); }
if { (($# >= 1)) && ! number "$1"; } || { (($# == 2)) && ! number "$2"; }; then
  usage >&2
  exit 2
fi
cd "$(dirname "$0")/.."
repeats=${1:-20}
in_flight=${2:-3}
width=4096
height=2160

if ! command -v ffmpeg >/dev/null; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq ffmpeg
fi
cmake --preset default >/dev/null
# The services libraries are named too: the bench host times the best
# instruction set only when they sit beside libkestrix.so.
cmake --build --preset default --target kestrix-picture-bench kestrix-host-bench VektaneAVX VektaneAVX2 >/dev/null
maker=build/default/tools/picture/kestrix-picture-bench
host=build/default/tools/host/kestrix-host-bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cores=$(nproc)
value() { awk -v k="$1" '$1 == k { print $2 }' "$2"; }

# ffmpeg: user+system and real seconds from -benchmark over the whole movie,
# per frame in ms.
ffmpeg_decode() {  # movie threads thread_type -> "cpu_ms wall_ms"
  ffmpeg -hide_banner -nostats -threads "$2" -thread_type "$3" -benchmark -i "$1" \
    -pix_fmt rgba -f null - 2>&1 |
    awk -v n="$repeats" '/bench: utime/ {
      for (i = 1; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] + 0 }
      printf "%.3f %.3f\n", (v["utime"] + v["stime"]) * 1000 / n, v["rtime"] * 1000 / n }'
}
# The faster (in wall time) of frame and slice threading.
ffmpeg_fastest() {  # movie threads -> "cpu_ms wall_ms thread_type"
  for type in frame slice; do
    read -r cpu wall < <(ffmpeg_decode "$1" "$2" "$type")
    echo "$cpu $wall $type"
  done | sort -g -k2,2 | head -n 1
}

rows=()
for scene in smooth grain; do
  grain=0
  [ "$scene" = grain ] && grain=1
  # The same picture for both: the scene decoded by us, then encoded by each
  # codec, ours at about the other's compressed size.
  "$maker" source $width $height $grain "$work/$scene.rgb48" >"$work/$scene-source.txt"
  size=$(value source_size "$work/$scene-source.txt")
  copy=$(value memcpy_bytes_per_second "$work/$scene-source.txt")
  ffmpeg -hide_banner -loglevel error -f rawvideo -pix_fmt rgb48le -s "$size" -stream_loop $((repeats - 1)) \
    -i "$work/$scene.rgb48" -c:v prores_ks -profile:v 4444 -pix_fmt yuv444p10le -frames:v "$repeats" "$work/$scene.mov"
  ff_bytes=$(ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 "$work/$scene.mov" |
    awk '{ total += $1; ++n } END { printf "%d", total / n }')
  "$maker" clip $width $height $grain "$ff_bytes" "$work/$scene.ktrx" >"$work/$scene-clip.txt"
  for threads in "$cores" 1; do
    out="$work/$scene-$threads.txt"
    "$host" "$work/$scene.ktrx" "$threads" "$repeats" >"$out"
    queued="$work/$scene-$threads-queued.txt"
    "$host" "$work/$scene.ktrx" "$threads" "$repeats" 0 all "$in_flight" >"$queued"
    read -r ff_cpu ff_wall ff_type < <(ffmpeg_fastest "$work/$scene.mov" "$threads")
    rows+=("$scene $threads $(value compressed_bytes "$work/$scene-clip.txt") $ff_bytes $ff_cpu $ff_wall $ff_type \
$(value rgbau8_full_cpu_ms "$out") $(value rgbau8_full_wall_ms "$out") $(value rgbf32_full_cpu_ms "$out") \
$(value rgbau8_half_cpu_ms "$out") $(value rgbau8_quarter_cpu_ms "$out") $(value rgbau8_eighth_cpu_ms "$out") \
$(value rgbau8_full_output_bytes "$out") $copy $(value step "$work/$scene-clip.txt") \
$(value rgbau8_full_cpu_ms "$queued") $(value rgbau8_full_wall_ms "$queued") $(value rgbf32_full_cpu_ms "$queued")")
    isa=$(value instruction_set "$out")
    if grep -qw avx2 /proc/cpuinfo && [ "$isa" != AVX2 ]; then
      echo "compare-intra-codec: the bench host decoded with $isa on a processor with AVX2" >&2
      exit 1
    fi
  done
done

echo "Frame ${width}x${height}, $repeats frames per figure; ours: test encoder, coding mode 0 (coefficient step in"
echo "brackets), decode-and-process jobs through libkestrix.so's public interface with the $isa kernels;"
echo "ffmpeg: prores_ks 4444 yuv444p10le, a movie of $repeats frames decoded to rgba with -threads set to the"
echo "threads column, the faster of -thread_type frame and slice (in brackets). Times are per frame: CPU is"
echo "user + system time of the whole process, wall the elapsed time; ratios are ours over ffmpeg's."
echo
printf '%-7s %7s %15s %10s %10s %10s %10s %17s %9s %10s %9s %10s\n' scene threads "ours B/fr" "ff B/fr" \
  "ours cpu" "ours wall" "ff cpu" "ff wall" "cpu ratio" "wall ratio" "F32 cpu" "par. eff."
# One-thread CPU per scene, one job at a time and with jobs in flight: the
# parallel-efficiency columns' reference.
declare -A one_thread_cpu one_thread_queued
for row in "${rows[@]}"; do
  read -r scene threads ours ff ff_cpu ff_wall ff_type cpu wall f32 half quarter eighth bytes copy step q_cpu q_wall q_f32 <<<"$row"
  if [ "$threads" = 1 ]; then
    one_thread_cpu[$scene]=$cpu
    one_thread_queued[$scene]=$q_cpu
  fi
done
for row in "${rows[@]}"; do
  read -r scene threads ours ff ff_cpu ff_wall ff_type cpu wall f32 half quarter eighth bytes copy step q_cpu q_wall q_f32 <<<"$row"
  eff=$(awk -v a="${one_thread_cpu[$scene]}" -v b="$cpu" 'BEGIN { printf "%.2f", a / b }')
  awk -v s="$scene" -v t="$threads" -v o="$ours" -v st="$step" -v f="$ff" -v c="$cpu" -v w="$wall" \
    -v fc="$ff_cpu" -v fw="$ff_wall" -v ft="$ff_type" -v f32="$f32" -v e="$eff" 'BEGIN {
      printf "%-7s %7d %15s %10d %7.2f ms %7.2f ms %7.2f ms %17s %9.2f %10.2f %6.1f ms %10s\n",
             s, t, sprintf("%d [%d]", o, st), f, c, w, fc, sprintf("%.2f ms [%s]", fw, ft), c / fc, w / fw, f32, e }'
done
echo
echo "The same with $in_flight jobs in flight, each on a frame object of its own:"
printf '%-7s %7s %10s %10s %10s %17s %9s %10s %9s %10s\n' scene threads "ours cpu" "ours wall" "ff cpu" "ff wall" \
  "cpu ratio" "wall ratio" "F32 cpu" "par. eff."
for row in "${rows[@]}"; do
  read -r scene threads ours ff ff_cpu ff_wall ff_type cpu wall f32 half quarter eighth bytes copy step q_cpu q_wall q_f32 <<<"$row"
  awk -v s="$scene" -v t="$threads" -v c="$q_cpu" -v w="$q_wall" -v fc="$ff_cpu" -v fw="$ff_wall" -v ft="$ff_type" \
    -v f32="$q_f32" -v one="${one_thread_queued[$scene]}" 'BEGIN {
      printf "%-7s %7d %7.2f ms %7.2f ms %7.2f ms %17s %9.2f %10.2f %6.1f ms %10.2f\n",
             s, t, c, w, fc, sprintf("%.2f ms [%s]", fw, ft), c / fc, w / fw, f32, one / c }'
done
echo
echo "Reduced resolutions (CPU time of full over reduced, RGBAU8), and the process stage's output rate:"
for row in "${rows[@]}"; do
  read -r scene threads ours ff ff_cpu ff_wall ff_type cpu wall f32 half quarter eighth bytes copy step q_cpu q_wall q_f32 <<<"$row"
  awk -v s="$scene" -v t="$threads" -v c="$cpu" -v h="$half" -v q="$quarter" -v e="$eighth" -v b="$bytes" \
    -v w="$wall" -v m="$copy" 'BEGIN {
      printf "  %-7s %3d threads: half %5.1fx  quarter %5.1fx  eighth %5.1fx   writes %6.2f GB/s of %6.2f GB/s memcpy\n",
             s, t, c / h, c / q, c / e, b / (w / 1000) / 1e9, m / 1e9 }'
done
echo
echo "Targets: cpu ratio <= 0.4, parallel efficiency (one-thread CPU over P-thread CPU) >= 0.8,"
echo "half/quarter/eighth at least 3.5x/12x/40x cheaper than full."
