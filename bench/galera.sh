#!/usr/bin/env bash
# The long run: counters selling through a three-node Galera cluster on
# loopback, one node killed (SIGKILL) when a third of the sales are done and
# brought back at the end, against the same counters on the single private
# server. Prints sales per second and the conflicts that were run again.
#   bench/galera.sh [counters] [sales per counter]     (default 10 x 200)
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${MERCALO_BUILD_DIR:-$ROOT/build}
COUNTERS=${1:-10}
SALES=${2:-200}

cmake --build "$BUILD" -j 2 --target reliability_tests cluster_tests

echo "== one server: 10 counters x $SALES sales"
bash "$ROOT/scripts/db.sh" start
eval "$(bash "$ROOT/scripts/db.sh" env)"
start=$(date +%s.%N)
MERCALO_COUNTER_SALES=$SALES QT_QPA_PLATFORM=offscreen MERCALO_SOURCE_DIR="$ROOT" \
  "$BUILD/tests/reliability/reliability_tests" --gtest_filter='ConcurrentCountersTest.*' | grep -E 'counters x|OK|FAILED'
end=$(date +%s.%N)
awk -v n=$((10 * SALES)) -v a="$start" -v b="$end" 'BEGIN { printf "one server: %.1f sales/s (whole run, set-up included)\n", n / (b - a) }'

echo "== cluster: $COUNTERS counters x $SALES sales, node 3 killed mid-run"
MERCALO_CLUSTER_COUNTERS=$COUNTERS MERCALO_CLUSTER_SALES=$SALES QT_QPA_PLATFORM=offscreen \
  MERCALO_SOURCE_DIR="$ROOT" "$BUILD/tests/cluster/cluster_tests" | grep -E 'counters x|OK|FAILED'
