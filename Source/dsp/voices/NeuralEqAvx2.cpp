// Compiled with -mavx2 -mfma and entered only after a run-time check of the processor;
// intrinsics only (see LstmKernelsAvx2.cpp). No contraction into fused multiply-adds:
// these give the baseline code's bits.
#pragma GCC optimize("fp-contract=off")

#include "NeuralEqKernels.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace torvane::dsp
{
bool neuralEqAvx2Compiled() noexcept
{
    return true;
}

void neuralEqBandsAvx2 (const double* coefficients, NeuralEqBandStates* states, int numBands, float x, float y,
                        float square, float driven, int squareBands, float (*filtered)[4]) noexcept
{
    const __m256d low = _mm256_set_pd (0.0, (double) square, (double) y, (double) x);
    const __m256d high = _mm256_set_pd (0.0, (double) driven, (double) y, (double) x);
    for (int k = 0; k < numBands; ++k)
    {
        const __m256d b0 = _mm256_set1_pd (coefficients[3 * k]);
        const __m256d a1 = _mm256_set1_pd (coefficients[3 * k + 1]);
        const __m256d a2 = _mm256_set1_pd (coefficients[3 * k + 2]);
        const __m256d in = k < squareBands ? low : high;
        auto& s = states[k];
        const __m256d out = _mm256_add_pd (_mm256_mul_pd (b0, in), _mm256_load_pd (s.s1));
        _mm256_store_pd (s.s1, _mm256_sub_pd (_mm256_load_pd (s.s2), _mm256_mul_pd (a1, out)));
        _mm256_store_pd (s.s2, _mm256_sub_pd (_mm256_mul_pd (_mm256_sub_pd (_mm256_setzero_pd(), b0), in),
                                              _mm256_mul_pd (a2, out)));
        _mm_storeu_ps (filtered[k], _mm256_cvtpd_ps (out));
    }
}
} // namespace torvane::dsp

#else
namespace torvane::dsp
{
bool neuralEqAvx2Compiled() noexcept
{
    return false;
}
void neuralEqBandsAvx2 (const double*, NeuralEqBandStates*, int, float, float, float, float, int,
                        float (*)[4]) noexcept
{
}
} // namespace torvane::dsp
#endif
