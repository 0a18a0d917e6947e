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

// The per-step loops over the bands, defined in OctaveDownBandsAvx2.cpp (same conditions);
// each gives the baseline code's bits. envelope[k + 1] belongs to band k.
void octaveDownEnvelopesAvx2 (const double* magnitude, float* envelope, int numBands, float coefficient) noexcept;
// Bit b - 1 set where band b may take over from band b - 1 (its weight low, the neighbour's high).
unsigned long long octaveDownTakeOverCandidatesAvx2 (const float* weight, int numBands) noexcept;
double octaveDownSumAvx2 (const float* weight, const float* envelope, const double* halfRe, int numBands) noexcept;
} // namespace torvane::dsp
