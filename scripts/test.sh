#!/usr/bin/env bash
# Builds and runs every test: the native suites (ASan + UBSan), then the Windows programs and
# their end-to-end tests under Wine on a private virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

cmake --preset native
cmake --build --preset native
ctest --preset native

cmake --preset windows
cmake --build --preset windows
ctest --preset windows
