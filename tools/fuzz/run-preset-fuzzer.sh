#!/usr/bin/env bash
# Fuzzes preset reading with libFuzzer. Usage: tools/fuzz/run-preset-fuzzer.sh [guarded|unguarded] [seconds]
# "guarded" is the reader the plug-in uses and must never fail; "unguarded" is the
# framework's reader alone, useful for finding files to keep as regression fixtures.
set -euo pipefail
cd "$(dirname "$0")/../.."
variant=${1:-guarded}
seconds=${2:-300}

. tools/fuzz/fuzz-build.sh
build_fuzzer "torvane_preset_fuzzer_$variant"

corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
mkdir -p "$build/fuzz-findings"
# Seed with well-formed presets and the known malformed files.
cp tests/data/presets/malformed/* "$corpus/" 2>/dev/null || true
cp "${TORVANE_BUILD_DIR:-build}"/Presets/*.tvz "$corpus/" 2>/dev/null || true

"$fuzzer_exe" "$corpus" -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=1024 -timeout=30 \
    -artifact_prefix="$build/fuzz-findings/" -print_final_stats=1
