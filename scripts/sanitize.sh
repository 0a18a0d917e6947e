#!/usr/bin/env bash
# Builds the tests with a sanitizer in a build directory of its own and runs them:
#   address  AddressSanitizer with UndefinedBehaviorSanitizer: the unit and concurrency tests
#            (build-asan; also builds tools/soak)
#   thread   ThreadSanitizer: the concurrency tests (build-tsan)
# The framework compiles with the same flags. Any sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

kind=${1:-}
case "$kind" in
    address) build_dir=build-asan; targets=(torvane_tests torvane_concurrency_tests torvane-soak) ;;
    thread) build_dir=build-tsan; targets=(torvane_concurrency_tests) ;;
    *) echo "usage: scripts/sanitize.sh address|thread" >&2; exit 2 ;;
esac

bash scripts/deps.sh

export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
# Debug line tables put the build folder into every object, and ccache hashes it unless told
# not to: a clone in another folder must still find its objects in the cache.
export CCACHE_NOHASHDIR=true

if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTORVANE_SANITIZE="$kind" \
        -DTORVANE_BUILD_BENCH=OFF
fi
cmake --build "$build_dir" -j"${TORVANE_JOBS:-$(nproc)}" --target "${targets[@]}"

supp="$PWD/tests/sanitizers"
export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp:print_suppressions=0"

run=()
if [ -z "${DISPLAY:-}" ]; then
    run=(xvfb-run -a -s "-screen 0 1920x1080x24")
fi
cd "$build_dir"
if [ "$kind" = thread ]; then
    # The threaded cases only (the single-threaded ones ran under the address build), and
    # 200 message-thread actions a seed: every kind of action still comes some twenty times.
    TORVANE_STRESS_ACTIONS=${TORVANE_STRESS_ACTIONS:-200} "${run[@]}" ctest --output-on-failure -L concurrency \
        -E 'HostParameterAbuse\.(HostileValues|TextOfOdd)' --timeout 900
else
    "${run[@]}" ctest --output-on-failure -j"$(nproc)" --timeout 900
fi
