#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program on the simulated two-port
# analyzer with the SCPI server on port 5025. Extra arguments go to the program.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")" && pwd)
source "$ROOT/tools/setup.sh"
install_missing
configure_and_build dud_program
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display found: running offscreen (the SCPI server on port 5025 still answers)."
    export QT_QPA_PLATFORM=offscreen
fi
exec "$BUILD_DIR/bin/zadudo" --model-name hb6382 --simulate --socket-server on --socket-port 5025 "$@"
