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
    // Four chains side by side, each lane either an even chain (coefficients 0, 2, 4 ...) or
    // an odd one (1, 3, 5 ...). A section an odd chain lacks (an odd number of coefficients)
    // gets coefficient 0 there and its result is not taken.
    struct Lanes
    {
        // One register per section, one lane per chain. The state lives here while a loop runs,
        // and the chains behind the pointers are stale until store().
        __m256d a[oversamplerMaxSections];
        __m256d in[oversamplerMaxSections], out[oversamplerMaxSections];
        AllpassChain* chains[4];
        int oddLanes; // bit k set: lane k is an odd chain
        int sections;
        bool oddShort;

        // Gathers the per-chain state into lanes. oddLaneMask has to be 0b1100 or 0b1010, the two
        // layouts run() can blend, and each chain must outlive this object.
        Lanes (const OversamplerFilters& f, AllpassChain& c0, AllpassChain& c1, AllpassChain& c2, AllpassChain& c3,
               int oddLaneMask) noexcept
            : chains{&c0, &c1, &c2, &c3}
            , oddLanes (oddLaneMask)
        {
            // Rounded up so the even chain's last section is counted: 5 coefficients give 3
            // sections. More than oversamplerMaxCoefficients would overrun the arrays.
            sections = (f.numCoefficients + 1) / 2;
            oddShort = (f.numCoefficients & 1) != 0;
            for (int j = 0; j < sections; ++j)
            {
                alignas (32) double coefficient[4], lastIn[4], lastOut[4];
                for (int k = 0; k < 4; ++k)
                {
                    // With 5 coefficients and j = 2, an even lane reads index 4 while an odd lane
                    // gets index 5, which is past the end and becomes 0.
                    const int c = 2 * j + ((oddLanes >> k) & 1);
                    coefficient[k] = c < f.numCoefficients ? f.coefficients[c] : 0.0;
                    lastIn[k] = (*chains[k])[j][0];
                    lastOut[k] = (*chains[k])[j][1];
                }
                a[j] = _mm256_load_pd (coefficient);
                in[j] = _mm256_load_pd (lastIn);
                out[j] = _mm256_load_pd (lastOut);
            }
        }

        // Has to follow the last run() of a block, or the next block would resume from old state.
        // The section an odd chain lacks is skipped, leaving its stored entry untouched.
        void store() const noexcept
        {
            for (int j = 0; j < sections; ++j)
            {
                alignas (32) double i[4], o[4];
                _mm256_store_pd (i, in[j]);
                _mm256_store_pd (o, out[j]);
                for (int k = 0; k < 4; ++k)
                    if (!(oddShort && j + 1 == sections && ((oddLanes >> k) & 1)))
                    {
                        (*chains[k])[j][0] = i[k];
                        (*chains[k])[j][1] = o[k];
                    }
            }
        }

        // Advances all four chains by one sample, each section feeding the next within that
        // sample. With no sections the input comes back unchanged.
        __m256d run (__m256d v) noexcept
        {
            for (int j = 0; j < sections; ++j)
            {
                // First-order allpass: y = a * (v - previous output) + previous input. Both old
                // values must be read before the next two lines overwrite them.
                const __m256d y = _mm256_add_pd (_mm256_mul_pd (a[j], _mm256_sub_pd (v, out[j])), in[j]);
                in[j] = v;
                out[j] = y;
                // With coefficient 0 the missing section would output its previous input, a
                // one-sample delay, so odd lanes keep v instead. There are two calls because the
                // blend mask must be a compile-time constant.
                if (oddShort && j + 1 == sections)
                    v = oddLanes == 0b1100 ? _mm256_blend_pd (y, v, 0b1100) : _mm256_blend_pd (y, v, 0b1010);
                else
                    v = y;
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
    // Even chains in the low half and odd chains in the high half make the output lanes come out
    // as first left, first right, second left, second right, already the order high needs.
    Lanes lanes (f, l.upEven, r.upEven, l.upOdd, r.upOdd, 0b1100);
    for (int i = 0; i < n; ++i)
    {
        // _mm256_set_pd takes the highest lane first. Both chains of a channel receive the same
        // host sample.
        const __m256d x = _mm256_set_pd ((double) right[i], (double) left[i], (double) right[i], (double) left[i]);
        _mm_storeu_ps (high + 4 * i, _mm256_cvtpd_ps (lanes.run (x)));
    }
    lanes.store();
}

void oversamplerDownPairAvx2 (const OversamplerFilters& f, OversamplerChannelState& l, OversamplerChannelState& r,
                              const float* high, int n, float* left, float* right) noexcept
{
    Lanes lanes (f, l.downEven, r.downEven, l.downOdd, r.downOdd, 0b1100);
    // The odd chains' last outputs, left in the low lane and right in the high one, carried across
    // blocks.
    __m128d oddOutput = _mm_set_pd (r.downOddOutput, l.downOddOutput);
    const __m128d half = _mm_set1_pd (0.5);
    for (int i = 0; i < n; ++i)
    {
        const __m256d y = lanes.run (_mm256_cvtps_pd (_mm_loadu_ps (high + 4 * i)));
        // Averages this sample's even output with the odd output of the host sample before. The
        // update of oddOutput has to come after this, or that one-sample delay would be lost.
        const __m128d out = _mm_mul_pd (half, _mm_add_pd (_mm256_castpd256_pd128 (y), oddOutput));
        oddOutput = _mm256_extractf128_pd (y, 1);
        const __m128 o = _mm_cvtpd_ps (out);
        left[i] = _mm_cvtss_f32 (o);
        right[i] = _mm_cvtss_f32 (_mm_shuffle_ps (o, o, 1));
    }
    // Chain state and the delayed odd outputs are saved together; the next block needs both to
    // continue without a jump.
    lanes.store();
    l.downOddOutput = _mm_cvtsd_f64 (oddOutput);
    r.downOddOutput = _mm_cvtsd_f64 (_mm_unpackhi_pd (oddOutput, oddOutput));
}

// The two directions use separate chains of the same channel state, so neither waits on the other.
// upHigh and downHigh each span 2 * n floats, and the stretch being folded must be complete before
// the call, since its samples are read as the new ones are written.
void oversamplerUpDownAvx2 (const OversamplerFilters& f, OversamplerChannelState& s, const float* upIn, float* upHigh,
                            const float* downHigh, float* downOut, int n) noexcept
{
    // Lanes: the way up's even and odd chains on one stretch, the way down's on the stretch before.
    Lanes lanes (f, s.upEven, s.upOdd, s.downEven, s.downOdd, 0b1010);
    double oddOutput = s.downOddOutput;
    for (int i = 0; i < n; ++i)
    {
        const double x = (double) upIn[i];
        // Lanes 0 and 1 both take the host sample going up; lanes 2 and 3 take the first and
        // second high-rate samples coming down.
        const __m256d y = lanes.run (_mm256_set_pd ((double) downHigh[2 * i + 1], (double) downHigh[2 * i], x, x));
        const __m128 up = _mm256_cvtpd_ps (y);
        upHigh[2 * i] = _mm_cvtss_f32 (up);
        upHigh[2 * i + 1] = _mm_cvtss_f32 (_mm_shuffle_ps (up, up, 1));
        const __m128d down = _mm256_extractf128_pd (y, 1);
        // The same delayed average as in the pair form, done in double and narrowed once at the
        // end.
        downOut[i] = (float) (0.5 * (_mm_cvtsd_f64 (down) + oddOutput));
        oddOutput = _mm_cvtsd_f64 (_mm_unpackhi_pd (down, down));
    }
    lanes.store();
    s.downOddOutput = oddOutput;
}
} // namespace torvane::dsp

#else
namespace torvane::dsp
{
bool oversamplerAvx2Compiled() noexcept
{
    return false;
}
// Empty bodies so the names still link; outputs and state stay untouched, so callers must consult
// oversamplerAvx2Compiled() before choosing this path.
void oversamplerUpPairAvx2 (const OversamplerFilters&, OversamplerChannelState&, OversamplerChannelState&,
                            const float*, const float*, int, float*) noexcept
{
}
void oversamplerDownPairAvx2 (const OversamplerFilters&, OversamplerChannelState&, OversamplerChannelState&,
                              const float*, int, float*, float*) noexcept
{
}
void oversamplerUpDownAvx2 (const OversamplerFilters&, OversamplerChannelState&, const float*, float*, const float*,
                            float*, int) noexcept
{
}
} // namespace torvane::dsp
#endif
