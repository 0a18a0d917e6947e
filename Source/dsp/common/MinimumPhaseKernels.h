#pragma once

namespace torvane::dsp
{
// The oversampler's filter passes over a run of host samples, with the shaper taken out
// of the loop: the way up fills both high-rate samples of every host sample, the shaper
// then runs over them, and the way down folds them back. Each lane does the sample-by-sample
// form's operations in its order, so every form gives the same bits. Plain data only: this
// header is also compiled into the AVX2 translation unit.

constexpr int oversamplerMaxCoefficients = 12;
constexpr int oversamplerMaxSections = oversamplerMaxCoefficients / 2;

// Per first-order allpass section: last input, last output.
using AllpassChain = double[oversamplerMaxSections][2];

struct OversamplerChannelState
{
    AllpassChain upEven{}, upOdd{}, downEven{}, downOdd{};
    double downOddOutput = 0.0;
};

struct OversamplerFilters
{
    const double* coefficients; // alternate between the chains: 0, 2, 4 ... even, 1, 3, 5 ... odd
    int numCoefficients;
};

// One channel: high-rate samples as (first, second) per host sample.
void oversamplerUp (const OversamplerFilters& f, OversamplerChannelState& s, const float* x, int n,
                    float* high) noexcept;
void oversamplerDown (const OversamplerFilters& f, OversamplerChannelState& s, const float* high, int n,
                      float* x) noexcept;

// Two channels: (first left, first right, second left, second right) per host sample.
void oversamplerUpPair (const OversamplerFilters& f, OversamplerChannelState& l, OversamplerChannelState& r,
                        const float* left, const float* right, int n, float* high) noexcept;
void oversamplerDownPair (const OversamplerFilters& f, OversamplerChannelState& l, OversamplerChannelState& r,
                          const float* high, int n, float* left, float* right) noexcept;

// Defined in MinimumPhaseKernelsAvx2.cpp; only after the processor is known to have AVX2.
bool oversamplerAvx2Compiled() noexcept;
void oversamplerUpPairAvx2 (const OversamplerFilters&, OversamplerChannelState&, OversamplerChannelState&,
                            const float*, const float*, int, float*) noexcept;
void oversamplerDownPairAvx2 (const OversamplerFilters&, OversamplerChannelState&, OversamplerChannelState&,
                              const float*, int, float*, float*) noexcept;
// One channel, two stretches at once: the way up over one (upIn to upHigh) while the way
// down folds the stretch before it (downHigh to downOut), all four chains in one register.
void oversamplerUpDownAvx2 (const OversamplerFilters&, OversamplerChannelState&, const float* upIn, float* upHigh,
                            const float* downHigh, float* downOut, int n) noexcept;
} // namespace torvane::dsp
