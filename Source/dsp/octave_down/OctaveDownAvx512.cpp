// Compiled with -mavx512f -mavx512vl -mavx512dq -mavx2 -mfma and entered only after a
// run-time check of the processor; intrinsics and internal linkage only. Eight bands a
// register: every lane does the AVX2 bank's operations in its order (OctaveDownAvx2.cpp),
// the reciprocal root estimate included, so both give the same bits.
#pragma GCC optimize("fp-contract=off")

#include "dsp/octave_down/OctaveDownResonators.h"

#if defined(__AVX512F__) && defined(__AVX512DQ__) && defined(__AVX2__) && defined(__FMA__)
#include <immintrin.h>

// GCC 12's own intrinsics start from a self-initialised "undefined" register and warn about
// it wherever they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace torvane::dsp
{
namespace
{
    // The AVX2 bank's estimate: single precision, one Newton step in double.
    inline __m512d reciprocalRoot (__m512d v) noexcept
    {
        const __m512d r = _mm512_cvtps_pd (_mm256_rsqrt_ps (_mm512_cvtpd_ps (v)));
        const __m512d half = _mm512_mul_pd (v, _mm512_set1_pd (0.5));
        return _mm512_mul_pd (r, _mm512_fnmadd_pd (half, _mm512_mul_pd (r, r), _mm512_set1_pd (1.5)));
    }
} // namespace

bool octaveDownAvx512Compiled() noexcept
{
    return true;
}

void updateResonatorsAvx512 (OctaveDownResonators& bank, double input) noexcept
{
    static_assert (OctaveDownResonators::padded % 8 == 0);
    const __m512d x = _mm512_set1_pd (input);
    const __m512d tiny = _mm512_set1_pd (1.0e-9);
    const __m512d lowest = _mm512_set1_pd (1.0e-30), highest = _mm512_set1_pd (1.0e30);

    for (std::size_t k = 0; k < OctaveDownResonators::padded; k += 8)
    {
        const __m512d pRe = _mm512_load_pd (&bank.poleRe[k]), pIm = _mm512_load_pd (&bank.poleIm[k]);
        const __m512d a1r = _mm512_load_pd (&bank.z1Re[k]), a1i = _mm512_load_pd (&bank.z1Im[k]);
        const __m512d a2r = _mm512_load_pd (&bank.z2Re[k]), a2i = _mm512_load_pd (&bank.z2Im[k]);

        const __m512d r1 = _mm512_fmadd_pd (pRe, a1r, _mm512_fnmadd_pd (pIm, a1i, x));
        const __m512d i1 = _mm512_fmadd_pd (pRe, a1i, _mm512_mul_pd (pIm, a1r));
        const __m512d r2 = _mm512_fmadd_pd (pRe, a2r, _mm512_fnmadd_pd (pIm, a2i, r1));
        const __m512d i2 = _mm512_fmadd_pd (pRe, a2i, _mm512_fmadd_pd (pIm, a2r, i1));
        _mm512_store_pd (&bank.z1Re[k], r1);
        _mm512_store_pd (&bank.z1Im[k], i1);
        _mm512_store_pd (&bank.z2Re[k], r2);
        _mm512_store_pd (&bank.z2Im[k], i2);

        const __m512d g = _mm512_load_pd (&bank.gain[k]);
        const __m512d zr = _mm512_mul_pd (g, r2), zi = _mm512_mul_pd (g, i2);
        const __m512d m2 = _mm512_fmadd_pd (zr, zr, _mm512_mul_pd (zi, zi));
        const __m512d hr = _mm512_load_pd (&bank.halfRe[k]), hi = _mm512_load_pd (&bank.halfIm[k]);

        __m512d nr, ni;
        const auto turn = [&] (__m512d magnitude)
        {
            nr = _mm512_fmadd_pd (magnitude, hr, _mm512_fmadd_pd (hr, zr, _mm512_mul_pd (hi, zi)));
            ni = _mm512_fmadd_pd (magnitude, hi, _mm512_fmsub_pd (hr, zi, _mm512_mul_pd (hi, zr)));
            return _mm512_fmadd_pd (nr, nr, _mm512_mul_pd (ni, ni));
        };
        __m512d m = _mm512_mul_pd (m2, reciprocalRoot (_mm512_max_pd (m2, lowest)));
        __m512d n2 = turn (m);
        const auto keeps = [&]
        {
            const __m512d tm = _mm512_mul_pd (tiny, m);
            return (__mmask8) (_mm512_cmp_pd_mask (m, tiny, _CMP_LE_OQ) |
                               _mm512_cmp_pd_mask (n2, _mm512_mul_pd (tm, tm), _CMP_LE_OQ));
        };
        __mmask8 keep = keeps();
        __m512d scale = reciprocalRoot (_mm512_max_pd (n2, lowest));

        const __mmask8 outside = (__mmask8) (_mm512_cmp_pd_mask (m2, highest, _CMP_GT_OQ) |
                                             _mm512_cmp_pd_mask (n2, highest, _CMP_GT_OQ) |
                                             (~keep & _mm512_cmp_pd_mask (n2, lowest, _CMP_LT_OQ)));
        if (outside != 0)
        {
            // The AVX2 bank takes the exact roots for all four bands of a register.
            const auto exact = (__mmask8) (((outside & 0x0f) != 0 ? 0x0f : 0) | ((outside & 0xf0) != 0 ? 0xf0 : 0));
            m = _mm512_mask_blend_pd (exact, m, _mm512_sqrt_pd (m2));
            n2 = turn (m);
            keep = keeps();
            scale = _mm512_mask_blend_pd (exact, scale,
                                          _mm512_div_pd (_mm512_set1_pd (1.0),
                                                         _mm512_sqrt_pd (_mm512_max_pd (n2, _mm512_set1_pd (1.0e-300)))));
        }
        _mm512_store_pd (&bank.magnitude[k], m);

        _mm512_store_pd (&bank.halfRe[k], _mm512_mask_blend_pd (keep, _mm512_mul_pd (nr, scale), hr));
        _mm512_store_pd (&bank.halfIm[k], _mm512_mask_blend_pd (keep, _mm512_mul_pd (ni, scale), hi));
    }
}
} // namespace torvane::dsp

#else
namespace torvane::dsp
{
// Built without AVX-512 support: never selected, since the run-time check also asks this file.
bool octaveDownAvx512Compiled() noexcept
{
    return false;
}

void updateResonatorsAvx512 (OctaveDownResonators&, double) noexcept {}
} // namespace torvane::dsp
#endif
