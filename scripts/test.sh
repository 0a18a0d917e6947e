#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
bash scripts/build.sh
cd "${TORVANE_BUILD_DIR:-build}"
# Editor tests open real windows: without a display, give them a virtual one.
run=()
if [ -z "${DISPLAY:-}" ]; then
    run=(xvfb-run -a -s "-screen 0 1920x1080x24")
fi
"${run[@]}" ctest --output-on-failure -j"$(nproc)" --timeout 900
