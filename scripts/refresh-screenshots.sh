#!/usr/bin/env bash
# Makes the pictures of the window in docs/images afresh (README.md and docs/user-guide.md show
# them), as the test monitor_screenshots renders them: after a change of how the window looks,
# run this, look at the pictures, and commit them with the change.
#   bash scripts/refresh-screenshots.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target monitor_screenshots qmCommon
QT_QPA_PLATFORM=offscreen PXLM_UPDATE_SCREENSHOTS=1 "$build/bin/monitor_screenshots"
ls -l docs/images/*.png
