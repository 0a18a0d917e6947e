#pragma once

namespace torvane::dsp
{
/** The amp stage's per-sample work that does not depend on its own past: the soft clip, the
    gain computer's target and the make-up gain of a smoothed reduction. The stage runs these
    over a chunk at a time, so that only the reduction's smoothing goes sample by sample and
    the rest fills vector lanes. Every path gives the bits of the scalar forms below. */
namespace amp
{
    constexpr float clipDrive = 2.38864f;
    constexpr float makeUpDb = 9.5f;
    // 10^-0.655 (-13.1 dBFS) in single precision: below it the gain computer gives 0.
    constexpr float kneeStart = 0x1.c53de8p-3f;

    struct Chunk
    {
        static constexpr int size = 64;
        alignas (32) float clipped[2][size];
        alignas (32) float wanted[size];    // target reduction, dB
        alignas (32) float reduction[size]; // smoothed reduction, dB
        alignas (32) double shaped[2][size];
    };

    float clip (float x) noexcept;
    float targetReductionDb (float peak) noexcept;
    float makeUpGain (float reductionDb) noexcept;

    /** clipped and wanted for n samples (n <= Chunk::size) of one or two channels; with one
        channel the second clipped row is zero and the peak is the first channel's. */
    void clipAndTarget (const float* const* input, int numChannels, int n, Chunk& chunk) noexcept;

    /** shaped = make-up gain of reduction times clipped, both rows, n samples. */
    void applyMakeUp (int n, Chunk& chunk) noexcept;

    /** Whether the AVX2 forms run on this machine (tests, benchmarks). */
    bool usesAvx2() noexcept;
    void forceBaseline (bool baseline) noexcept;

    // Defined in AmpKernelsAvx2.cpp; only called once the processor is known to have AVX2 and FMA.
    bool avx2Compiled() noexcept;
    void clipAndTargetAvx2 (const float* const* input, int numChannels, int n, Chunk& chunk) noexcept;
    void applyMakeUpAvx2 (int n, Chunk& chunk) noexcept;
} // namespace amp
} // namespace torvane::dsp
