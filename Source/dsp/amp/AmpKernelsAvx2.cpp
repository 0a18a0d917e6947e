// Compiled with -mavx2 -mfma and entered only after a run-time check of the processor;
// intrinsics and internal linkage only (see LstmKernelsAvx2.cpp). Every lane does the scalar
// forms' operations in their order and precision, so nothing may be fused.
#pragma GCC optimize("fp-contract=off")

#include "dsp/amp/AmpKernels.h"

#if defined(__AVX2__) && defined(__FMA__)
#include "dsp/common/RationalTanh.h"

#include <immintrin.h>

namespace torvane::dsp::amp
{
namespace
{
    // Lanes 0 .. count - 1 set, for the loads and stores of a chunk's last, partial group.
    inline __m256i firstLanes (int count) noexcept
    {
        // A count of 3 is greater than lane numbers 0, 1 and 2 only, so just those lanes get all
        // bits set; a count of 8 or more sets the whole register.
        return _mm256_cmpgt_epi32 (_mm256_set1_epi32 (count), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7));
    }

    inline __m256 tanh8 (__m256 x) noexcept
    {
        // The clamp must come before the square, as the polynomials are only meant for arguments
        // within tanhClamp. A NaN leaves the max as its second operand, -tanhClamp.
        x = _mm256_min_ps (_mm256_max_ps (x, _mm256_set1_ps (-rational::tanhClamp)),
                           _mm256_set1_ps (rational::tanhClamp));
        const __m256 x2 = _mm256_mul_ps (x, x);

        // Horner's scheme in x squared, highest power first. Seven numerator terms times x give an
        // odd polynomial of degree 13, four denominator terms an even one of degree 6, so the
        // quotient keeps the sign of x.
        __m256 p = _mm256_set1_ps (rational::tanhNumerator[0]);
        for (int i = 1; i < 7; ++i)
            p = _mm256_add_ps (_mm256_mul_ps (p, x2), _mm256_set1_ps (rational::tanhNumerator[i]));
        p = _mm256_mul_ps (x, p);

        __m256 q = _mm256_set1_ps (rational::tanhDenominator[0]);
        for (int i = 1; i < 4; ++i)
            q = _mm256_add_ps (_mm256_mul_ps (q, x2), _mm256_set1_ps (rational::tanhDenominator[i]));

        return _mm256_div_ps (p, q);
    }

    // fast::log2: the exponent from the bits, an odd series for the mantissa in [0.707, 1.414).
    inline __m256d log2x4 (__m256d x) noexcept
    {
        // Holds for positive normal numbers only: the mask drops the sign bit, and zero or a
        // denormal has no usable exponent field. targetReduction8 adds 1e-9 to its peak for this
        // reason.
        const __m256i bits = _mm256_castpd_si256 (x);
        // 2^52 + the biased exponent, less 2^52 + 1023: the exponent as a double, exactly.
        const __m256i biased = _mm256_and_si256 (_mm256_srli_epi64 (bits, 52), _mm256_set1_epi64x (0x7ff));
        __m256d exponent =
            _mm256_sub_pd (_mm256_castsi256_pd (_mm256_or_si256 (biased, _mm256_set1_epi64x (0x4330000000000000))),
                           _mm256_set1_pd (4503599627370496.0 + 1023.0));
        // Keeps the mantissa bits and sets the exponent field to 1023, which puts m in [1, 2).
        __m256d m = _mm256_castsi256_pd (
            _mm256_or_si256 (_mm256_and_si256 (bits, _mm256_set1_epi64x (0x000fffffffffffff)),
                             _mm256_set1_epi64x (0x3ff0000000000000)));

        // Halving m and adding one to the exponent leaves the value unchanged but centres m on 1,
        // where the series converges fastest. For x = 12, exponent 3 and m = 1.5 become 4 and
        // 0.75, and 0.75 * 16 is still 12.
        const __m256d high = _mm256_cmp_pd (m, _mm256_set1_pd (1.4142135623730951), _CMP_GT_OQ);
        m = _mm256_blendv_pd (m, _mm256_mul_pd (m, _mm256_set1_pd (0.5)), high);
        exponent = _mm256_blendv_pd (exponent, _mm256_add_pd (exponent, _mm256_set1_pd (1.0)), high);

        const __m256d one = _mm256_set1_pd (1.0);
        // ln m = 2 (t + t^3/3 + t^5/5 + ...) with t = (m - 1) / (m + 1). The range of m keeps |t|
        // below about 0.172, so the terms up to t^11 are enough.
        const __m256d t = _mm256_div_pd (_mm256_sub_pd (m, one), _mm256_add_pd (m, one));
        const __m256d t2 = _mm256_mul_pd (t, t);
        __m256d s = _mm256_mul_pd (t2, _mm256_set1_pd (2.0 / 11.0));
        for (const double c : {2.0 / 9.0, 2.0 / 7.0, 2.0 / 5.0, 2.0 / 3.0})
            s = _mm256_mul_pd (t2, _mm256_add_pd (_mm256_set1_pd (c), s));
        s = _mm256_mul_pd (t, _mm256_add_pd (_mm256_set1_pd (2.0), s));
        // The last factor is 1 / ln 2, which turns the natural logarithm into base 2 before the
        // exponent is added.
        return _mm256_add_pd (exponent, _mm256_mul_pd (s, _mm256_set1_pd (1.4426950408889634)));
    }

    // fast::exp2: the nearest whole number (halves away from zero) into the exponent bits,
    // a Taylor series of e^(f ln 2) for the rest.
    inline __m256d exp2x4 (__m256d x) noexcept
    {
        // The conversion below truncates towards zero, so the half has to carry the sign of x:
        // -2.5 becomes -3.0 and gives -3, while 2.3 becomes 2.8 and gives 2 with 0.3 ln 2 left for
        // the series.
        const __m256d half = _mm256_blendv_pd (_mm256_set1_pd (0.5), _mm256_set1_pd (-0.5),
                                               _mm256_cmp_pd (x, _mm256_setzero_pd(), _CMP_LT_OQ));
        const __m128i whole = _mm256_cvttpd_epi32 (_mm256_add_pd (x, half));
        const __m256d f =
            _mm256_mul_pd (_mm256_sub_pd (x, _mm256_cvtepi32_pd (whole)), _mm256_set1_pd (0.6931471805599453));
        __m256d p = _mm256_set1_pd (1.0 / 362880.0);
        for (const double c :
             {1.0 / 40320.0, 1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 0.5, 1.0, 1.0})
            p = _mm256_add_pd (_mm256_mul_pd (p, f), _mm256_set1_pd (c));
        // Builds 2^whole directly in the exponent field, so whole must stay within -1022 to 1023.
        // A whole of 2 gives a field of 1025, which is 4.0.
        const __m256i scale =
            _mm256_slli_epi64 (_mm256_cvtepi32_epi64 (_mm_add_epi32 (whole, _mm_set1_epi32 (1023))), 52);
        return _mm256_mul_pd (p, _mm256_castsi256_pd (scale));
    }

    // Lanes cannot branch, so the knee and the straight line are worked out for all eight and the
    // comparisons then pick what the scalar form would have returned.
    inline __m256 targetReduction8 (__m256 peak) noexcept
    {
        const __m256 level = _mm256_add_ps (peak, _mm256_set1_ps (1.0e-9f));
        // 20 log10(2), the decibels in one doubling. The logarithm runs in double precision, four
        // lanes at a time, and is rounded to float before the 10 is added, as in the scalar form.
        const __m256d toDb = _mm256_set1_pd (6.020599913279624);
        const __m128 lo = _mm256_cvtpd_ps (_mm256_mul_pd (toDb, log2x4 (_mm256_cvtps_pd (_mm256_castps256_ps128 (level)))));
        const __m128 hi = _mm256_cvtpd_ps (_mm256_mul_pd (toDb, log2x4 (_mm256_cvtps_pd (_mm256_extractf128_ps (level, 1)))));
        const __m256 over = _mm256_add_ps (_mm256_set_m128 (hi, lo), _mm256_set1_ps (10.0f));

        const __m256 ratio = _mm256_set1_ps (0.8333333f);
        const __m256 above = _mm256_mul_ps (ratio, over);
        const __m256 k = _mm256_add_ps (over, _mm256_set1_ps (3.0f));
        // The order square, ratio, division follows the scalar expression; regrouping it could
        // change the last bit.
        const __m256 knee = _mm256_div_ps (_mm256_mul_ps (_mm256_mul_ps (k, k), ratio), _mm256_set1_ps (12.0f));

        const __m256 inKnee = _mm256_cmp_ps (over, _mm256_set1_ps (-3.0f), _CMP_GT_OQ);
        // The mask leaves 0 in lanes below the knee, then the straight line replaces lanes with
        // over at 3 or more.
        __m256 o = _mm256_blendv_ps (_mm256_and_ps (knee, inKnee), above,
                                     _mm256_cmp_ps (over, _mm256_set1_ps (3.0f), _CMP_GE_OQ));
        // Stands in for the scalar form's early return by clearing lanes at or below kneeStart.
        return _mm256_andnot_ps (_mm256_cmp_ps (peak, _mm256_set1_ps (kneeStart), _CMP_LE_OQ), o);
    }
} // namespace

bool avx2Compiled() noexcept
{
    return true;
}

void clipAndTargetAvx2 (const float* const* input, int numChannels, int n, Chunk& chunk) noexcept
{
    const __m256 drive = _mm256_set1_ps (clipDrive);
    const __m256 sign = _mm256_set1_ps (-0.0f);

    // Whole groups of eight are stored even when n is not a multiple of 8: n = 20 writes 24
    // values. This stays inside the chunk's rows because their size, 64, is a multiple of 8, but n
    // must not exceed it.
    for (int i = 0; i < n; i += 8)
    {
        const __m256i lanes = firstLanes (n - i);
        __m256 peak = _mm256_setzero_ps();
        for (int ch = 0; ch < numChannels; ++ch)
        {
            // The input belongs to the caller and may end at n, so the mask stops the load from
            // touching memory beyond it; masked lanes read as 0.
            const __m256 x = _mm256_maskload_ps (input[ch] + i, lanes);
            const __m256 s = _mm256_div_ps (tanh8 (_mm256_mul_ps (drive, x)), drive);
            _mm256_store_ps (chunk.clipped[ch] + i, s);
            peak = _mm256_max_ps (_mm256_andnot_ps (sign, s), peak);
        }
        if (numChannels < 2)
            _mm256_store_ps (chunk.clipped[1] + i, _mm256_setzero_ps());
        _mm256_store_ps (chunk.wanted + i, targetReduction8 (peak));
    }
}

void applyMakeUpAvx2 (int n, Chunk& chunk) noexcept
{
    // log2(10) / 20, from decibels to a power of two. With no reduction, 9.5 dB becomes 2^1.578, a
    // gain of about 2.985.
    const __m256d toExponent = _mm256_set1_pd (0.16609640474436813);

    for (int i = 0; i < n; i += 8)
    {
        // Only the first n reductions have been written by the smoothing loop, so the mask keeps
        // leftover values out of the sums.
        const __m256 db = _mm256_sub_ps (_mm256_set1_ps (makeUpDb),
                                         _mm256_maskload_ps (chunk.reduction + i, firstLanes (n - i)));
        const __m128 lo = _mm256_cvtpd_ps (exp2x4 (_mm256_mul_pd (_mm256_cvtps_pd (_mm256_castps256_ps128 (db)), toExponent)));
        const __m128 hi = _mm256_cvtpd_ps (exp2x4 (_mm256_mul_pd (_mm256_cvtps_pd (_mm256_extractf128_ps (db, 1)), toExponent)));
        const __m256 gain = _mm256_set_m128 (hi, lo);

        for (int ch = 0; ch < 2; ++ch)
        {
            // The product is taken in float and widened afterwards, which keeps the scalar form's
            // rounding.
            const __m256 s = _mm256_mul_ps (gain, _mm256_load_ps (chunk.clipped[ch] + i));
            _mm256_store_pd (chunk.shaped[ch] + i, _mm256_cvtps_pd (_mm256_castps256_ps128 (s)));
            _mm256_store_pd (chunk.shaped[ch] + i + 4, _mm256_cvtps_pd (_mm256_extractf128_ps (s, 1)));
        }
    }
}
} // namespace torvane::dsp::amp

#else
namespace torvane::dsp::amp
{
// Built without AVX2 support: never selected, since the run-time check also asks this file.
bool avx2Compiled() noexcept
{
    return false;
}

// Empty bodies so that the calls in the scalar file still link.
void clipAndTargetAvx2 (const float* const*, int, int, Chunk&) noexcept {}
void applyMakeUpAvx2 (int, Chunk&) noexcept {}
} // namespace torvane::dsp::amp
#endif
