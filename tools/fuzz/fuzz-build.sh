# Sourced by the run-*-fuzzer.sh scripts: the clang build the fuzzers live in, and a way to
# build one of them and find its executable.
build=build-fuzz

build_fuzzer() {
    if [ ! -f "$build/build.ninja" ]; then
        CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DTORVANE_BUILD_FUZZERS=ON -DTORVANE_BUILD_TESTS=OFF -DTORVANE_BUILD_BENCH=OFF
    fi
    cmake --build "$build" -j"${TORVANE_JOBS:-$(nproc)}" --target "$1"
    fuzzer_exe=$(find "$build" -type f -name "$1" -perm -u+x | head -n 1)
}
