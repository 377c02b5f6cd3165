#!/usr/bin/env bash
# Installs what is missing, builds everything, and runs the whole test suite.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")" && pwd)
source "$ROOT/tools/setup.sh"
install_missing
configure_and_build
cd "$BUILD_DIR"
# One test more than processors: while a test waits (a fuzzer's set time, a sweep at the simulated
# instrument's speed, a peer process), another one computes.
ctest --output-on-failure -j "$(( $(nproc) + 1 ))" "$@"
