#!/usr/bin/env bash
# The start of the installed program at scale on SQLite and PostgreSQL, as
# whole processes, each figure the median of RUNS runs taken in turn:
#   minimal  a minimal Qt window that starts, paints once and quits (the anchor)
#   form     start to the blank form painted (TESSALY_QUIT_AFTER=form)
#   pages    start to the records browser shown with its first rows read page by
#            page while the practice is still read (TESSALY_QUIT_AFTER=pages)
#   browser  start to the whole practice read and the browser filled from it
#            (TESSALY_QUIT_AFTER=browser)
# Usage: bash scripts/bench_browser_pages.sh [SQLITE_PRACTICE_FOLDER]
# Without a folder a practice of PATIENTS patients (default 50,000) with four
# claims each and their postings is seeded and moved to SQLite (200,000 claims,
# about 2.5 GB and a minute). The folder given is only read: it is copied. For
# PostgreSQL the copy is moved into a throwaway cluster (scripts/test_postgresql.sh;
# about two minutes at 200,000 claims); PG=0 skips it. Under an Xvfb of its
# own when Xvfb is installed (QT_QPA_PLATFORM=xcb), else offscreen (NO_XVFB=1 too).
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS="${RUNS:-5}"
PATIENTS="${PATIENTS:-50000}"
[ -x build/bench_startup ] && [ -x build/tessaly ] || bash scripts/build.sh
work=$(mktemp -d /tmp/tessaly-bench-pages.XXXXXX)
xvfb_pid=""
cleanup() {
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  if declare -F stop_test_postgresql >/dev/null; then stop_test_postgresql; fi
  rm -rf "$work"
}
trap cleanup EXIT
cmake --install build --prefix "$work/inst" >/dev/null
program="$work/inst/bin/tessaly"
cli="$work/inst/bin/tessaly-cli"

mkdir -p "$work/sqlite/Tessaly"
practice="$work/sqlite/Tessaly/data_local"
if [ $# -ge 1 ]; then
  mkdir -p "$practice"
  for item in "$1"/*; do
    case "$(basename "$item")" in *.lock|*.moved-to-*|*-wal|*-shm) continue ;; esac
    cp -r "$item" "$practice/"
  done
else
  echo "seeding $PATIENTS patients (four claims each) and moving them to SQLite ..." >&2
  "$cli" seed --data "$practice" --patients "$PATIENTS" --claims-per-patient 4 --seed 42 --postings >/dev/null
  "$cli" migrate --data "$practice" --to sqlite >/dev/null
  rm -f "$practice"/*.moved-to-*
fi

homes=("$work/sqlite")
names=(sqlite)
if [ "${PG:-1}" != 0 ]; then
  # shellcheck source=scripts/test_postgresql.sh
  source scripts/test_postgresql.sh
  start_test_postgresql >&2
  trap cleanup EXIT  # (the cluster's start set its own)
  mkdir -p "$work/pg/Tessaly"
  cp -r "$practice" "$work/pg/Tessaly/data_local"
  rm -f "$work/pg/Tessaly/data_local"/*.lock
  echo "moving a copy to PostgreSQL ..." >&2
  "$cli" migrate --data "$work/pg/Tessaly/data_local" --to "$TESSALY_TEST_POSTGRESQL" >/dev/null
  rm -f "$work/pg/Tessaly/data_local"/*.moved-to-*
  homes+=("$work/pg")
  names+=(postgresql)
fi

run() {  # seconds of one run: run HOME QUIT_AFTER [program args]
  local home=$1 quit=$2
  shift 2
  local start end
  start=$(date +%s.%N)
  env HOME="$home" TMPDIR="$home" TESSALY_QUIT_AFTER="$quit" "$@" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

measure() {
  local label=$1 home=$2
  : >"$work/minimal" && : >"$work/form" && : >"$work/pages" && : >"$work/browser"
  run "$home" "" build/bench_startup --minimal-window >/dev/null  # warm the caches
  run "$home" browser "$program" >/dev/null
  for _ in $(seq "$RUNS"); do
    run "$work" "" build/bench_startup --minimal-window >>"$work/minimal"
    for quit in form pages browser; do run "$home" "$quit" "$program" >>"$work/$quit"; done
  done
  local m f p b
  m=$(median <"$work/minimal") f=$(median <"$work/form") p=$(median <"$work/pages") b=$(median <"$work/browser")
  printf '%-11s minimal %6.3f s  form %6.3f s (%4.2fx minimal)  pages %6.3f s  browser %6.3f s\n' \
    "$label" "$m" "$f" "$(echo "$f / $m" | bc -l)" "$p" "$b"
}

body() {
  for i in "${!homes[@]}"; do measure "${names[$i]}" "${homes[$i]}"; done
}
if command -v Xvfb >/dev/null && [ -z "${NO_XVFB:-}" ]; then
  # A display of its own (as xvfb-run -a gives one), 1920 by 1080.
  exec 3< <(Xvfb -displayfd 1 -screen 0 1920x1080x24 -nolisten tcp 2>/dev/null & echo "pid $!")
  read -r _ xvfb_pid <&3
  read -r display <&3
  export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
else
  export QT_QPA_PLATFORM=offscreen
fi
echo "display: $QT_QPA_PLATFORM ${DISPLAY:-}" >&2
body
