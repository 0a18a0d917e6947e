// Compiled with -mavx2 -mfma and entered only after a run-time check of the processor;
// intrinsics and internal linkage only (see LstmKernelsAvx2.cpp).
#include "dsp/amp/AmpEqualiser.h"

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>

namespace torvane::dsp
{
namespace
{
    // One section step of both halves: lanes 0, 1 take section j, lanes 2, 3 section j + 7.
    inline __m256d stepAll (AmpEqualiserBank& bank, __m256d w) noexcept
    {
        for (int j = 0; j < AmpEqualiserBank::half; ++j)
        {
            const auto* c = bank.coefficients[j];
            const __m256d y = _mm256_fmadd_pd (_mm256_load_pd (c[0]), w, _mm256_load_pd (bank.s1[j]));
            _mm256_store_pd (
                bank.s1[j], _mm256_fnmadd_pd (_mm256_load_pd (c[3]), y,
                                              _mm256_fmadd_pd (_mm256_load_pd (c[1]), w, _mm256_load_pd (bank.s2[j]))));
            _mm256_store_pd (bank.s2[j],
                             _mm256_fnmadd_pd (_mm256_load_pd (c[4]), y, _mm256_mul_pd (_mm256_load_pd (c[2]), w)));
            w = y;
        }
        return w;
    }
} // namespace

bool ampEqualiserAvx2Compiled() noexcept
{
    return true;
}

void ampEqualiseAvx2 (AmpEqualiserBank& bank, double* left, double* right, int n) noexcept
{
    if (n <= 0)
        return;

    // Sample 0 enters the first half with nothing yet in the second half; the lanes of the
    // second half are run on a copy of their state and thrown away.
    alignas (32) double keep1[AmpEqualiserBank::half][2], keep2[AmpEqualiserBank::half][2];
    for (int j = 0; j < AmpEqualiserBank::half; ++j)
    {
        keep1[j][0] = bank.s1[j][2], keep1[j][1] = bank.s1[j][3];
        keep2[j][0] = bank.s2[j][2], keep2[j][1] = bank.s2[j][3];
    }
    __m256d w = stepAll (bank, _mm256_set_pd (0.0, 0.0, right[0], left[0]));
    for (int j = 0; j < AmpEqualiserBank::half; ++j)
    {
        bank.s1[j][2] = keep1[j][0], bank.s1[j][3] = keep1[j][1];
        bank.s2[j][2] = keep2[j][0], bank.s2[j][3] = keep2[j][1];
    }

    // Sample i into the first half while sample i - 1 moves from the first half's output
    // into the second: out comes sample i - 1 finished.
    for (int i = 1; i < n; ++i)
    {
        const __m128d middle = _mm256_castpd256_pd128 (w);
        w = stepAll (bank, _mm256_insertf128_pd (_mm256_castpd128_pd256 (_mm_set_pd (right[i], left[i])), middle, 1));
        const __m128d done = _mm256_extractf128_pd (w, 1);
        _mm_storel_pd (left + i - 1, done);
        _mm_storeh_pd (right + i - 1, done);
    }

    // The last sample through the second half alone, the first half's state kept.
    for (int j = 0; j < AmpEqualiserBank::half; ++j)
    {
        keep1[j][0] = bank.s1[j][0], keep1[j][1] = bank.s1[j][1];
        keep2[j][0] = bank.s2[j][0], keep2[j][1] = bank.s2[j][1];
    }
    const __m128d middle = _mm256_castpd256_pd128 (w);
    w = stepAll (bank, _mm256_insertf128_pd (_mm256_setzero_pd(), middle, 1));
    for (int j = 0; j < AmpEqualiserBank::half; ++j)
    {
        bank.s1[j][0] = keep1[j][0], bank.s1[j][1] = keep1[j][1];
        bank.s2[j][0] = keep2[j][0], bank.s2[j][1] = keep2[j][1];
    }
    const __m128d done = _mm256_extractf128_pd (w, 1);
    _mm_storel_pd (left + n - 1, done);
    _mm_storeh_pd (right + n - 1, done);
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
} // namespace torvane::dsp
#endif
