// Compiled with -mavx2 -mfma and entered only after a run-time check of the processor;
// intrinsics only (see LstmKernelsAvx2.cpp). No contraction into fused multiply-adds:
// these give the baseline code's bits.
#pragma GCC optimize("fp-contract=off")

#include "dsp/common/SincResamplerKernels.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace torvane::dsp
{
// The build's own answer about this unit: the #else branch returns false beside stubs that give 0
// and leave the row unwritten, so their results mean nothing unless this returns true.
bool sincAvx2Compiled() noexcept
{
    return true;
}

// numTaps must be a multiple of four, since the last loop reads four values whatever is left. With
// 20 taps, two passes of eight bring j to 16 and one pass of four takes 16 to 19; 18 taps would
// read two values too many from both arrays. The loads are unaligned, so x may start anywhere in a
// ring.
float sincDotAvx2 (const float* x, const float* w, int numTaps) noexcept
{
    // Products eight at a time, summed into the same four running sums in the same order
    // as four at a time, then (0 + 2) + (1 + 3).
    __m128 acc = _mm_setzero_ps();
    int j = 0;
    for (; j + 8 <= numTaps; j += 8)
    {
        const __m256 p = _mm256_mul_ps (_mm256_loadu_ps (x + j), _mm256_loadu_ps (w + j));
        // The low half goes in before the high half. One eight-wide accumulator would add in
        // another order and round differently, which would break bit equality with the four-wide
        // sum.
        acc = _mm_add_ps (acc, _mm256_castps256_ps128 (p));
        acc = _mm_add_ps (acc, _mm256_extractf128_ps (p, 1));
    }
    for (; j < numTaps; j += 4)
        acc = _mm_add_ps (acc, _mm_mul_ps (_mm_loadu_ps (x + j), _mm_loadu_ps (w + j)));
    acc = _mm_add_ps (acc, _mm_movehl_ps (acc, acc));
    acc = _mm_add_ss (acc, _mm_shuffle_ps (acc, acc, 1));
    return _mm_cvtss_f32 (acc);
}

void sincDotPairAvx2 (const float* x, const float* y, const float* w, int numTaps, float& a, float& b) noexcept
{
    __m128 accX = _mm_setzero_ps(), accY = _mm_setzero_ps();
    int j = 0;
    for (; j + 8 <= numTaps; j += 8)
    {
        // One load of the weights serves both signals; each keeps its own accumulator and the
        // order of additions used in sincDotAvx2, so a and b match two single calls.
        const __m256 weights = _mm256_loadu_ps (w + j);
        const __m256 p = _mm256_mul_ps (_mm256_loadu_ps (x + j), weights);
        const __m256 q = _mm256_mul_ps (_mm256_loadu_ps (y + j), weights);
        accX = _mm_add_ps (accX, _mm256_castps256_ps128 (p));
        accY = _mm_add_ps (accY, _mm256_castps256_ps128 (q));
        accX = _mm_add_ps (accX, _mm256_extractf128_ps (p, 1));
        accY = _mm_add_ps (accY, _mm256_extractf128_ps (q, 1));
    }
    for (; j < numTaps; j += 4)
    {
        const __m128 weights = _mm_loadu_ps (w + j);
        accX = _mm_add_ps (accX, _mm_mul_ps (_mm_loadu_ps (x + j), weights));
        accY = _mm_add_ps (accY, _mm_mul_ps (_mm_loadu_ps (y + j), weights));
    }
    accX = _mm_add_ps (accX, _mm_movehl_ps (accX, accX));
    accY = _mm_add_ps (accY, _mm_movehl_ps (accY, accY));
    accX = _mm_add_ss (accX, _mm_shuffle_ps (accX, accX, 1));
    accY = _mm_add_ss (accY, _mm_shuffle_ps (accY, accY, 1));
    a = _mm_cvtss_f32 (accX);
    b = _mm_cvtss_f32 (accY);
}

// Tap j lies j + 1 - halfWidth samples from the centre. Its distance from the phase, times cutoff
// and points per crossing, is a fractional table index. With halfWidth 8, phase 128 of 256, cutoff
// 1 and 512 points, tap 7 is 0.5 away and reads index 256. Four floats are stored per pass, so
// numTaps must be a multiple of four here too.
void sincFillRowAvx2 (float* row, int numTaps, int halfWidth, int phase, double cutoff, const float* table,
                      double tableEnd, double pointsPerCrossing, double numPhases) noexcept
{
    const __m256d offset = _mm256_set1_pd (phase / numPhases);
    const __m256d c = _mm256_set1_pd (cutoff);
    const __m256d points = _mm256_set1_pd (pointsPerCrossing);
    const __m256d end = _mm256_set1_pd (tableEnd);
    const __m256d sign = _mm256_set1_pd (-0.0);
    // Taps from 2 * halfWidth on are padding and get weight 0: with halfWidth 9 and 20 taps, the
    // last two.
    const __m128i width = _mm_set1_epi32 (2 * halfWidth);
    for (int j = 0; j < numTaps; j += 4)
    {
        const __m128i jj = _mm_add_epi32 (_mm_set1_epi32 (j), _mm_set_epi32 (3, 2, 1, 0));
        const __m256d centred = _mm256_cvtepi32_pd (_mm_add_epi32 (jj, _mm_set1_epi32 (1 - halfWidth)));
        __m256d t = _mm256_mul_pd (_mm256_andnot_pd (sign, _mm256_mul_pd (_mm256_sub_pd (centred, offset), c)), points);
        // The 32-bit comparison masks are sign-extended so that they cover whole double lanes.
        const __m256d inWidth = _mm256_castsi256_pd (_mm256_cvtepi32_epi64 (_mm_cmplt_epi32 (jj, width)));
        const __m256d inside = _mm256_and_pd (inWidth, _mm256_cmp_pd (t, end, _CMP_LT_OQ));
        t = _mm256_and_pd (inside, t); // 0 outside, so the lookups stay in the table
        const __m128i index = _mm256_cvttpd_epi32 (t);
        const __m256d frac = _mm256_sub_pd (t, _mm256_cvtepi32_pd (index));
        const __m256d a = _mm256_cvtps_pd (_mm_i32gather_ps (table, index, 4));
        // Reads one entry past index, so the table must extend beyond the last index that tableEnd
        // admits.
        const __m256d b = _mm256_cvtps_pd (_mm_i32gather_ps (table + 1, index, 4));
        // Scaling by the cutoff offsets the wider kernel of a lower cutoff, which spreads over
        // more taps, and so keeps the passband gain about constant.
        const __m256d weight = _mm256_mul_pd (c, _mm256_add_pd (a, _mm256_mul_pd (frac, _mm256_sub_pd (b, a))));
        // Masked a second time because lanes outside were looked up at index 0 and would otherwise
        // store the kernel's centre weight.
        _mm_storeu_ps (row + j, _mm256_cvtpd_ps (_mm256_and_pd (inside, weight)));
    }
}
} // namespace torvane::dsp

#else
namespace torvane::dsp
{
bool sincAvx2Compiled() noexcept
{
    return false;
}
float sincDotAvx2 (const float*, const float*, int) noexcept
{
    return 0.0f;
}
void sincDotPairAvx2 (const float*, const float*, const float*, int, float& a, float& b) noexcept
{
    a = b = 0.0f;
}
void sincFillRowAvx2 (float*, int, int, int, double, const float*, double, double, double) noexcept {}
} // namespace torvane::dsp
#endif
