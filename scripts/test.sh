#!/usr/bin/env bash
# Sets up, builds with warnings as errors and runs the whole test suite headless (the CI command).
set -euo pipefail
cd "$(dirname "$0")/.."
TESSALY_WERROR=ON bash scripts/build.sh
# The strict X12 parser the electronic-claims tests use (tests only; pinned in tests/x12/package-lock.json).
if [ ! -d tests/x12/node_modules/node-x12 ] && command -v npm >/dev/null 2>&1; then
  (cd tests/x12 && npm ci --no-audit --no-fund --silent)
fi
# A throwaway PostgreSQL cluster for the store's tests on that engine. Under CI a
# missing cluster makes those tests fail, so CI never passes by skipping them.
source scripts/test_postgresql.sh
if [ -z "${TESSALY_TEST_POSTGRESQL:-}" ]; then
  start_test_postgresql || echo "No PostgreSQL cluster: the postgresql store tests are skipped (they fail under CI=true)" >&2
fi
export QT_QPA_PLATFORM=offscreen
cd build
ctest --output-on-failure -j"$(nproc)" "$@"
