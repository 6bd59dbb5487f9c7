#!/usr/bin/env bash
# Builds the fuzz targets with clang (separate build folder) and runs each on
# its corpus for the given number of seconds.
#   scripts/fuzz.sh [seconds] [target ...]     (default 20 s, all targets)
# Crashes are written to $BUILD/crashes/<target>/ and make the script fail.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${MERCALO_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}
SECONDS_EACH=${1:-20}
shift || true
TARGETS=("$@")
[ ${#TARGETS[@]} -gt 0 ] || TARGETS=(nfe ibpt ini template sat cep expr)
CXX=${MERCALO_FUZZ_CXX:-$(command -v clang++-14 || command -v clang++)}

if [ ! -f "$BUILD/build.ninja" ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$CXX" \
    -DMERCALO_FUZZ=ON -DMERCALO_TESTS=OFF -DMERCALO_BENCH=OFF
fi
cmake --build "$BUILD" -j "$(nproc)" --target "${TARGETS[@]/#/fuzz_}"

status=0
for t in "${TARGETS[@]}"; do
  corpus=$BUILD/corpus/$t
  crashes=$BUILD/crashes/$t
  mkdir -p "$corpus" "$crashes"
  echo "== fuzz_$t for ${SECONDS_EACH}s"
  if ! ASAN_OPTIONS=detect_leaks=0 "$BUILD/fuzz/fuzz_$t" -max_total_time="$SECONDS_EACH" -timeout=10 \
      -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 -artifact_prefix="$crashes/" \
      "$corpus" "$ROOT/fuzz/seeds/$t" 2>"$BUILD/fuzz_$t.log"; then
    echo "fuzz_$t FAILED: see $BUILD/fuzz_$t.log and $crashes/"
    tail -40 "$BUILD/fuzz_$t.log"
    status=1
  else
    grep -E "stat::number_of_executed_units|cov:" "$BUILD/fuzz_$t.log" | tail -2
  fi
done
exit $status
