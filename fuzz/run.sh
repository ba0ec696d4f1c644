#!/bin/sh
# Builds a fuzz target with clang and runs it for a bounded time: rad_fuzz (the music player,
# the default), capture_fuzz (the readers of sound chip captures) or advert_fuzz (the reader of
# advert files).
#   fuzz/run.sh [SECONDS] [TARGET]        default 30 rad_fuzz
# New inputs collect in build-fuzz/fuzz/corpus (capture_corpus, advert_corpus); crashes are
# written to build-fuzz/fuzz/.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-30}
target=${2:-rad_fuzz}
case "$target" in
  rad_fuzz) corpus=corpus ;;
  capture_fuzz) corpus=capture_corpus ;;
  advert_fuzz) corpus=advert_corpus ;;
  *) echo "fuzz/run.sh: no fuzz target $target (rad_fuzz, capture_fuzz, advert_fuzz)" >&2; exit 2 ;;
esac
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DWITH_FUZZ=ON -DWITH_SDL=OFF -G Ninja >/dev/null
cmake --build build-fuzz --target "$target"
mkdir -p "build-fuzz/fuzz/$corpus"
cd build-fuzz/fuzz
exec "./$target" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 "$corpus" "../../fuzz/$corpus"
