#include "dsp/common/MinimumPhaseOversampler.h"

#include "dsp/common/CpuFeatures.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <complex>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TORVANE_OVERSAMPLER_SSE2 1
#endif

namespace torvane::dsp
{
namespace
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double passbandEdge = 20000.0;
    constexpr double stopbandDb = 80.0; // far below the aliasing that is left

    // Elliptic half-band design in polyphase allpass form (the classic closed form through
    // the nome q of the elliptic modulus). transition: (stop - pass) / 2 over the high rate.
    struct Modulus
    {
        double k, q;
    };

    Modulus modulusFor (double transition) noexcept
    {
        auto k = std::tan ((1.0 - 2.0 * transition) * pi / 4.0);
        k *= k;
        const auto root = std::pow (1.0 - k * k, 0.25);
        const auto e = 0.5 * (1.0 - root) / (1.0 + root);
        const auto e4 = e * e * e * e;
        return {k, e * (1.0 + e4 * (2.0 + e4 * (15.0 + 150.0 * e4)))};
    }

    int orderFor (double attenuationDb, double q) noexcept
    {
        const auto p = std::pow (10.0, -attenuationDb / 10.0);
        const auto a = p / (1.0 + p);
        auto order = (int) std::ceil (std::log (a * a / 16.0) / std::log (q));
        return order % 2 == 0 ? order + 1 : order;
    }

    double coefficientFor (int index, Modulus m, int order) noexcept
    {
        const auto c = (double) (index + 1);
        double num = 0.0, den = 0.0;
        for (int i = 0, sign = 1; i < 64; ++i, sign = -sign)
        {
            const auto term = std::pow (m.q, (double) (i * (i + 1))) * std::sin ((2 * i + 1) * c * pi / order) * sign;
            num += term;
            if (std::abs (term) < 1.0e-100)
                break;
        }
        for (int i = 1, sign = -1; i < 64; ++i, sign = -sign)
        {
            const auto term = std::pow (m.q, (double) (i * i)) * std::cos (2 * i * c * pi / order) * sign;
            den += term;
            if (std::abs (term) < 1.0e-100)
                break;
        }
        const auto w = num * std::pow (m.q, 0.25) / (den + 0.5);
        const auto w2 = w * w;
        const auto x = std::sqrt ((1.0 - w2 * m.k) * (1.0 - w2 / m.k)) / (1.0 + w2);
        return (1.0 - x) / (1.0 + x);
    }

    // One half-band filter, 0.5 (A_even(z^2) + z^-1 A_odd(z^2)), at a frequency of the high rate.
    std::complex<double> halfBandResponse (const double* coefficients, int count, double hz, double highRate) noexcept
    {
        const auto z1 = std::polar (1.0, -2.0 * pi * hz / highRate), z2 = z1 * z1;
        std::complex<double> even = 1.0, odd = 1.0;
        for (int c = 0; c < count; ++c)
            (c % 2 == 0 ? even : odd) *= (coefficients[c] + z2) / (1.0 + coefficients[c] * z2);
        return 0.5 * (even + z1 * odd);
    }

    std::atomic<bool> baselineForced{false};

    bool useAvx2() noexcept
    {
        static const bool has = oversamplerAvx2Compiled() && cpuHasAvx2Fma();
        return has && !baselineForced.load (std::memory_order_relaxed);
    }

#if TORVANE_OVERSAMPLER_SSE2
    // One channel's two chains side by side: lane 0 the even chain, lane 1 the odd one. A
    // section the odd chain lacks gets coefficient 0 there and its result is not taken.
    struct TwoLanes
    {
        __m128d a[oversamplerMaxSections], in[oversamplerMaxSections], out[oversamplerMaxSections];
        int sections;
        bool oddShort;

        TwoLanes (const OversamplerFilters& f, const AllpassChain& even, const AllpassChain& odd) noexcept
        {
            sections = (f.numCoefficients + 1) / 2;
            oddShort = (f.numCoefficients & 1) != 0;
            for (int j = 0; j < sections; ++j)
            {
                a[j] = _mm_set_pd (2 * j + 1 < f.numCoefficients ? f.coefficients[2 * j + 1] : 0.0,
                                   f.coefficients[2 * j]);
                in[j] = _mm_set_pd (odd[j][0], even[j][0]);
                out[j] = _mm_set_pd (odd[j][1], even[j][1]);
            }
        }

        void store (AllpassChain& even, AllpassChain& odd) const noexcept
        {
            for (int j = 0; j < sections; ++j)
            {
                even[j][0] = _mm_cvtsd_f64 (in[j]);
                even[j][1] = _mm_cvtsd_f64 (out[j]);
                if (!oddShort || j + 1 < sections)
                {
                    odd[j][0] = _mm_cvtsd_f64 (_mm_unpackhi_pd (in[j], in[j]));
                    odd[j][1] = _mm_cvtsd_f64 (_mm_unpackhi_pd (out[j], out[j]));
                }
            }
        }

        __m128d run (__m128d v) noexcept
        {
            for (int j = 0; j < sections; ++j)
            {
                const __m128d y = _mm_add_pd (_mm_mul_pd (a[j], _mm_sub_pd (v, out[j])), in[j]);
                in[j] = v;
                out[j] = y;
                v = oddShort && j + 1 == sections ? _mm_move_sd (v, y) : y;
            }
            return v;
        }
    };
#endif
} // namespace

void oversamplerUp (const OversamplerFilters& f, OversamplerChannelState& s, const float* x, int n,
                    float* high) noexcept
{
#if TORVANE_OVERSAMPLER_SSE2
    TwoLanes lanes (f, s.upEven, s.upOdd);
    for (int i = 0; i < n; ++i)
    {
        const __m128d y = lanes.run (_mm_set1_pd ((double) x[i]));
        high[2 * i] = (float) _mm_cvtsd_f64 (y);
        high[2 * i + 1] = (float) _mm_cvtsd_f64 (_mm_unpackhi_pd (y, y));
    }
    lanes.store (s.upEven, s.upOdd);
#else
    for (int i = 0; i < n; ++i)
        for (int chain = 0; chain < 2; ++chain)
        {
            auto& c = chain == 0 ? s.upEven : s.upOdd;
            double v = (double) x[i];
            for (int k = chain, j = 0; k < f.numCoefficients; k += 2, ++j)
            {
                const auto y = f.coefficients[k] * (v - c[j][1]) + c[j][0];
                c[j][0] = v;
                c[j][1] = y;
                v = y;
            }
            high[2 * i + chain] = (float) v;
        }
#endif
}

void oversamplerDown (const OversamplerFilters& f, OversamplerChannelState& s, const float* high, int n,
                      float* x) noexcept
{
#if TORVANE_OVERSAMPLER_SSE2
    TwoLanes lanes (f, s.downEven, s.downOdd);
    double oddOutput = s.downOddOutput;
    for (int i = 0; i < n; ++i)
    {
        const __m128d y = lanes.run (_mm_set_pd ((double) high[2 * i + 1], (double) high[2 * i]));
        x[i] = (float) (0.5 * (_mm_cvtsd_f64 (y) + oddOutput));
        oddOutput = _mm_cvtsd_f64 (_mm_unpackhi_pd (y, y));
    }
    lanes.store (s.downEven, s.downOdd);
    s.downOddOutput = oddOutput;
#else
    for (int i = 0; i < n; ++i)
    {
        double out[2];
        for (int chain = 0; chain < 2; ++chain)
        {
            auto& c = chain == 0 ? s.downEven : s.downOdd;
            double v = (double) high[2 * i + chain];
            for (int k = chain, j = 0; k < f.numCoefficients; k += 2, ++j)
            {
                const auto y = f.coefficients[k] * (v - c[j][1]) + c[j][0];
                c[j][0] = v;
                c[j][1] = y;
                v = y;
            }
            out[chain] = v;
        }
        x[i] = (float) (0.5 * (out[0] + s.downOddOutput));
        s.downOddOutput = out[1];
    }
#endif
}

void oversamplerUpPair (const OversamplerFilters& f, OversamplerChannelState& l, OversamplerChannelState& r,
                        const float* left, const float* right, int n, float* high) noexcept
{
    // Each channel on its own, then interleaved: the lanes never mix, so this is the same.
    constexpr int stretch = 64;
    float one[2 * stretch];
    for (int start = 0; start < n; start += stretch)
    {
        const int m = std::min (stretch, n - start);
        for (int ch = 0; ch < 2; ++ch)
        {
            oversamplerUp (f, ch == 0 ? l : r, (ch == 0 ? left : right) + start, m, one);
            for (int i = 0; i < m; ++i)
            {
                high[4 * (start + i) + ch] = one[2 * i];
                high[4 * (start + i) + 2 + ch] = one[2 * i + 1];
            }
        }
    }
}

void oversamplerDownPair (const OversamplerFilters& f, OversamplerChannelState& l, OversamplerChannelState& r,
                          const float* high, int n, float* left, float* right) noexcept
{
    constexpr int stretch = 64;
    float one[2 * stretch];
    for (int start = 0; start < n; start += stretch)
    {
        const int m = std::min (stretch, n - start);
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int i = 0; i < m; ++i)
            {
                one[2 * i] = high[4 * (start + i) + ch];
                one[2 * i + 1] = high[4 * (start + i) + 2 + ch];
            }
            oversamplerDown (f, ch == 0 ? l : r, one, m, (ch == 0 ? left : right) + start);
        }
    }
}

void MinimumPhaseOversampler::forceBaseline (bool baseline) noexcept
{
    baselineForced.store (baseline, std::memory_order_relaxed);
}

bool MinimumPhaseOversampler::fusedPasses() noexcept
{
    return useAvx2();
}

void MinimumPhaseOversampler::upPair (const float* left, const float* right, int n, float* high) noexcept
{
    if (useAvx2())
        oversamplerUpPairAvx2 (filters(), states[0], states[1], left, right, n, high);
    else
        oversamplerUpPair (filters(), states[0], states[1], left, right, n, high);
}

void MinimumPhaseOversampler::downPair (const float* high, int n, float* left, float* right) noexcept
{
    if (useAvx2())
        oversamplerDownPairAvx2 (filters(), states[0], states[1], high, n, left, right);
    else
        oversamplerDownPair (filters(), states[0], states[1], high, n, left, right);
}

void MinimumPhaseOversampler::prepare (double hostRate, int newFactor)
{
    newFactor = newFactor > 1 ? 2 : 1;
    if (newFactor == factor && hostRate == designedRate)
    {
        reset(); // the block driver re-prepares on the audio thread: no new design then
        return;
    }
    factor = newFactor;
    designedRate = hostRate;
    numCoefficients = 0;
    delay = 0.0;
    if (factor == 1)
    {
        reset();
        return;
    }

    const auto pass = std::min (passbandEdge, 0.45 * hostRate);
    const auto modulus = modulusFor ((0.5 * hostRate - pass) / (2.0 * hostRate));
    const auto order = orderFor (stopbandDb, modulus.q);
    numCoefficients = std::min (maxCoefficients, order / 2);
    for (int i = 0; i < numCoefficients; ++i)
        coefficients[(size_t) i] = coefficientFor (i, modulus, order);

    // Group delay of the two filters together at 1 kHz, where it is still flat: one
    // filter's delay in high-rate samples is the pair's in host samples.
    const auto response = [this] (double hz)
    { return halfBandResponse (coefficients.data(), numCoefficients, hz, 2.0 * designedRate); };
    const auto dw = 2.0 * pi * 10.0 / (2.0 * designedRate);
    delay = -(std::arg (response (1005.0)) - std::arg (response (995.0))) / dw;

    reset();
}

double MinimumPhaseOversampler::magnitude (double hz) const noexcept
{
    if (factor == 1)
        return 1.0;
    return std::abs (halfBandResponse (coefficients.data(), numCoefficients, hz, 2.0 * designedRate));
}

void MinimumPhaseOversampler::reset() noexcept
{
    for (auto& s : states)
        s = {};
}
} // namespace torvane::dsp
