#pragma once

#include <array>
#include <cstddef>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TORVANE_OVERSAMPLER_SSE2 1
#endif

namespace torvane::dsp
{
/** Runs a per-sample shaper at twice the host rate between two elliptic half-band
    low-passes, each built as two parallel chains of first-order allpasses in z^-2 (the
    polyphase form): per host sample one chain of a handful of one-multiply sections on
    the way up and one on the way down, instead of a cascade of biquads at the high rate.
    The filters are IIR and minimum phase: no reported latency, only a few samples of
    group delay at low frequencies (getDelay) instead of a linear-phase filter's half length.
    Pass band to 20 kHz (0.45 of the host rate below 44.4 kHz); the stop band starts where
    images and aliases would fold back into it and lies at least 80 dB down. */
class MinimumPhaseOversampler
{
public:
    static constexpr int maxCoefficients = 12;
    static constexpr int maxChannels = 2;

    /** Designs the filters unless rate and factor are what they were, in which case it
        only clears the state. Factor 1 runs the shaper at the host rate; any other is 2. */
    void prepare (double hostRate, int factor);
    void reset() noexcept;

    /** One channel continues exactly where another is (mono becoming stereo). */
    void copyChannel (int from, int to) noexcept { states[(std::size_t) to] = states[(std::size_t) from]; }

    int getFactor() const noexcept { return factor; }
    int getNumCoefficients() const noexcept { return numCoefficients; }
    const std::array<double, maxCoefficients>& getCoefficients() const noexcept { return coefficients; }

    /** Low-frequency group delay of the pair, in host samples. */
    double getDelay() const noexcept { return delay; }

    /** Applies shape (float -> float) to one channel's n host samples in place. */
    template <typename Shape>
    void process (float* x, int n, int channel, Shape&& shape) noexcept
    {
        if (factor == 1)
        {
            for (int i = 0; i < n; ++i)
                x[i] = shape (x[i]);
            return;
        }

        auto& s = states[(std::size_t) channel];
        for (int i = 0; i < n; ++i)
        {
            // The even chain gives the first of the two high-rate samples, the odd chain the second.
            const auto in = (double) x[i];
            const auto first = (double) shape ((float) runChain (s.upEven, 0, in));
            const auto second = (double) shape ((float) runChain (s.upOdd, 1, in));

            // Down: the even chain takes the first sample, the odd chain the second one a
            // high-rate sample later, so its output joins the next host sample.
            x[i] = (float) (0.5 * (runChain (s.downEven, 0, first) + s.downOddOutput));
            s.downOddOutput = runChain (s.downOdd, 1, second);
        }
    }

    /** Both channels at once, left and right side by side in one register: the same
        operations in the same order as process() on each, so the same results. */
    template <typename ShapeLeft, typename ShapeRight>
    void processPair (float* left, float* right, int n, ShapeLeft&& shapeLeft, ShapeRight&& shapeRight) noexcept
    {
#if TORVANE_OVERSAMPLER_SSE2
        if (factor == 2)
        {
            PairState pair;
            pair.load (states[0], states[1], numCoefficients);
            for (int i = 0; i < n; ++i)
            {
                const __m128d in = _mm_set_pd ((double) right[i], (double) left[i]);
                const __m128d up0 = runPairChain (pair.upEven, 0, in);
                const __m128d up1 = runPairChain (pair.upOdd, 1, in);
                const __m128d first = _mm_set_pd ((double) shapeRight ((float) high (up0)),
                                                  (double) shapeLeft ((float) _mm_cvtsd_f64 (up0)));
                const __m128d second = _mm_set_pd ((double) shapeRight ((float) high (up1)),
                                                   (double) shapeLeft ((float) _mm_cvtsd_f64 (up1)));
                const __m128d out = _mm_mul_pd (
                    _mm_set1_pd (0.5), _mm_add_pd (runPairChain (pair.downEven, 0, first), pair.downOddOutput));
                pair.downOddOutput = runPairChain (pair.downOdd, 1, second);
                left[i] = (float) _mm_cvtsd_f64 (out);
                right[i] = (float) high (out);
            }
            pair.store (states[0], states[1], numCoefficients);
            return;
        }
#endif
        process (left, n, 0, shapeLeft);
        process (right, n, 1, shapeRight);
    }

    /** The pair without a shaper: what the filters alone do to a signal. */
    void filterOnly (float* x, int n, int channel) noexcept
    {
        process (x, n, channel, [] (float v) { return v; });
    }

    /** Magnitude of one half-band filter at a frequency (Hz), for checks and plots. */
    double magnitude (double hz) const noexcept;

private:
    // Per section: last input and last output.
    using Chain = std::array<std::array<double, 2>, maxCoefficients / 2>;
    struct ChannelState
    {
        Chain upEven{}, upOdd{}, downEven{}, downOdd{};
        double downOddOutput = 0.0;
    };

    // Coefficients alternate between the chains: 0, 2, 4 ... even, 1, 3, 5 ... odd.
    // Each section is (a + z^-1) / (1 + a z^-1) at the host rate.
    double runChain (Chain& chain, int first, double v) const noexcept
    {
        std::size_t j = 0;
        for (int c = first; c < numCoefficients; c += 2, ++j)
        {
            const auto a = coefficients[(std::size_t) c];
            const auto y = a * (v - chain[j][1]) + chain[j][0];
            chain[j] = {v, y};
            v = y;
        }
        return v;
    }

#if TORVANE_OVERSAMPLER_SSE2
    static double high (__m128d v) noexcept
    {
        return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v));
    }

    // Both channels' states side by side, for the length of one call.
    struct PairState
    {
        using PairChain = __m128d[maxCoefficients / 2][2]; // per section: last input, last output
        PairChain upEven, upOdd, downEven, downOdd;
        __m128d downOddOutput;

        static void loadChain (PairChain& to, const Chain& l, const Chain& r, int sections) noexcept
        {
            for (int j = 0; j < sections; ++j)
                for (int k = 0; k < 2; ++k)
                    to[(std::size_t) j][(std::size_t) k] =
                        _mm_set_pd (r[(std::size_t) j][(std::size_t) k], l[(std::size_t) j][(std::size_t) k]);
        }
        static void storeChain (const PairChain& from, Chain& l, Chain& r, int sections) noexcept
        {
            for (int j = 0; j < sections; ++j)
                for (int k = 0; k < 2; ++k)
                {
                    const auto v = from[j][k];
                    l[(std::size_t) j][(std::size_t) k] = _mm_cvtsd_f64 (v);
                    r[(std::size_t) j][(std::size_t) k] = high (v);
                }
        }
        void load (const ChannelState& l, const ChannelState& r, int coefficients) noexcept
        {
            const int sections = (coefficients + 1) / 2;
            loadChain (upEven, l.upEven, r.upEven, sections);
            loadChain (upOdd, l.upOdd, r.upOdd, sections);
            loadChain (downEven, l.downEven, r.downEven, sections);
            loadChain (downOdd, l.downOdd, r.downOdd, sections);
            downOddOutput = _mm_set_pd (r.downOddOutput, l.downOddOutput);
        }
        void store (ChannelState& l, ChannelState& r, int coefficients) const noexcept
        {
            const int sections = (coefficients + 1) / 2;
            storeChain (upEven, l.upEven, r.upEven, sections);
            storeChain (upOdd, l.upOdd, r.upOdd, sections);
            storeChain (downEven, l.downEven, r.downEven, sections);
            storeChain (downOdd, l.downOdd, r.downOdd, sections);
            l.downOddOutput = _mm_cvtsd_f64 (downOddOutput);
            r.downOddOutput = high (downOddOutput);
        }
    };

    __m128d runPairChain (PairState::PairChain& chain, int first, __m128d v) const noexcept
    {
        std::size_t j = 0;
        for (int c = first; c < numCoefficients; c += 2, ++j)
        {
            const __m128d a = _mm_set1_pd (coefficients[(std::size_t) c]);
            const __m128d y = _mm_add_pd (_mm_mul_pd (a, _mm_sub_pd (v, chain[j][1])), chain[j][0]);
            chain[j][0] = v;
            chain[j][1] = y;
            v = y;
        }
        return v;
    }
#endif

    std::array<double, maxCoefficients> coefficients{};
    std::array<ChannelState, maxChannels> states{};
    int numCoefficients = 0;
    int factor = 1;
    double designedRate = 0.0;
    double delay = 0.0;
};
} // namespace torvane::dsp
