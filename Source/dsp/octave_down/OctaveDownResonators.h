#pragma once

#include <array>
#include <cstddef>

namespace torvane::dsp
{
// The octave down's resonator bank as parallel arrays, padded to a whole number of AVX-512
// registers; the spare bands have no gain and stay silent. Plain data: also compiled into
// the vector translation units.
struct OctaveDownResonators
{
    static constexpr std::size_t numBands = 65;
    static constexpr std::size_t padded = 72;
    // The AVX2 and SSE2 banks stop here; the bands above it are silent whatever runs them.
    static constexpr std::size_t paddedAvx2 = 68;

    alignas (64) std::array<double, padded> poleRe{}, poleIm{}, gain{};
    alignas (64) std::array<double, padded> z1Re{}, z1Im{}, z2Re{}, z2Im{};
    alignas (64) std::array<double, padded> halfRe{}, halfIm{}, magnitude{};
};

// Each band: z1 = pole z1 + x, z2 = pole z2 + z1, z = gain z2, magnitude |z|; then H turns
// towards the half angle of z (see OctaveDown.cpp). Defined in OctaveDownAvx2.cpp and
// OctaveDownAvx512.cpp, only to be called once the processor is known to have the
// instructions; both give the same bits.
bool octaveDownAvx2Compiled() noexcept;
void updateResonatorsAvx2 (OctaveDownResonators& bank, double input) noexcept;
bool octaveDownAvx512Compiled() noexcept;
void updateResonatorsAvx512 (OctaveDownResonators& bank, double input) noexcept;

// The rest of a generator step after the resonators, in one pass over eight bands at a time
// (OctaveDownBandsAvx2.cpp, same conditions): envelopes, weights, take-over flips of H and
// the weighted sum, with the baseline code's bits. envelope[k + 1] belongs to band k and
// holds at least padded + 1 values; weight holds padded values; both are 0 past the bands.
double octaveDownBandsAvx2 (OctaveDownResonators& bank, float* envelope, float* weight, float envelopeCoefficient,
                            float weightCoefficient) noexcept;
} // namespace torvane::dsp
