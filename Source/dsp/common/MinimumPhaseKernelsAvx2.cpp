// Compiled with -mavx2 -mfma and entered only after a run-time check of the processor;
// intrinsics and internal helpers only (see LstmKernelsAvx2.cpp). No contraction into
// fused multiply-adds here: the lanes must round as the two-lane baseline does.
#pragma GCC optimize("fp-contract=off")

#include "MinimumPhaseKernels.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace torvane::dsp
{
namespace
{
    // Lanes: left even chain, right even chain, left odd chain, right odd chain. A section the
    // odd chain lacks (an odd number of coefficients) gets coefficient 0 there and its
    // result is not taken.
    struct Lanes
    {
        __m256d a[oversamplerMaxSections];
        __m256d in[oversamplerMaxSections], out[oversamplerMaxSections];
        int sections;
        bool oddShort;

        Lanes (const OversamplerFilters& f, const AllpassChain& le, const AllpassChain& re, const AllpassChain& lo,
               const AllpassChain& ro) noexcept
        {
            sections = (f.numCoefficients + 1) / 2;
            oddShort = (f.numCoefficients & 1) != 0;
            for (int j = 0; j < sections; ++j)
            {
                const double even = f.coefficients[2 * j];
                const double odd = 2 * j + 1 < f.numCoefficients ? f.coefficients[2 * j + 1] : 0.0;
                a[j] = _mm256_set_pd (odd, odd, even, even);
                in[j] = _mm256_set_pd (ro[j][0], lo[j][0], re[j][0], le[j][0]);
                out[j] = _mm256_set_pd (ro[j][1], lo[j][1], re[j][1], le[j][1]);
            }
        }

        void store (AllpassChain& le, AllpassChain& re, AllpassChain& lo, AllpassChain& ro) const noexcept
        {
            for (int j = 0; j < sections; ++j)
            {
                alignas (32) double i[4], o[4];
                _mm256_store_pd (i, in[j]);
                _mm256_store_pd (o, out[j]);
                le[j][0] = i[0], re[j][0] = i[1], le[j][1] = o[0], re[j][1] = o[1];
                if (!oddShort || j + 1 < sections)
                    lo[j][0] = i[2], ro[j][0] = i[3], lo[j][1] = o[2], ro[j][1] = o[3];
            }
        }

        __m256d run (__m256d v) noexcept
        {
            for (int j = 0; j < sections; ++j)
            {
                const __m256d y = _mm256_add_pd (_mm256_mul_pd (a[j], _mm256_sub_pd (v, out[j])), in[j]);
                in[j] = v;
                out[j] = y;
                v = oddShort && j + 1 == sections ? _mm256_blend_pd (y, v, 0b1100) : y;
            }
            return v;
        }
    };
} // namespace

bool oversamplerAvx2Compiled() noexcept
{
    return true;
}

void oversamplerUpPairAvx2 (const OversamplerFilters& f, OversamplerChannelState& l, OversamplerChannelState& r,
                            const float* left, const float* right, int n, float* high) noexcept
{
    Lanes lanes (f, l.upEven, r.upEven, l.upOdd, r.upOdd);
    for (int i = 0; i < n; ++i)
    {
        const __m256d x = _mm256_set_pd ((double) right[i], (double) left[i], (double) right[i], (double) left[i]);
        _mm_storeu_ps (high + 4 * i, _mm256_cvtpd_ps (lanes.run (x)));
    }
    lanes.store (l.upEven, r.upEven, l.upOdd, r.upOdd);
}

void oversamplerDownPairAvx2 (const OversamplerFilters& f, OversamplerChannelState& l, OversamplerChannelState& r,
                              const float* high, int n, float* left, float* right) noexcept
{
    Lanes lanes (f, l.downEven, r.downEven, l.downOdd, r.downOdd);
    __m128d oddOutput = _mm_set_pd (r.downOddOutput, l.downOddOutput);
    const __m128d half = _mm_set1_pd (0.5);
    for (int i = 0; i < n; ++i)
    {
        const __m256d y = lanes.run (_mm256_cvtps_pd (_mm_loadu_ps (high + 4 * i)));
        const __m128d out = _mm_mul_pd (half, _mm_add_pd (_mm256_castpd256_pd128 (y), oddOutput));
        oddOutput = _mm256_extractf128_pd (y, 1);
        const __m128 o = _mm_cvtpd_ps (out);
        left[i] = _mm_cvtss_f32 (o);
        right[i] = _mm_cvtss_f32 (_mm_shuffle_ps (o, o, 1));
    }
    lanes.store (l.downEven, r.downEven, l.downOdd, r.downOdd);
    l.downOddOutput = _mm_cvtsd_f64 (oddOutput);
    r.downOddOutput = _mm_cvtsd_f64 (_mm_unpackhi_pd (oddOutput, oddOutput));
}
} // namespace torvane::dsp

#else
namespace torvane::dsp
{
bool oversamplerAvx2Compiled() noexcept
{
    return false;
}
void oversamplerUpPairAvx2 (const OversamplerFilters&, OversamplerChannelState&, OversamplerChannelState&,
                            const float*, const float*, int, float*) noexcept
{
}
void oversamplerDownPairAvx2 (const OversamplerFilters&, OversamplerChannelState&, OversamplerChannelState&,
                              const float*, int, float*, float*) noexcept
{
}
} // namespace torvane::dsp
#endif
