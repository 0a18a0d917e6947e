// Compiled with -mavx2 -mfma and entered only after a run-time check of the processor;
// intrinsics only (see LstmKernelsAvx2.cpp). No contraction into fused multiply-adds: this
// gives the baseline code's bits.
#pragma GCC optimize("fp-contract=off")

#include "dsp/octave_down/OctaveDownResonators.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace torvane::dsp
{
namespace
{
    constexpr int groups = (int) OctaveDownResonators::padded / 8;
    constexpr int lastBands = (int) OctaveDownResonators::numBands - 8 * (groups - 1);
    static_assert (OctaveDownResonators::padded % 8 == 0 && lastBands == 1,
                   "the last group holds the top band alone, the one the baseline divides for");
} // namespace

// Neighbours, envelopes and weights stay in registers from one stage of the step to the
// next: reading them back from memory one band off would wait on the stores just made.
double octaveDownBandsAvx2 (OctaveDownResonators& bank, float* envelope, float* weight, float envelopeCoefficient,
                            float weightCoefficient) noexcept
{
    const __m256 zero = _mm256_setzero_ps();
    const __m256 envelopeC = _mm256_set1_ps (envelopeCoefficient), weightC = _mm256_set1_ps (weightCoefficient);

    __m256 e[groups];
    for (int g = 0; g < groups; ++g)
    {
        const double* m = bank.magnitude.data() + 8 * g;
        const __m256 magnitude = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm256_cvtpd_ps (_mm256_load_pd (m))),
                                                       _mm256_cvtpd_ps (_mm256_load_pd (m + 4)), 1);
        const __m256 old = _mm256_loadu_ps (envelope + 8 * g + 1);
        e[g] = _mm256_add_ps (old, _mm256_mul_ps (_mm256_sub_ps (magnitude, old), envelopeC));
        _mm256_storeu_ps (envelope + 8 * g + 1, e[g]);
    }

    // Lane i from lane i - 1 (or i + 1), the lane that crosses over from the next group.
    const __m256i fromBelow = _mm256_setr_epi32 (7, 0, 1, 2, 3, 4, 5, 6);
    const __m256i fromAbove = _mm256_setr_epi32 (1, 2, 3, 4, 5, 6, 7, 0);
    const auto below = [&] (__m256 here, __m256 before)
    {
        return _mm256_blend_ps (_mm256_permutevar8x32_ps (here, fromBelow), _mm256_permutevar8x32_ps (before, fromBelow),
                                0x01);
    };
    const auto above = [&] (__m256 here, __m256 after)
    {
        return _mm256_blend_ps (_mm256_permutevar8x32_ps (here, fromAbove), _mm256_permutevar8x32_ps (after, fromAbove),
                                0x80);
    };
    __m256 weightBefore = zero;
    __m256d partial = _mm256_setzero_pd();

    for (int g = 0; g < groups; ++g)
    {
        const __m256 here = e[g];
        const __m256 neighbour = _mm256_max_ps (below (here, g > 0 ? e[g - 1] : zero),
                                                above (here, g + 1 < groups ? e[g + 1] : zero));
        const __m256 num = _mm256_sub_ps (here, _mm256_mul_ps (_mm256_set1_ps (0.9f), neighbour));
        const __m256 den = _mm256_add_ps (_mm256_mul_ps (_mm256_set1_ps (0.2f), here), _mm256_set1_ps (1.0e-9f));
        __m256 ratio;
        if (g + 1 < groups)
        {
            __m256 r = _mm256_rcp_ps (den);
            r = _mm256_mul_ps (r, _mm256_sub_ps (_mm256_set1_ps (2.0f), _mm256_mul_ps (den, r)));
            ratio = _mm256_mul_ps (num, r);
        }
        else
        {
            ratio = _mm256_div_ps (num, den);
        }
        const __m256 contrast = _mm256_min_ps (_mm256_max_ps (ratio, zero), _mm256_set1_ps (1.0f));
        const __m256 o = _mm256_and_ps (_mm256_cmp_ps (here, _mm256_set1_ps (0.0003f), _CMP_GE_OQ), contrast);
        __m256 w = _mm256_loadu_ps (weight + 8 * g);
        w = _mm256_add_ps (w, _mm256_mul_ps (_mm256_sub_ps (o, w), weightC));
        _mm256_storeu_ps (weight + 8 * g, w);

        // A band about to take over (weight low, the one below high) turns to face that one.
        // Two such bands are never next to each other, so the flips are independent; the
        // ones of a group are done before its sum reads H.
        __m256 takeOver = _mm256_and_ps (_mm256_cmp_ps (w, _mm256_set1_ps (0.02f), _CMP_LT_OQ),
                                         _mm256_cmp_ps (below (w, weightBefore), _mm256_set1_ps (0.3f), _CMP_GT_OQ));
        if (g + 1 == groups)
            takeOver = _mm256_and_ps (takeOver, _mm256_castsi256_ps (_mm256_setr_epi32 (-1, 0, 0, 0, 0, 0, 0, 0)));
        weightBefore = w;

        // Candidates are few: one or two in a group at most, none in most groups.
        for (auto bits = (unsigned) _mm256_movemask_ps (takeOver); bits != 0; bits &= bits - 1)
        {
            // Never band 0: the weight below it counts as 0.
            const auto b = (std::size_t) (8 * g + __builtin_ctz (bits));
            auto& re = bank.halfRe;
            auto& im = bank.halfIm;
            if (re[b] * re[b - 1] + im[b] * im[b - 1] < 0.0)
            {
                re[b] = -re[b];
                im[b] = -im[b];
            }
        }

        // The baseline's four running sums, one per lane, four bands at a time in order.
        const __m256 we = _mm256_mul_ps (w, here);
        const double* re = bank.halfRe.data() + 8 * g;
        partial = _mm256_add_pd (partial, _mm256_mul_pd (_mm256_cvtps_pd (_mm256_castps256_ps128 (we)), _mm256_load_pd (re)));
        partial = _mm256_add_pd (partial, _mm256_mul_pd (_mm256_cvtps_pd (_mm256_extractf128_ps (we, 1)), _mm256_load_pd (re + 4)));
    }

    alignas (32) double p[4];
    _mm256_store_pd (p, partial);
    return (p[0] + p[2]) + (p[1] + p[3]);
}
} // namespace torvane::dsp

#else
namespace torvane::dsp
{
double octaveDownBandsAvx2 (OctaveDownResonators&, float*, float*, float, float) noexcept
{
    return 0.0;
}
} // namespace torvane::dsp
#endif
