#!/usr/bin/env bash
# Sets up, builds and runs every benchmark in bench/, then prints one table of
# all figures (name, wall time). Takes several minutes: several programs build
# their own synthetic practice of 10,000 claims.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
results=$(mktemp)
for program in build/bench_*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  echo "running $(basename "$program") ..." >&2
  # Figures are read from the console report, which some programs write to standard error.
  "$program" --benchmark_color=false 2>&1 | sed -E 's/\x1b\[[0-9;]*m//g' | grep -E '^BM_' >> "$results" \
    || echo "  $(basename "$program") gave no figures" >&2
done
printf '%-78s %12s\n' "benchmark" "time"
printf '%-78s %12s\n' "---------" "----"
awk '{ printf "%-78s %9s %-3s\n", $1, $2, $3 }' "$results"
rm -f "$results"
