#!/usr/bin/env bash
# Sets up, builds and runs every benchmark in bench/, then prints one table of
# all figures (name, wall time). Takes several minutes: several programs build
# their own synthetic practice of 10,000 claims.
#
# Then the practice at scale: practices of 1,000, 10,000 and 50,000 claims are
# seeded under a temporary folder (50,000 claims is about 630 MB) and measured
# as whole processes beside their anchors in the same run: the start to the
# form painted beside a minimal Qt window (also as ten runs of each in turn,
# with the median of their ratios), the start to the store read,
# `ask "how many claims"` beside Python's json.load of the same claims.json,
# the peak memory of both, the scrub of one claim, the recent-claims report,
# and bench_scale inside one process. SCALE_SIZES picks
# the practices (patients, four claims each); SCALE_SIZES="" skips them, and
# SCALE_ONLY=1 runs only them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
results=$(mktemp)
for program in build/bench_*; do
  [ -z "${SCALE_ONLY:-}" ] || break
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

SCALE_SIZES="${SCALE_SIZES-250 2500 12500}"
[ -n "$SCALE_SIZES" ] || exit 0
scale=$(mktemp -d "${TMPDIR:-/tmp}/tessaly-scale.XXXXXX")
trap 'rm -rf "$scale"' EXIT
# The installed layout keeps the data folder under HOME, so each practice gets a home of its own.
DESTDIR="$scale/root" cmake --install build --prefix /usr >/dev/null
program="$scale/root/usr/bin/tessaly"
cli="$scale/root/usr/bin/tessaly-cli"

# Median wall seconds and largest peak resident MiB of five runs of a command.
measure() {
  local times=() peaks=() out
  for _ in 1 2 3 4 5; do
    /usr/bin/time -o "$scale/time" -f "%e %M" "$@" >/dev/null 2>&1 || true
    out=$(tail -1 "$scale/time")
    times+=("${out% *}"); peaks+=("${out#* }")
  done
  printf '%s %s\n' "$(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p)" \
    "$(printf '%s\n' "${peaks[@]}" | sort -n | tail -1 | awk '{ printf "%.0f", $1 / 1024 }')"
}

# The start beside the minimal window, run in turn ten times each: the median
# seconds of both and the median of the ten ratios (a pair shares the
# machine's speed at that moment, so the ratio holds on a noisy machine).
measure_start() {
  local ours=() anchors=() ratios=() t0 a b
  wall() { t0=$EPOCHREALTIME; "$@" >/dev/null 2>&1 || true; awk -v s="$t0" -v e="$EPOCHREALTIME" 'BEGIN { printf "%.4f", e - s }'; }
  median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { printf "%.3f", (v[int((NR + 1) / 2)] + v[int(NR / 2) + 1]) / 2 }'; }
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    a=$(wall ./build/bench_startup --minimal-window)
    b=$(wall "$@")
    anchors+=("$a"); ours+=("$b"); ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", (a > 0 ? b / a : 0) }')")
  done
  printf '%s %s %s\n' "$(median "${ours[@]}")" "$(median "${anchors[@]}")" "$(median "${ratios[@]}")"
}

printf '\n%-8s %-44s %10s %10s\n' "claims" "measure" "seconds" "peak MiB"
for patients in $SCALE_SIZES; do
  claims=$((patients * 4))
  home="$scale/home$claims"
  data="$home/Tessaly/data_local"
  mkdir -p "$data"
  "$cli" seed --data "$data" --patients "$patients" --claims-per-patient 4 --postings >/dev/null 2>&1
  file_mib=$(du -m "$data/claims.json" | cut -f1)
  first_claim=$(grep -m1 -o '"id": "record_[0-9a-f]*"' "$data/claims.json" | cut -d'"' -f4)
  row() { printf '%-8s %-44s %10s %10s\n' "$claims" "$1" $2; }
  row "claims.json size (MiB)" "- $file_mib"
  row "anchor: minimal Qt window" "$(measure ./build/bench_startup --minimal-window)"
  row "start to the form painted" "$(measure env HOME="$home" TMPDIR="$home" TESSALY_QUIT_AFTER=form "$program")"
  read -r start_s anchor_s start_ratio <<<"$(measure_start env HOME="$home" TMPDIR="$home" TESSALY_QUIT_AFTER=form "$program")"
  printf '%-8s %-44s %10s   (%s s beside %s s)\n' "$claims" "start / minimal window, 10 pairs (ratio)" \
    "$start_ratio" "$start_s" "$anchor_s"
  row "start to the store read (browser ready)" \
    "$(measure env HOME="$home" TMPDIR="$home" TESSALY_QUIT_AFTER=browser "$program")"
  row "anchor: python json.load + count" \
    "$(measure python3 -c 'import json, sys; print(len(json.load(open(sys.argv[1]))))' "$data/claims.json")"
  row "ask \"how many claims\"" "$(measure "$cli" ask --data "$data" --settings "$home/settings" how many claims)"
  row "scrub of one claim" "$(measure "$cli" scrub --data "$data" "$first_claim")"
  row "recent-claims report" "$(measure "$cli" ask --data "$data" --settings "$home/settings" recent claims report)"
  TESSALY_SCALE_DATA="$data" ./build/bench_scale --benchmark_color=false 2>&1 | grep -E '^BM_' |
    awk -v n="$claims" '{ printf "%-8s %-44s %10.3f\n", n, $1, ($3 == "ms" ? $2 / 1000 : $2) }'
  rm -rf "$home"
done
