#!/bin/sh
# Host CPU of a program under the window host, as a share of one core over a stretch of wall
# time after a warm-up, with the host's own figures (printed when BBSADS_HOST_STATS is set):
# refreshes and new pictures per emulated second, frames shown, pacing, the sound queue.
#   host/sdl/window_bench.sh [BUILD_DIR] [PROGRAM] [SECONDS] [PROGRAM OPTIONS...]
# defaults: build, loader, 10. Without a DISPLAY it starts a virtual X server (Xvfb) of its own.
set -eu
build=${1:-build}
program=${2:-loader}
seconds=${3:-10}
[ $# -ge 3 ] && shift 3 || shift $#
out=$(mktemp -d)
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$out"
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  # Xvfb picks a free display number and writes it to the file descriptor given.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset 3>"$out/display" >/dev/null 2>&1 &
  xvfb=$!
  tries=0
  while [ ! -s "$out/display" ]; do
    tries=$((tries + 1))
    [ "$tries" -gt 100 ] && { echo "Xvfb did not start" >&2; exit 1; }
    sleep 0.1
  done
  DISPLAY=":$(head -n 1 "$out/display")"
  export DISPLAY
fi
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
BBSADS_HOST_STATS=1 "$build/bin/$program" "$@" >"$out/stdout" 2>"$out/stderr" &
pid=$!
sleep 3
t0=$(ticks "$pid")
w0=$(date +%s.%N)
sleep "$seconds"
t1=$(ticks "$pid")
w1=$(date +%s.%N)
kill -TERM "$pid"
wait "$pid" || true
awk -v t0="$t0" -v t1="$t1" -v w0="$w0" -v w1="$w1" -v hz="$hz" -v p="$program" 'BEGIN {
  printf "%s: host CPU %.1f%% of one core over %.1f s of wall time\n", p,
         100 * (t1 - t0) / hz / (w1 - w0), w1 - w0 }'
grep "^$program: " "$out/stderr" || true
