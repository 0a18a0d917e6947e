#include "dsp/common/SincResampler.h"

#include "dsp/common/CpuFeatures.h"
#include "dsp/common/SincResamplerKernels.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace torvane::dsp
{
namespace
{
    constexpr double kaiserBeta = 8.0;
    constexpr double pi = 3.141592653589793238;

    // Modified Bessel function of the first kind, order 0, by its power series.
    double besselI0 (double x) noexcept
    {
        const double quarterX2 = 0.25 * x * x;
        double term = 1.0, sum = 1.0;
        for (int k = 1; k < 100 && term > 1.0e-17 * sum; ++k)
        {
            term *= quarterX2 / (double (k) * double (k));
            sum += term;
        }
        return sum;
    }

    std::array<float, SincResampler::kernelTableSize> buildKernelTable() noexcept
    {
        constexpr int points = SincResampler::pointsPerCrossing;
        constexpr int last = SincResampler::zeroCrossings * points;
        const double i0Beta = besselI0 (kaiserBeta);

        std::array<float, SincResampler::kernelTableSize> table{};
        for (int i = 0; i < SincResampler::kernelTableSize; ++i)
        {
            const double x = pi * i / points;
            const double sinc = i == 0 ? 1.0 : std::sin (x) / x;
            const double r = std::min (1.0, double (i) / last);
            table[(size_t) i] = (float) (sinc * besselI0 (kaiserBeta * std::sqrt (1.0 - r * r)) / i0Beta);
        }
        return table;
    }

    bool useAvx2() noexcept
    {
        static const bool has = sincAvx2Compiled() && cpuHasAvx2Fma();
        return has;
    }

    // Taps are a multiple of four so the dot product runs in whole vectors.
    int roundDownToFour (int n) noexcept
    {
        return n & ~3;
    }
} // namespace

const float* SincResampler::kernelTable() noexcept
{
    static const auto table = buildKernelTable();
    return table.data();
}

void SincResampler::prepare (double newMinimumCutoff)
{
    kernelTable();
    minimumCutoff = newMinimumCutoff;
    allocatedTaps = roundDownToFour (2 * (int) std::ceil (zeroCrossings / minimumCutoff) + 5);
    rows.assign ((size_t) (numPhases * allocatedTaps), 0.0f);
    rowValid.fill (false);
    cutoff = 0.0;
    halfWidth = 0;
    numTaps = 0;
}

void SincResampler::configure (double requestedCutoff) noexcept
{
    const double c = std::max (minimumCutoff, requestedCutoff);
    if (std::abs (c - cutoff) < 0.002 * c)
        return;
    setCutoff (c);
}

void SincResampler::copyConfigurationFrom (const SincResampler& other) noexcept
{
    const double c = std::max (minimumCutoff, other.cutoff);
    if (c != cutoff)
        setCutoff (c);
}

void SincResampler::setCutoff (double c) noexcept
{
    cutoff = c;
    halfWidth = (int) std::ceil (zeroCrossings / c);
    numTaps = std::min (allocatedTaps, roundDownToFour (2 * halfWidth + 3));
    rowValid.fill (false);
}

void SincResampler::fillRow (int phase) noexcept
{
    const float* table = kernelTable();
    constexpr double tableEnd = zeroCrossings * pointsPerCrossing;
    float* row = rows.data() + (size_t) (phase * numTaps);
    rowValid[(size_t) phase] = true;

    if (useAvx2())
    {
        sincFillRowAvx2 (row, numTaps, halfWidth, phase, cutoff, table, tableEnd, pointsPerCrossing, numPhases);
    }
    else
    {
        for (int j = 0; j < numTaps; ++j)
        {
            double weight = 0.0;
            if (j < 2 * halfWidth)
            {
                const double t =
                    std::abs ((double (j - halfWidth + 1) - phase / double (numPhases)) * cutoff) * pointsPerCrossing;
                if (t < tableEnd)
                {
                    const int index = (int) t;
                    const double frac = t - index;
                    const double a = table[index], b = table[index + 1];
                    weight = cutoff * (a + frac * (b - a));
                }
            }
            row[j] = (float) weight;
        }
    }

    // Tap j of phase p sits at distance (j - h + 1) - p/256 from the position, tap 2h - 1 - j
    // of phase 256 - p at exactly minus that (both differences are exact in double), and the
    // weight depends on the distance's magnitude only: the same bits, in reverse.
    const int opposite = numPhases - phase;
    if (phase == 0 || opposite == phase || rowValid[(size_t) opposite])
        return;
    float* mirror = rows.data() + (size_t) (opposite * numTaps);
    const int width = 2 * halfWidth;
    for (int j = 0; j < width; ++j)
        mirror[j] = row[width - 1 - j];
    std::fill (mirror + width, mirror + numTaps, 0.0f);
    rowValid[(size_t) opposite] = true;
}

const float* SincResampler::rowFor (double position, std::int64_t& first) noexcept
{
    const double base = std::floor (position);
    const int phase = std::min (numPhases - 1, (int) ((position - base) * numPhases));
    if (!rowValid[(size_t) phase])
        fillRow (phase);
    first = (std::int64_t) base - halfWidth + 1;
    return rows.data() + (size_t) (phase * numTaps);
}

namespace
{
    // Four running sums, added pairwise at the end: (0 + 2) + (1 + 3). The Python reference
    // sums in exactly this order so both see the same model input.
    float dot (const float* x, const float* w, int numTaps) noexcept
    {
#if defined(__SSE2__)
        __m128 acc = _mm_setzero_ps();
        for (int j = 0; j < numTaps; j += 4)
            acc = _mm_add_ps (acc, _mm_mul_ps (_mm_loadu_ps (x + j), _mm_loadu_ps (w + j)));
        acc = _mm_add_ps (acc, _mm_movehl_ps (acc, acc));
        acc = _mm_add_ss (acc, _mm_shuffle_ps (acc, acc, 1));
        return _mm_cvtss_f32 (acc);
#else
        float acc[4] = {};
        for (int j = 0; j < numTaps; j += 4)
            for (int l = 0; l < 4; ++l)
                acc[l] = acc[l] + x[j + l] * w[j + l];
        return (acc[0] + acc[2]) + (acc[1] + acc[3]);
#endif
    }
} // namespace

float SincResampler::evaluate (const float* ring, double position) noexcept
{
    if (numTaps == 0)
        return 0.0f;
    std::int64_t first = 0;
    const float* w = rowFor (position, first);
    const float* x = ring + (first & ringMask);
    // Eight at a time pays for the call only on the longer kernels of the low model rates.
    if (numTaps >= 32 && useAvx2())
        return sincDotAvx2 (x, w, numTaps);
    return dot (x, w, numTaps);
}

void SincResampler::evaluatePair (const float* ringA, const float* ringB, double position, float& a, float& b) noexcept
{
    if (numTaps == 0)
    {
        a = b = 0.0f;
        return;
    }
    std::int64_t first = 0;
    const float* w = rowFor (position, first);
    const auto offset = first & ringMask;
    // With two rings the call pays for itself on the short kernels too.
    if (numTaps >= 8 && useAvx2())
    {
        sincDotPairAvx2 (ringA + offset, ringB + offset, w, numTaps, a, b);
        return;
    }
    a = dot (ringA + offset, w, numTaps);
    b = dot (ringB + offset, w, numTaps);
}
} // namespace torvane::dsp
