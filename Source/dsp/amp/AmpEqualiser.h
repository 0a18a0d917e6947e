#pragma once

namespace torvane::dsp
{
/** The amp stage's fourteen-section equaliser for two channels, in double precision.
    A cascade is one long chain of dependent operations per sample, so the bank runs it
    as two halves skewed by one sample: while sections 0..6 take sample i, sections 7..13
    take sample i - 1. Left and right of both halves fill the four lanes of one AVX
    register, and each sample costs seven section steps instead of fourteen. */
struct AmpEqualiserBank
{
    static constexpr int numSections = 14;
    static constexpr int half = numSections / 2;

    // [j][coefficient][lane]: lanes 0 and 1 are section j (left, right), lanes 2 and 3
    // section j + 7; coefficients b0, b1, b2, a1, a2.
    alignas (32) double coefficients[half][5][4]{};
    // Transposed direct form II states, same lanes.
    alignas (32) double s1[half][4]{};
    alignas (32) double s2[half][4]{};

    // One channel alone on the AVX path: the cascade as four groups (sections 0-3, 4-7,
    // 8-10, 11-13) in the four lanes, each a sample behind the one before; [step][coefficient]
    // [group], zero where a group of three has no fourth section.
    static constexpr int groups = 4;
    static constexpr int groupStart[groups] = {0, 4, 8, 11};
    alignas (32) double monoCoefficients[groups][5][4]{};

    void setSection (int index, double b0, double b1, double b2, double a1, double a2) noexcept;
    void clear() noexcept;

    /** Runs n samples of both channels in place. With right == nullptr, runs the left one
        alone, as if the right one were silent: the same left output and states. */
    void process (double* left, double* right, int n) noexcept;

    /** Whether process uses the AVX path on this machine (tests, benchmarks). */
    static bool usesAvx2() noexcept;
    static void forceBaseline (bool baseline) noexcept;
};

// Defined in AmpEqualiserAvx2.cpp; only called once the processor is known to have AVX2 and FMA.
bool ampEqualiserAvx2Compiled() noexcept;
void ampEqualiseAvx2 (AmpEqualiserBank& bank, double* left, double* right, int n) noexcept;
void ampEqualiseMonoAvx2 (AmpEqualiserBank& bank, double* samples, int n) noexcept;
} // namespace torvane::dsp
