#!/bin/sh
# Builds the music player's fuzz target with clang and runs it for a bounded time.
#   fuzz/run.sh [SECONDS]        default 30
# New inputs collect in build-fuzz/fuzz/corpus; crashes are written to build-fuzz/fuzz/.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-30}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DWITH_FUZZ=ON -DWITH_SDL=OFF -G Ninja >/dev/null
cmake --build build-fuzz --target rad_fuzz
mkdir -p build-fuzz/fuzz/corpus
cd build-fuzz/fuzz
exec ./rad_fuzz -max_total_time="$seconds" -timeout=10 -print_final_stats=1 corpus ../../fuzz/corpus
