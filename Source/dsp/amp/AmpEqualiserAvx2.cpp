// Compiled with -mavx2 -mfma and entered only after a run-time check of the processor;
// intrinsics and internal linkage only (see LstmKernelsAvx2.cpp).
#include "dsp/amp/AmpEqualiser.h"

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>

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
} // namespace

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
} // namespace torvane::dsp
#endif
