/*
 * Computes, over arrays, the integrals of tanh and soft-clip curves and the mean slopes between
 * neighbouring points that antialiased shaping is built on. Each array function first offers its
 * work to runVectorPath, which takes the AVX2 or the two-lane SSE2 form, and falls back to its own
 * plain loop when that returns false. The choice is made anew on each call from a shared atomic
 * that forceLogCoshPath sets.
 */
#include "dsp/common/Antialiased.h"

#include "dsp/common/CpuFeatures.h"
#include "dsp/common/LogCoshLanes.h"

#include <atomic>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TORVANE_LOGCOSH_SSE2 1
#endif

namespace torvane::dsp
{
namespace
{
#if TORVANE_LOGCOSH_SSE2
    // The lane operations that the logcosh templates take as a type, so one algorithm can be
    // written for different register widths.
    struct TwoLanes
    {
        using V = __m128d;
        static constexpr int width = 2;
        static V set (double v) noexcept { return _mm_set1_pd (v); }
        static V load (const double* p) noexcept { return _mm_loadu_pd (p); }
        static void store (double* p, V v) noexcept { _mm_storeu_pd (p, v); }
        static V add (V a, V b) noexcept { return _mm_add_pd (a, b); }
        static V sub (V a, V b) noexcept { return _mm_sub_pd (a, b); }
        static V mul (V a, V b) noexcept { return _mm_mul_pd (a, b); }
        static V div (V a, V b) noexcept { return _mm_div_pd (a, b); }
        static V max (V a, V b) noexcept { return _mm_max_pd (a, b); }
        static V abs (V a) noexcept { return _mm_andnot_pd (_mm_set1_pd (-0.0), a); }
        static V greater (V a, V b) noexcept { return _mm_cmpgt_pd (a, b); }
        // Works bit by bit, so each mask lane must be all ones or all zeros, as greater returns
        // it.
        static V select (V mask, V a, V b) noexcept { return _mm_or_pd (_mm_and_pd (mask, a), _mm_andnot_pd (mask, b)); }
        static bool allAtLeast (V a, double limit) noexcept
        {
            // One sign bit per lane, so 0b11 means both passed. A NaN lane compares false and
            // makes the answer false.
            return _mm_movemask_pd (_mm_cmpge_pd (a, _mm_set1_pd (limit))) == 0b11;
        }
        static bool allGreater (V a, V limit) noexcept { return _mm_movemask_pd (_mm_cmpgt_pd (a, limit)) == 0b11; }
        // p * 2^k, k in the low bits of the rounding's sum.
        static V scaleByPowerOfTwo (V p, V shifted) noexcept
        {
            // The shift drops all but k's low 12 bits and adds them to the exponent field: p = 1.5
            // with k = 3 gives 12. A negative k works through wrap-around. p and the result must
            // be normal numbers, since nothing guards against the field overflowing.
            return _mm_castsi128_pd (
                _mm_add_epi64 (_mm_castpd_si128 (p), _mm_slli_epi64 (_mm_castpd_si128 (shifted), 52)));
        }
    };
#endif

    enum class Path
    {
        fastest,
        baseline,
        reference
    };
    std::atomic<Path> forcedPath{Path::fastest};

    bool useAvx2() noexcept
    {
        static const bool has = logCoshAvx2Compiled() && cpuHasAvx2Fma();
        return has;
    }

    Path path() noexcept
    {
        const auto forced = forcedPath.load (std::memory_order_relaxed);
        // Only the fastest setting depends on the processor; a forced baseline or reference is
        // returned as it is.
        return forced == Path::fastest && !useAvx2() ? Path::baseline : forced;
    }

    // Runs the vector form this processor and the forced path allow: false leaves the plain
    // loop to the caller. The baseline gets its lane type as an argument, so that without
    // SSE2 its body is never instantiated.
    template <typename Avx2, typename Baseline>
    bool runVectorPath (Avx2&& avx2, Baseline&& baseline) noexcept
    {
        const auto chosen = path();
        if (chosen == Path::fastest)
        {
            avx2();
            return true;
        }
#if TORVANE_LOGCOSH_SSE2
        // Without SSE2 the baseline also ends in the caller's plain loop.
        if (chosen == Path::baseline)
        {
            baseline (TwoLanes{});
            return true;
        }
#else
        (void) baseline;
#endif
        return false;
    }

} // namespace

void logCoshMany (const double* in, double* out, int n) noexcept
{
    if (runVectorPath ([&] { logCoshLanesAvx2 (in, out, n); },
                       [&] (auto lanes) { logcosh::run<decltype (lanes)> (in, out, n); }))
        return;
    for (int i = 0; i < n; ++i)
        out[i] = logCosh (in[i]);
}

void tanhIntegrals (const TanhIntegralForm& f, const double* x, double* out, int n) noexcept
{
    if (runVectorPath ([&] { tanhIntegralsAvx2 (f, x, out, n); },
                       [&] (auto lanes) { logcosh::tanhIntegrals<decltype (lanes)> (f, x, out, n); }))
        return;
    // The integral of tanh (k x) is logCosh (k x) / k. The loop adds no 1 / k itself, so the
    // form's output gain and divisor have to include it.
    for (int i = 0; i < n; ++i)
        out[i] = logCosh (x[i] * f.argumentGain / f.argumentDivisor) * f.outputGain / f.outputDivisor;
}

void softClipIntegrals (const SoftClipIntegralForm& f, const double* x, double* out, int n) noexcept
{
    if (runVectorPath ([&] { softClipIntegralsAvx2 (f, x, out, n); },
                       [&] (auto lanes) { logcosh::softClipIntegrals<decltype (lanes)> (f, x, out, n); }))
        return;
    for (int i = 0; i < n; ++i)
    {
        // The clip is odd, so its integral is even and the magnitude is enough.
        const auto a = std::abs (f.gain * x[i]);
        // Below the knee the curve is the identity, with integral a^2 / 2. Above it the curve is
        // knee + width * tanh ((a - knee) / width), and the first two terms carry on the area so
        // that both forms agree at the knee. With knee and width 0.5 and a = 1 the sum is 0.125 +
        // 0.25 + 0.108 = 0.483.
        const auto integral = a <= f.knee ? 0.5 * a * a
                                          : 0.5 * f.knee * f.knee + f.knee * (a - f.knee) +
                                                f.width * f.width * logCosh ((a - f.knee) / f.width);
        // Undoes the change of variable from x to gain * x, so gain must not be zero.
        out[i] = integral / f.gain;
    }
}

bool antialiasMeans (const double* x, const double* integrals, double* means, int n) noexcept
{
    bool small = false;
    // The lambdas pass their result out through small; runVectorPath itself only reports whether a
    // vector form ran.
    if (runVectorPath ([&] { small = antialiasMeansAvx2 (x, integrals, means, n); },
                       [&] (auto lanes) { small = logcosh::means<decltype (lanes)> (x, integrals, means, n); }))
        return small;
    for (int i = 0; i < n; ++i)
    {
        // Reads n + 1 points and integrals for n means. For the integral x^2 / 2 between 0.2 and
        // 0.5 this is 0.105 / 0.3 = 0.35, the curve's average there.
        const auto dx = x[i + 1] - x[i];
        means[i] = (integrals[i + 1] - integrals[i]) / dx;
        // The negated comparison also catches a NaN step. The division has been done by then, so
        // such a mean can be infinite, NaN or badly rounded; true tells the caller that at least
        // one is, not which.
        small |= !(std::abs (dx) > 1.0e-6);
    }
    return small;
}

void forceLogCoshPath (bool reference, bool baseline) noexcept
{
    // reference wins if both flags are set. Relaxed order is enough, as no other data is published
    // through this value.
    forcedPath.store (reference ? Path::reference : baseline ? Path::baseline : Path::fastest,
                      std::memory_order_relaxed);
}
} // namespace torvane::dsp
