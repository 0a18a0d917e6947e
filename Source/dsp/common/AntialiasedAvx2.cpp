// Compiled with -mavx2 -mfma and entered only after a run-time check of the processor.
// No contraction into fused multiply-adds: four lanes must round as the two-lane baseline.
#pragma GCC optimize("fp-contract=off")

#include "dsp/common/LogCoshLanes.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace torvane::dsp
{
namespace
{
    // Supplies the operations that the templates in LogCoshLanes.h expect of their lane type L.
    // Comparisons yield a mask of all-one or all-zero lanes, which select consumes.
    struct FourLanes
    {
        using V = __m256d;
        static constexpr int width = 4;
        static V set (double v) noexcept { return _mm256_set1_pd (v); }
        // Unaligned on purpose: logcosh::means loads from x + i and x + i + 1, which cannot both
        // lie on a 32-byte boundary.
        static V load (const double* p) noexcept { return _mm256_loadu_pd (p); }
        static void store (double* p, V v) noexcept { _mm256_storeu_pd (p, v); }
        static V add (V a, V b) noexcept { return _mm256_add_pd (a, b); }
        static V sub (V a, V b) noexcept { return _mm256_sub_pd (a, b); }
        static V mul (V a, V b) noexcept { return _mm256_mul_pd (a, b); }
        static V div (V a, V b) noexcept { return _mm256_div_pd (a, b); }
        // Operands in the baseline's order: a NaN in the first gives the second, as maxpd does.
        static V max (V a, V b) noexcept { return _mm256_max_pd (a, b); }
        // -0.0 has only the sign bit set, so and-not clears just that bit: -3.0 becomes 3.0 and a
        // NaN stays a NaN.
        static V abs (V a) noexcept { return _mm256_andnot_pd (_mm256_set1_pd (-0.0), a); }
        static V greater (V a, V b) noexcept { return _mm256_cmp_pd (a, b, _CMP_GT_OQ); }
        // blendv takes its second operand where the mask is set, hence b before a.
        static V select (V mask, V a, V b) noexcept { return _mm256_blendv_pd (b, a, mask); }
        // The comparison is ordered, so one NaN lane makes this false and orPlain takes the full
        // computation.
        static bool allAtLeast (V a, double limit) noexcept
        {
            return _mm256_movemask_pd (_mm256_cmp_pd (a, _mm256_set1_pd (limit), _CMP_GE_OQ)) == 0b1111;
        }
        // A NaN step also gives false here, so logcosh::means reports it like a small one.
        static bool allGreater (V a, V limit) noexcept
        {
            return _mm256_movemask_pd (_mm256_cmp_pd (a, limit, _CMP_GT_OQ)) == 0b1111;
        }
        // The rounding constant leaves the whole power k in the low bits of shifted; moving those
        // up by 52 adds k to p's exponent, wrapping for negative k. For p = 1.0 and k = -3, 0x3ff
        // + 0xffd keeps 0x3fc, which is 0.125.
        static V scaleByPowerOfTwo (V p, V shifted) noexcept
        {
            return _mm256_castsi256_pd (
                _mm256_add_epi64 (_mm256_castpd_si256 (p), _mm256_slli_epi64 (_mm256_castpd_si256 (shifted), 52)));
        }
    };
} // namespace

bool logCoshAvx2Compiled() noexcept
{
    return true;
}

void logCoshLanesAvx2 (const double* in, double* out, int n) noexcept
{
    logcosh::run<FourLanes> (in, out, n);
}

void tanhIntegralsAvx2 (const TanhIntegralForm& f, const double* x, double* out, int n) noexcept
{
    logcosh::tanhIntegrals<FourLanes> (f, x, out, n);
}

void softClipIntegralsAvx2 (const SoftClipIntegralForm& f, const double* x, double* out, int n) noexcept
{
    logcosh::softClipIntegrals<FourLanes> (f, x, out, n);
}

bool antialiasMeansAvx2 (const double* x, const double* integrals, double* means, int n) noexcept
{
    return logcosh::means<FourLanes> (x, integrals, means, n);
}
} // namespace torvane::dsp
#else
namespace torvane::dsp
{
bool logCoshAvx2Compiled() noexcept
{
    return false;
}
// The stubs let callers link in a build without AVX2. They write nothing to out, so
// logCoshAvx2Compiled() has to be checked first.
void logCoshLanesAvx2 (const double*, double*, int) noexcept {}
void tanhIntegralsAvx2 (const TanhIntegralForm&, const double*, double*, int) noexcept {}
void softClipIntegralsAvx2 (const SoftClipIntegralForm&, const double*, double*, int) noexcept {}
bool antialiasMeansAvx2 (const double*, const double*, double*, int) noexcept
{
    return true;
}
} // namespace torvane::dsp
#endif
