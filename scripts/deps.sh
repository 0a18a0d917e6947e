#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and demos with, when any are missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config
    patch                        # applies patches/juce to a copy of the framework at configure time
    juce-modules-source          # the framework, with its CMake package and juceaide
    libgtest-dev libbenchmark-dev libeigen3-dev
    libfftw3-single3             # fast FFT for the octave up, loaded at run time (the runtime package is all it needs)
    python3-numpy                # reference maths for the voice models
    python3-scipy python3-soundfile   # the voice tools' own test (evaluation, loudness)
    fonts-league-spartan         # the editor's typeface, embedded at build time
    python3-cairo python3-pil fonts-dancingscript   # artwork tool and its check
    sox                          # demo material
    xvfb xauth                   # a real X server for editor tests
    lilv-utils                   # lv2info, which checks the LV2 bundle as LV2 hosts read it
    valgrind                     # callgrind's instruction counts for bench/profile.sh
    libjack-jackd2-dev           # JACK headers for the standalone (libjack is loaded at run time)
    jackd2                       # a dummy JACK server for the standalone's JACK test
    lv2-dev                      # lv2_validate and the LV2 schemas, which check the bundle's description
    sordi                        # sord_validate, which lv2_validate runs
    liblilv-dev                  # a small LV2 host for the plug-in's own LV2 test (lilv, with the LV2 headers)
    libasan8 libubsan1 libtsan2  # sanitizer runtimes for scripts/sanitize.sh (CI)
)

# `deps.sh training`: what the offline voice pipeline needs on top (never needed by CI).
if [ "${1:-}" = training ]; then
    packages+=(
        ngspice fluidsynth fluid-soundfont-gm          # circuit references, input material
        python3-torch python3-matplotlib
        libopenblas0-pthread         # the recurrent steps are ~15x slower on the reference BLAS
    )
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
