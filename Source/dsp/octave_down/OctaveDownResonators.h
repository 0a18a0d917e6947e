#pragma once

#include <array>
#include <cstddef>

namespace torvane::dsp
{
// The octave down's resonator bank as parallel arrays, padded to a whole number of AVX
// registers; the spare bands have no gain and stay silent. Plain data: also compiled
// into the AVX2 translation unit.
struct OctaveDownResonators
{
    static constexpr std::size_t numBands = 65;
    static constexpr std::size_t padded = 68;

    alignas (32) std::array<double, padded> poleRe{}, poleIm{}, gain{};
    alignas (32) std::array<double, padded> z1Re{}, z1Im{}, z2Re{}, z2Im{};
    alignas (32) std::array<double, padded> halfRe{}, halfIm{}, magnitude{};
};

// Each band: z1 = pole z1 + x, z2 = pole z2 + z1, z = gain z2, magnitude |z|; then H turns
// towards the half angle of z (see OctaveDown.cpp). Defined in OctaveDownAvx2.cpp, only
// to be called once the processor is known to have AVX2 and FMA.
bool octaveDownAvx2Compiled() noexcept;
void updateResonatorsAvx2 (OctaveDownResonators& bank, double input) noexcept;
} // namespace torvane::dsp
