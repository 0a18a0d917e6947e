/*
 * Does the amp stage's work on one chunk that needs no memory of earlier samples. clipAndTarget
 * fills clipped and wanted, the caller smooths wanted into reduction, and applyMakeUp turns
 * reduction and clipped into shaped, so the steps must run in that order on the same Chunk. Both
 * pick the AVX2 form or the scalar loop through usesAvx2 on each call.
 */
#include "dsp/amp/AmpKernels.h"

#include "dsp/common/CpuFeatures.h"
#include "dsp/common/FastMath.h"
#include "dsp/common/RationalTanh.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace torvane::dsp::amp
{
namespace
{
    std::atomic<bool> baselineForced{false};

    bool cpuHasAvx2() noexcept
    {
        static const bool has = avx2Compiled() && cpuHasAvx2Fma();
        return has;
    }
} // namespace

// The voices' rational tanh: within 1e-6 of the exact one at a fraction of the cost.
float clip (float x) noexcept
{
    return rational::tanh (clipDrive * x) / clipDrive;
}

float targetReductionDb (float peak) noexcept
{
    if (peak <= kneeStart)
        return 0.0f;

    // A full-scale peak of 1.0 gives over = 10, so about 8.33 dB of reduction.
    const float over = (float) fast::gainToDecibels ((double) (peak + 1.0e-9f)) + 10.0f;

    if (over >= 3.0f)
        return 0.8333333f * over;

    // The parabola meets both neighbours: 0 at over = -3, 0.625 dB at 0, and 36 * 0.8333 / 12 =
    // 2.5 dB at 3, the same as the straight line there.
    if (over > -3.0f)
        return (over + 3.0f) * (over + 3.0f) * 0.8333333f / 12.0f;

    // Peaks from -13.1 to -13 dBFS pass the kneeStart test but still end here.
    return 0.0f;
}

float makeUpGain (float reductionDb) noexcept
{
    return (float) fast::decibelsToGain ((double) (makeUpDb - reductionDb));
}

bool usesAvx2() noexcept
{
    return cpuHasAvx2() && !baselineForced.load (std::memory_order_relaxed);
}

void forceBaseline (bool baseline) noexcept
{
    baselineForced.store (baseline, std::memory_order_relaxed);
}

void clipAndTarget (const float* const* input, int numChannels, int n, Chunk& chunk) noexcept
{
    if (usesAvx2())
    {
        clipAndTargetAvx2 (input, numChannels, n, chunk);
        return;
    }

    for (int ch = 0; ch < numChannels; ++ch)
        for (int i = 0; i < n; ++i)
            chunk.clipped[ch][i] = clip (input[ch][i]);

    if (numChannels < 2)
        std::fill (chunk.clipped[1], chunk.clipped[1] + n, 0.0f);

    for (int i = 0; i < n; ++i)
    {
        float peak = std::abs (chunk.clipped[0][i]);
        if (numChannels > 1)
            peak = std::max (peak, std::abs (chunk.clipped[1][i]));
        chunk.wanted[i] = targetReductionDb (peak);
    }
}

void applyMakeUp (int n, Chunk& chunk) noexcept
{
    if (usesAvx2())
    {
        applyMakeUpAvx2 (n, chunk);
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        const float gain = makeUpGain (chunk.reduction[i]);
        chunk.shaped[0][i] = (double) (gain * chunk.clipped[0][i]);
        chunk.shaped[1][i] = (double) (gain * chunk.clipped[1][i]);
    }
}
} // namespace torvane::dsp::amp
