// Compiled with -mavx2 -mfma and entered only after a run-time check of the processor;
// intrinsics only (see LstmKernelsAvx2.cpp). No contraction into fused multiply-adds: these
// give the baseline code's bits.
#pragma GCC optimize("fp-contract=off")

#include "dsp/octave_down/OctaveDownResonators.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace torvane::dsp
{
void octaveDownEnvelopesAvx2 (const double* magnitude, float* envelope, int numBands, float coefficient) noexcept
{
    const __m128 c = _mm_set1_ps (coefficient);
    int k = 0;
    for (; k + 4 <= numBands; k += 4)
    {
        const __m128 e = _mm_loadu_ps (envelope + k + 1);
        const __m128 m = _mm256_cvtpd_ps (_mm256_load_pd (magnitude + k));
        _mm_storeu_ps (envelope + k + 1, _mm_add_ps (e, _mm_mul_ps (_mm_sub_ps (m, e), c)));
    }
    for (; k < numBands; ++k)
        envelope[k + 1] = envelope[k + 1] + ((float) magnitude[k] - envelope[k + 1]) * coefficient;
}

unsigned long long octaveDownTakeOverCandidatesAvx2 (const float* weight, int numBands) noexcept
{
    // Bit b - 1: weight[b] < 0.02 and weight[b - 1] > 0.3, for b = 1 .. numBands - 1.
    unsigned long long bits = 0;
    const __m256 low = _mm256_set1_ps (0.02f), high = _mm256_set1_ps (0.3f);
    int b = 1;
    for (; b + 8 <= numBands; b += 8)
    {
        const __m256 here = _mm256_loadu_ps (weight + b), before = _mm256_loadu_ps (weight + b - 1);
        const __m256 both = _mm256_and_ps (_mm256_cmp_ps (here, low, _CMP_LT_OQ), _mm256_cmp_ps (before, high, _CMP_GT_OQ));
        bits |= (unsigned long long) (unsigned) _mm256_movemask_ps (both) << (b - 1);
    }
    for (; b < numBands; ++b)
        if (weight[b] < 0.02f && weight[b - 1] > 0.3f)
            bits |= 1ull << (b - 1);
    return bits;
}

double octaveDownSumAvx2 (const float* weight, const float* envelope, const double* halfRe, int numBands) noexcept
{
    // The baseline's four running sums, one per lane, then (0 + 2) + (1 + 3).
    __m256d partial = _mm256_setzero_pd();
    int k = 0;
    for (; k + 4 <= numBands; k += 4)
    {
        const __m256d we = _mm256_cvtps_pd (_mm_mul_ps (_mm_loadu_ps (weight + k), _mm_loadu_ps (envelope + k + 1)));
        partial = _mm256_add_pd (partial, _mm256_mul_pd (we, _mm256_load_pd (halfRe + k)));
    }
    alignas (32) double p[4];
    _mm256_store_pd (p, partial);
    for (; k < numBands; ++k)
        p[0] += (double) (weight[k] * envelope[k + 1]) * halfRe[k];
    return (p[0] + p[2]) + (p[1] + p[3]);
}
} // namespace torvane::dsp

#else
namespace torvane::dsp
{
void octaveDownEnvelopesAvx2 (const double*, float*, int, float) noexcept {}
unsigned long long octaveDownTakeOverCandidatesAvx2 (const float*, int) noexcept
{
    return 0;
}
double octaveDownSumAvx2 (const float*, const float*, const double*, int) noexcept
{
    return 0.0;
}
} // namespace torvane::dsp
#endif
