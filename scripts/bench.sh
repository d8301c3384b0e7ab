#!/usr/bin/env bash
# Sets up, builds and runs every benchmark in bench/, then prints one table of
# all figures (name, time). Takes several minutes: each program builds its own
# synthetic practice of up to 10,000 claims.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
results=$(mktemp)
for program in build/bench_*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  echo "running $(basename "$program") ..." >&2
  # Some programs send their figures to standard error (their console lines go to standard output).
  "$program" --benchmark_format=csv 2>&1 | grep -E '^"?BM_' >> "$results" || echo "  $(basename "$program") stopped early" >&2
done
printf '%-78s %14s\n' "benchmark" "time"
printf '%-78s %14s\n' "---------" "----"
while IFS=, read -r name iterations real_time cpu_time time_unit rest; do
  name=${name//\"/}
  printf '%-78s %10.2f %-3s\n' "$name" "$real_time" "$time_unit"
done < "$results"
rm -f "$results"
