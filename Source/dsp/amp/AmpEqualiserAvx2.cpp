// Compiled with -mavx2 -mfma and entered only after a run-time check of the processor;
// intrinsics and internal linkage only (see LstmKernelsAvx2.cpp).
#include "dsp/amp/AmpEqualiser.h"

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>

#include <algorithm>

namespace torvane::dsp
{
namespace
{
    constexpr int half = AmpEqualiserBank::half;

    using Coefficients = __m256d[half][5];

    // One section step of both halves: lanes 0, 1 take section j, lanes 2, 3 section j + 7.
    // The states stay in registers for the whole call and the coefficients in a local copy,
    // which the stores of the output cannot alias (the bank's own could be, as far as the
    // compiler knows, so it would load them again for every sample).
    inline __m256d stepAll (const Coefficients& c, __m256d (&s1)[half], __m256d (&s2)[half], __m256d w) noexcept
    {
#pragma GCC unroll 7
        for (int j = 0; j < half; ++j)
        {
            const __m256d y = _mm256_fmadd_pd (c[j][0], w, s1[j]);
            s1[j] = _mm256_fnmadd_pd (c[j][3], y, _mm256_fmadd_pd (c[j][1], w, s2[j]));
            s2[j] = _mm256_fnmadd_pd (c[j][4], y, _mm256_mul_pd (c[j][2], w));
            w = y;
        }
        return w;
    }

    // Puts back the lanes of `old` where the mask is set.
    template <int mask>
    inline void keepLanes (__m256d (&s)[half], const __m256d (&old)[half]) noexcept
    {
        for (int j = 0; j < half; ++j)
            s[j] = _mm256_blend_pd (s[j], old[j], mask);
    }

    constexpr int groups = AmpEqualiserBank::groups;
    using MonoCoefficients = __m256d[groups][5];

    // Step k of every group: lane g takes section groupStart[g] + k. The groups of three have
    // no fourth section; their lanes pass the fourth step unchanged.
    inline __m256d stepGroups (const MonoCoefficients& c, __m256d (&s1)[groups], __m256d (&s2)[groups], __m256d w) noexcept
    {
#pragma GCC unroll 4
        for (int k = 0; k < groups; ++k)
        {
            const __m256d y = _mm256_fmadd_pd (c[k][0], w, s1[k]);
            s1[k] = _mm256_fnmadd_pd (c[k][3], y, _mm256_fmadd_pd (c[k][1], w, s2[k]));
            s2[k] = _mm256_fnmadd_pd (c[k][4], y, _mm256_mul_pd (c[k][2], w));
            w = k == groups - 1 ? _mm256_blend_pd (y, w, 0b1100) : y;
        }
        return w;
    }

    // Each group's output moves up a lane, to the next group, and the new sample comes in below.
    inline __m256d advance (__m256d w, double in) noexcept
    {
        return _mm256_blend_pd (_mm256_permute4x64_pd (w, _MM_SHUFFLE (2, 1, 0, 0)), _mm256_set1_pd (in), 0b0001);
    }
} // namespace

void ampEqualiseMonoAvx2 (AmpEqualiserBank& bank, double* x, int n) noexcept
{
    if (n <= 0)
        return;

    // The left channel's states, from the two halves' lanes 0 and 2 into the groups' lanes.
    MonoCoefficients c;
    alignas (32) double state1[groups][4]{}, state2[groups][4]{};
    for (int g = 0; g < groups; ++g)
        for (int k = 0; k < groups; ++k)
        {
            const int section = AmpEqualiserBank::groupStart[g] + k;
            if (section >= (g + 1 < groups ? AmpEqualiserBank::groupStart[g + 1] : AmpEqualiserBank::numSections))
                continue;
            const int j = section % half, l = section < half ? 0 : 2;
            state1[k][g] = bank.s1[j][l];
            state2[k][g] = bank.s2[j][l];
        }
    __m256d s1[groups], s2[groups];
    for (int k = 0; k < groups; ++k)
    {
        for (int i = 0; i < 5; ++i)
            c[k][i] = _mm256_load_pd (bank.monoCoefficients[k][i]);
        s1[k] = _mm256_load_pd (state1[k]);
        s2[k] = _mm256_load_pd (state2[k]);
    }

    // At step t lane g takes sample t - g; out of lane 3 comes sample t - 3 finished. Where a
    // lane has no sample yet (or none left), its states are put back after the step.
    const __m256d lane = _mm256_setr_pd (0.0, 1.0, 2.0, 3.0);
    const auto edgeStep = [&] (__m256d w, int t)
    {
        const __m256d sample = _mm256_sub_pd (_mm256_set1_pd ((double) t), lane);
        const __m256d idle = _mm256_or_pd (_mm256_cmp_pd (sample, _mm256_setzero_pd(), _CMP_LT_OQ),
                                           _mm256_cmp_pd (sample, _mm256_set1_pd ((double) n), _CMP_GE_OQ));
        __m256d old1[groups], old2[groups];
        for (int k = 0; k < groups; ++k)
            old1[k] = s1[k], old2[k] = s2[k];
        w = stepGroups (c, s1, s2, advance (w, t < n ? x[t] : 0.0));
        for (int k = 0; k < groups; ++k)
        {
            s1[k] = _mm256_blendv_pd (s1[k], old1[k], idle);
            s2[k] = _mm256_blendv_pd (s2[k], old2[k], idle);
        }
        return w;
    };

    __m256d w = _mm256_setzero_pd();
    const int steady = std::max (3, n); // steps 3 .. n - 1 have a sample in every lane
    int t = 0;
    for (; t < std::min (3, n + 3); ++t)
    {
        w = edgeStep (w, t);
        if (t >= 3)
            x[t - 3] = _mm256_cvtsd_f64 (_mm256_permute4x64_pd (w, _MM_SHUFFLE (3, 3, 3, 3)));
    }
    for (; t < steady; ++t)
    {
        w = stepGroups (c, s1, s2, advance (w, x[t]));
        x[t - 3] = _mm256_cvtsd_f64 (_mm256_permute4x64_pd (w, _MM_SHUFFLE (3, 3, 3, 3)));
    }
    for (; t < n + 3; ++t)
    {
        w = edgeStep (w, t);
        x[t - 3] = _mm256_cvtsd_f64 (_mm256_permute4x64_pd (w, _MM_SHUFFLE (3, 3, 3, 3)));
    }

    for (int k = 0; k < groups; ++k)
    {
        _mm256_store_pd (state1[k], s1[k]);
        _mm256_store_pd (state2[k], s2[k]);
    }
    for (int g = 0; g < groups; ++g)
        for (int k = 0; k < groups; ++k)
        {
            const int section = AmpEqualiserBank::groupStart[g] + k;
            if (section >= (g + 1 < groups ? AmpEqualiserBank::groupStart[g + 1] : AmpEqualiserBank::numSections))
                continue;
            const int j = section % half, l = section < half ? 0 : 2;
            bank.s1[j][l] = state1[k][g];
            bank.s2[j][l] = state2[k][g];
        }
}

bool ampEqualiserAvx2Compiled() noexcept
{
    return true;
}

void ampEqualiseAvx2 (AmpEqualiserBank& bank, double* left, double* right, int n) noexcept
{
    if (n <= 0)
        return;

    Coefficients c;
    __m256d s1[half], s2[half], old1[half], old2[half];
    for (int j = 0; j < half; ++j)
    {
        for (int k = 0; k < 5; ++k)
            c[j][k] = _mm256_load_pd (bank.coefficients[j][k]);
        s1[j] = old1[j] = _mm256_load_pd (bank.s1[j]);
        s2[j] = old2[j] = _mm256_load_pd (bank.s2[j]);
    }

    // Sample 0 enters the first half with nothing yet in the second half; what the second
    // half's lanes did with it is thrown away.
    __m256d w = stepAll (c, s1, s2, _mm256_set_pd (0.0, 0.0, right[0], left[0]));
    keepLanes<0b1100> (s1, old1);
    keepLanes<0b1100> (s2, old2);

    // Sample i into the first half while sample i - 1 moves from the first half's output
    // into the second: out comes sample i - 1 finished.
    for (int i = 1; i < n; ++i)
    {
        const __m128d middle = _mm256_castpd256_pd128 (w);
        w = stepAll (c, s1, s2,
                     _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_set_pd (right[i], left[i])), middle, 1));
        const __m128d done = _mm256_extractf128_pd (w, 1);
        _mm_storel_pd (left + i - 1, done);
        _mm_storeh_pd (right + i - 1, done);
    }

    // The last sample through the second half alone, the first half's state kept.
    for (int j = 0; j < half; ++j)
        old1[j] = s1[j], old2[j] = s2[j];
    w = stepAll (c, s1, s2, _mm256_insertf128_pd (_mm256_setzero_pd(), _mm256_castpd256_pd128 (w), 1));
    keepLanes<0b0011> (s1, old1);
    keepLanes<0b0011> (s2, old2);

    const __m128d done = _mm256_extractf128_pd (w, 1);
    _mm_storel_pd (left + n - 1, done);
    _mm_storeh_pd (right + n - 1, done);

    for (int j = 0; j < half; ++j)
    {
        _mm256_store_pd (bank.s1[j], s1[j]);
        _mm256_store_pd (bank.s2[j], s2[j]);
    }
}
} // namespace torvane::dsp

#else
namespace torvane::dsp
{
// Built without AVX2 support: never selected, since the run-time check also asks this file.
bool ampEqualiserAvx2Compiled() noexcept
{
    return false;
}

void ampEqualiseAvx2 (AmpEqualiserBank&, double*, double*, int) noexcept {}
void ampEqualiseMonoAvx2 (AmpEqualiserBank&, double*, int) noexcept {}
} // namespace torvane::dsp
#endif
