#!/usr/bin/env bash
# Configures (once) and builds the given targets, or everything, in ./build
# (TORVANE_BUILD_DIR elsewhere; TORVANE_JOBS compile jobs, every core by default).
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${TORVANE_BUILD_DIR:-build}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}

if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi

if [ $# -gt 0 ]; then
    cmake --build "$build_dir" -j"${TORVANE_JOBS:-$(nproc)}" --target "$@"
else
    cmake --build "$build_dir" -j"${TORVANE_JOBS:-$(nproc)}"
fi
