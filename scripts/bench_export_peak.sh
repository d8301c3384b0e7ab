#!/usr/bin/env bash
# Peak memory of `tessaly-cli export-837 --unsent` over a seeded practice,
# beside the size of its claims.json (the goal: at most 1.5 times the file).
#
#   scripts/bench_export_peak.sh [PATIENTS] [json|sqlite]
#
# Seeds PATIENTS patients with four claims each and their postings (default
# 2500: 10,000 claims, seed 42), completes the Electronic Claims settings so the
# claims can pass, optionally moves the practice to SQLite, then exports three
# times, each into a fresh copy of the practice and settings (so every run
# reserves the same control number), and prints each run's peak resident size
# (`/usr/bin/time`), seconds and the ratio to claims.json. Uses build/tessaly-cli;
# TESSALY_CLI picks another. Leaves nothing behind.
set -euo pipefail
cd "$(dirname "$0")/.."
patients="${1:-2500}"
engine="${2:-json}"
cli="${TESSALY_CLI:-$PWD/build/tessaly-cli}"
[ -x "$cli" ] || { echo "no $cli: build first (scripts/build.sh)" >&2; exit 1; }
case "$engine" in json|sqlite) ;; *) echo "engine: json or sqlite" >&2; exit 2 ;; esac
work=$(mktemp -d "${TMPDIR:-/tmp}/tessaly-export-peak.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$cli" seed --data "$work/practice" --patients "$patients" --claims-per-patient 4 --postings --seed 42 >/dev/null 2>&1
file_bytes=$(stat -c %s "$work/practice/claims.json")
if [ "$engine" = sqlite ]; then
  "$cli" migrate --data "$work/practice" --to sqlite >/dev/null 2>&1
fi
mkdir -p "$work/settings"
cat > "$work/settings/settings.json" <<'EOF'
{
    "edi": {
        "submitter_name": "Prairie Billing",
        "submitter_id": "SUB123",
        "submitter_contact_phone": "(217) 555-0100",
        "receiver_name": "Clearing House",
        "receiver_id": "RCV456",
        "payer_id": "99999",
        "usage": "T",
        "next_control_number": 1
    }
}
EOF

printf 'claims.json of %s patients (%s engine): %s bytes\n' "$patients" "$engine" "$file_bytes"
[ "$engine" = json ] || printf 'practice.sqlite: %s bytes\n' "$(stat -c %s "$work/practice/practice.sqlite")"
printf '%-4s %12s %9s %8s  %s\n' "run" "peak kB" "seconds" "ratio" "summary"
for run in 1 2 3; do
  rm -rf "$work/copy" "$work/copy-settings" "$work/out.837"
  cp -a "$work/practice" "$work/copy"
  cp -a "$work/settings" "$work/copy-settings"
  status=0
  /usr/bin/time -o "$work/time" -f "%M %e" "$cli" export-837 --data "$work/copy" --settings "$work/copy-settings" \
    --out "$work/out.837" --unsent >"$work/stdout" 2>/dev/null || status=$?
  read -r peak_kb seconds < <(tail -1 "$work/time")
  printf '%-4s %12s %9s %8s  %s (exit %s)\n' "$run" "$peak_kb" "$seconds" \
    "$(awk -v p="$peak_kb" -v f="$file_bytes" 'BEGIN { printf "%.3f", p * 1024 / f }')" "$(head -1 "$work/stdout")" "$status"
done
