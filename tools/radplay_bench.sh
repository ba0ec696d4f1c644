#!/bin/sh
# Render speed of radplay on the headless emulated PC: emulated seconds of music per host
# second, host CPU per emulated second, and peak memory.
#   tools/radplay_bench.sh [BUILD_DIR] [SECONDS] [MODULE]
# defaults: build, 600, the tune of loader (BUILD_DIR/bin/tune.rad).
set -eu
build=${1:-build}
seconds=${2:-600}
module=${3:-$build/bin/tune.rad}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for mode in wav opl-log; do
  /usr/bin/time -v "$build/bin/radplay" "$module" --"$mode" "$out/render" --seconds "$seconds" \
    2>"$out/time" >/dev/null
  user=$(sed -n 's/.*User time (seconds): //p' "$out/time")
  sys=$(sed -n 's/.*System time (seconds): //p' "$out/time")
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$out/time")
  awk -v m="$mode" -v s="$seconds" -v u="$user" -v y="$sys" -v r="$rss" 'BEGIN {
    cpu = u + y
    printf "--%-8s %6.0f emulated s per host s, %.2f ms host CPU per emulated s, peak %d KiB\n",
           m, s / cpu, 1000 * cpu / s, r }'
done
