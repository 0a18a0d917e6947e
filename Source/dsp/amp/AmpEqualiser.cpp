/*
 * Filters one or two channels in place through fourteen second-order sections in series, choosing
 * between AVX2 kernels and a two-lane or scalar loop on each call. Setting a section fills two
 * coefficient tables, one laid out for the two-channel paths and one for the mono kernel. The
 * filter states exist once, in the two-channel layout, so consecutive calls may change path or
 * channel count and carry on from the same history.
 */
#include "dsp/amp/AmpEqualiser.h"

#include "dsp/common/CpuFeatures.h"

#include <algorithm>
#include <atomic>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace torvane::dsp
{
namespace
{
    std::atomic<bool> baselineForced{false};

    bool cpuHasAvx2() noexcept
    {
        // A static local, so the processor is queried on the first call only and later calls read
        // the stored answer.
        static const bool has = ampEqualiserAvx2Compiled() && cpuHasAvx2Fma();
        return has;
    }

    // One half of the cascade (lanes 0, 1 or 2, 3) for one sample of both channels.
    void runHalf (AmpEqualiserBank& bank, int lane, double& left, double& right) noexcept
    {
#if defined(__SSE2__) || defined(_M_X64)
        // _mm_set_pd takes the high element first, which puts left in the low lane.
        __m128d w = _mm_set_pd (right, left);
        for (int j = 0; j < AmpEqualiserBank::half; ++j)
        {
            const auto* c = bank.coefficients[j];
            // The aligned loads need an even lane. Both states are read before they are
            // overwritten: y needs the old s1, and the new s1 needs the old s2.
            const __m128d y = _mm_add_pd (_mm_mul_pd (_mm_load_pd (c[0] + lane), w), _mm_load_pd (bank.s1[j] + lane));
            _mm_store_pd (bank.s1[j] + lane, _mm_add_pd (_mm_sub_pd (_mm_mul_pd (_mm_load_pd (c[1] + lane), w),
                                                                     _mm_mul_pd (_mm_load_pd (c[3] + lane), y)),
                                                         _mm_load_pd (bank.s2[j] + lane)));
            _mm_store_pd (bank.s2[j] + lane, _mm_sub_pd (_mm_mul_pd (_mm_load_pd (c[2] + lane), w),
                                                         _mm_mul_pd (_mm_load_pd (c[4] + lane), y)));
            w = y;
        }
        left = _mm_cvtsd_f64 (w);
        right = _mm_cvtsd_f64 (_mm_unpackhi_pd (w, w));
#else
        double* x[2] = {&left, &right};
        for (int ch = 0; ch < 2; ++ch)
            for (int j = 0; j < AmpEqualiserBank::half; ++j)
            {
                const auto* c = bank.coefficients[j];
                const int l = lane + ch;
                const double y = c[0][l] * *x[ch] + bank.s1[j][l];
                bank.s1[j][l] = c[1][l] * *x[ch] - c[3][l] * y + bank.s2[j][l];
                bank.s2[j][l] = c[2][l] * *x[ch] - c[4][l] * y;
                *x[ch] = y;
            }
#endif
    }
} // namespace

void AmpEqualiserBank::setSection (int index, double b0, double b1, double b2, double a1, double a2) noexcept
{
    // Index 9 gives j = 2 and lane 2, so lanes 2 and 3 of row 2 get the same values for left and
    // right.
    const int j = index % half, lane = index < half ? 0 : 2;
    const double values[5] = {b0, b1, b2, a1, a2};
    for (int c = 0; c < 5; ++c)
        coefficients[j][c][lane] = coefficients[j][c][lane + 1] = values[c];

    // Searches down from the last group; groupStart[0] = 0 ends the loop for any index from 0.
    // Index 9 stops at group 2, which starts at 8, and lands in step 1.
    int group = groups - 1;
    while (groupStart[group] > index)
        --group;
    for (int c = 0; c < 5; ++c)
        monoCoefficients[index - groupStart[group]][c][group] = values[c];
}

void AmpEqualiserBank::clear() noexcept
{
    for (int j = 0; j < half; ++j)
        for (int l = 0; l < 4; ++l)
            s1[j][l] = s2[j][l] = 0.0;
}

bool AmpEqualiserBank::usesAvx2() noexcept
{
    return cpuHasAvx2() && !baselineForced.load (std::memory_order_relaxed);
}

void AmpEqualiserBank::forceBaseline (bool baseline) noexcept
{
    baselineForced.store (baseline, std::memory_order_relaxed);
}

void AmpEqualiserBank::process (double* left, double* right, int n) noexcept
{
    if (right == nullptr)
    {
        // The right lanes of a bank that only ever ran one channel hold zeros, which silence
        // leaves as they are; otherwise they run on as before, on silence.
        bool rightSilent = true;
        for (int j = 0; j < half; ++j)
            rightSilent = rightSilent && s1[j][1] == 0.0 && s1[j][3] == 0.0 && s2[j][1] == 0.0 && s2[j][3] == 0.0;

        if (rightSilent && usesAvx2())
        {
            ampEqualiseMonoAvx2 (*this, left, n);
            return;
        }

        // The call below writes the right channel's output into this buffer, so it is zeroed again
        // for every chunk; 150 samples run as 64, 64 and 22.
        double silence[64];
        for (int start = 0; start < n; start += 64)
        {
            const int m = std::min (64, n - start);
            std::fill (silence, silence + m, 0.0);
            process (left + start, silence, m);
        }
        return;
    }

    if (usesAvx2())
    {
        ampEqualiseAvx2 (*this, left, right, n);
        return;
    }

    // The same halves one after the other: the same operations in the same order.
    for (int i = 0; i < n; ++i)
    {
        // Works in place: the second half takes what the first just left in left[i] and right[i].
        runHalf (*this, 0, left[i], right[i]);
        runHalf (*this, 2, left[i], right[i]);
    }
}
} // namespace torvane::dsp
