#!/usr/bin/env bash
# Sets up, builds with warnings as errors and runs the whole test suite headless (the CI command).
set -euo pipefail
cd "$(dirname "$0")/.."
TESSALY_WERROR=ON bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
cd build
ctest --output-on-failure -j"$(nproc)" "$@"
