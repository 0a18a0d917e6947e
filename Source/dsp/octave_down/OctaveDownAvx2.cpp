// Compiled with -mavx2 -mfma and entered only after a run-time check of the processor;
// intrinsics and internal linkage only (see LstmKernelsAvx2.cpp). Fused multiply-adds only
// where written, so that the AVX-512 bank (OctaveDownAvx512.cpp) gives the same bits.
#pragma GCC optimize("fp-contract=off")

#include "dsp/octave_down/OctaveDownResonators.h"

#if defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>

#include <cmath>

namespace torvane::dsp
{
namespace
{
    // 1 / sqrt(v) for v in [1e-30, 1e30]: the single-precision estimate refined by one
    // Newton step in double, about 1e-7 relative, and no trip through the divider. Enough:
    // the magnitude feeds a single-precision envelope, and H is normalised afresh each step.
    inline __m256d reciprocalRoot (__m256d v) noexcept
    {
        const __m256d r = _mm256_cvtps_pd (_mm_rsqrt_ps (_mm256_cvtpd_ps (v)));
        const __m256d half = _mm256_mul_pd (v, _mm256_set1_pd (0.5));
        return _mm256_mul_pd (r, _mm256_fnmadd_pd (half, _mm256_mul_pd (r, r), _mm256_set1_pd (1.5)));
    }

} // namespace

bool octaveDownAvx2Compiled() noexcept
{
    return true;
}

void updateResonatorsAvx2 (OctaveDownResonators& bank, double input) noexcept
{
    const __m256d x = _mm256_set1_pd (input);
    const __m256d tiny = _mm256_set1_pd (1.0e-9);
    const __m256d lowest = _mm256_set1_pd (1.0e-30), highest = _mm256_set1_pd (1.0e30);

    for (std::size_t k = 0; k < OctaveDownResonators::paddedAvx2; k += 4)
    {
        const __m256d pRe = _mm256_load_pd (&bank.poleRe[k]), pIm = _mm256_load_pd (&bank.poleIm[k]);
        const __m256d a1r = _mm256_load_pd (&bank.z1Re[k]), a1i = _mm256_load_pd (&bank.z1Im[k]);
        const __m256d a2r = _mm256_load_pd (&bank.z2Re[k]), a2i = _mm256_load_pd (&bank.z2Im[k]);

        const __m256d r1 = _mm256_fmadd_pd (pRe, a1r, _mm256_fnmadd_pd (pIm, a1i, x));
        const __m256d i1 = _mm256_fmadd_pd (pRe, a1i, _mm256_mul_pd (pIm, a1r));
        const __m256d r2 = _mm256_fmadd_pd (pRe, a2r, _mm256_fnmadd_pd (pIm, a2i, r1));
        const __m256d i2 = _mm256_fmadd_pd (pRe, a2i, _mm256_fmadd_pd (pIm, a2r, i1));
        _mm256_store_pd (&bank.z1Re[k], r1);
        _mm256_store_pd (&bank.z1Im[k], i1);
        _mm256_store_pd (&bank.z2Re[k], r2);
        _mm256_store_pd (&bank.z2Im[k], i2);

        const __m256d g = _mm256_load_pd (&bank.gain[k]);
        const __m256d zr = _mm256_mul_pd (g, r2), zi = _mm256_mul_pd (g, i2);
        const __m256d m2 = _mm256_fmadd_pd (zr, zr, _mm256_mul_pd (zi, zi));
        const __m256d hr = _mm256_load_pd (&bank.halfRe[k]), hi = _mm256_load_pd (&bank.halfIm[k]);

        __m256d nr, ni;
        // |z| H + conj(H) z has the direction of H Q (see OctaveDown.cpp).
        const auto turn = [&] (__m256d magnitude)
        {
            nr = _mm256_fmadd_pd (magnitude, hr, _mm256_fmadd_pd (hr, zr, _mm256_mul_pd (hi, zi)));
            ni = _mm256_fmadd_pd (magnitude, hi, _mm256_fmsub_pd (hr, zi, _mm256_mul_pd (hi, zr)));
            return _mm256_fmadd_pd (nr, nr, _mm256_mul_pd (ni, ni));
        };
        // Below 1e-30 the clamp leaves |z| under 1e-15, where the band keeps its H anyway.
        __m256d m = _mm256_mul_pd (m2, reciprocalRoot (_mm256_max_pd (m2, lowest)));
        __m256d n2 = turn (m);
        // Bands that are silent, or whose Q vanishes, keep their H.
        const auto keeps = [&]
        {
            const __m256d tm = _mm256_mul_pd (tiny, m);
            return _mm256_or_pd (_mm256_cmp_pd (m, tiny, _CMP_LE_OQ),
                                 _mm256_cmp_pd (n2, _mm256_mul_pd (tm, tm), _CMP_LE_OQ));
        };
        __m256d keep = keeps();
        __m256d scale = reciprocalRoot (_mm256_max_pd (n2, lowest));

        // Out of the estimate's range (absurdly loud, or a turning band with a vanishing
        // Q): the exact square roots.
        const __m256d outside = _mm256_or_pd (
            _mm256_or_pd (_mm256_cmp_pd (m2, highest, _CMP_GT_OQ), _mm256_cmp_pd (n2, highest, _CMP_GT_OQ)),
            _mm256_andnot_pd (keep, _mm256_cmp_pd (n2, lowest, _CMP_LT_OQ)));
        if (_mm256_movemask_pd (outside) != 0)
        {
            m = _mm256_sqrt_pd (m2);
            n2 = turn (m);
            keep = keeps();
            scale =
                _mm256_div_pd (_mm256_set1_pd (1.0), _mm256_sqrt_pd (_mm256_max_pd (n2, _mm256_set1_pd (1.0e-300))));
        }
        _mm256_store_pd (&bank.magnitude[k], m);

        _mm256_store_pd (&bank.halfRe[k], _mm256_blendv_pd (_mm256_mul_pd (nr, scale), hr, keep));
        _mm256_store_pd (&bank.halfIm[k], _mm256_blendv_pd (_mm256_mul_pd (ni, scale), hi, keep));
    }
}
} // namespace torvane::dsp

#else
namespace torvane::dsp
{
// Built without AVX2 support: never selected, since the run-time check also asks this file.
bool octaveDownAvx2Compiled() noexcept
{
    return false;
}

void updateResonatorsAvx2 (OctaveDownResonators&, double) noexcept {}
} // namespace torvane::dsp
#endif
