#!/usr/bin/env bash
# Configures and builds the whole project into build/. Warnings stop the build
# when TESSALY_WERROR=ON (the test run and so CI); otherwise they are shown only.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALY_WERROR="${TESSALY_WERROR:-OFF}" >/dev/null
cmake --build build -j"$(nproc)"
