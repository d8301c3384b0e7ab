#!/usr/bin/env bash
# Sets up, builds and makes the Debian package build/tessaly_VERSION_ARCH.deb.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
cmake --build build --target bundled_reference_data
(cd build && cpack -G DEB >/dev/null)
ls -1 build/tessaly_*.deb
