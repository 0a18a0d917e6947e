#pragma once

#include "dsp/common/MinimumPhaseKernels.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace torvane::dsp
{
namespace oversampling
{
    // A shaper that takes a whole stretch at once (processStretch (float*, int)) gets it so;
    // any other one sample by sample, in the same order.
    template <typename Shape, typename = void>
    constexpr bool takesStretch = false;
    template <typename Shape>
    constexpr bool takesStretch<Shape, std::void_t<decltype (std::declval<Shape&>().processStretch (std::declval<float*>(), 0))>> =
        true;
    // Two shapers of one kind that run their stretches side by side.
    template <typename Left, typename Right, typename = void>
    constexpr bool takesStretchBesideImpl = false;
    template <typename Left, typename Right>
    constexpr bool takesStretchBesideImpl<
        Left, Right,
        std::void_t<decltype (std::declval<Left&>().processStretchBeside (std::declval<Right&>(), std::declval<float*>(),
                                                                          std::declval<float*>(), 0))>> = true;
    template <typename Left, typename Right>
    constexpr bool takesStretchBeside =
        takesStretchBesideImpl<std::remove_reference_t<Left>, std::remove_reference_t<Right>>;
} // namespace oversampling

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
    static constexpr int maxCoefficients = oversamplerMaxCoefficients;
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

        // The filters run over a stretch at a time, the shaper between them in sample order;
        // with AVX2 the way down over one stretch runs beside the way up over the next.
        auto& s = states[(std::size_t) channel];
        alignas (32) float high[2][2 * stretch];
        int previous = 0, previousLength = 0; // the stretch that is shaped and waits for the way down
        for (int start = 0; start < n; start += stretch)
        {
            const int m = std::min (stretch, n - start);
            auto* next = high[(start / stretch) & 1];
            if (previousLength > 0 && fusedPasses())
            {
                auto* done = high[((start / stretch) & 1) ^ 1];
                const int both = std::min (m, previousLength);
                oversamplerUpDownAvx2 (filters(), s, x + start, next, done, x + previous, both);
                if (m > both)
                    oversamplerUp (filters(), s, x + start + both, m - both, next + 2 * both);
                if (previousLength > both)
                    oversamplerDown (filters(), s, done + 2 * both, previousLength - both, x + previous + both);
            }
            else
            {
                if (previousLength > 0)
                    oversamplerDown (filters(), s, high[((start / stretch) & 1) ^ 1], previousLength, x + previous);
                oversamplerUp (filters(), s, x + start, m, next);
            }
            shapeStretch (shape, next, 2 * m);
            previous = start;
            previousLength = m;
        }
        if (previousLength > 0)
            oversamplerDown (filters(), s, high[((previous / stretch) & 1)], previousLength, x + previous);
    }

    /** Both channels at once, side by side in the registers (with AVX2 four lanes: both
        chains of both channels): the same operations in the same order as process() on
        each, so the same results. */
    template <typename ShapeLeft, typename ShapeRight>
    void processPair (float* left, float* right, int n, ShapeLeft&& shapeLeft, ShapeRight&& shapeRight) noexcept
    {
        if (factor == 1)
        {
            process (left, n, 0, shapeLeft);
            process (right, n, 1, shapeRight);
            return;
        }

        alignas (32) float high[4 * chunk]; // first left, first right, second left, second right
        for (int start = 0; start < n; start += chunk)
        {
            const int m = std::min (chunk, n - start);
            upPair (left + start, right + start, m, high);
            if constexpr (hasStretch<ShapeLeft> && hasStretch<ShapeRight>)
            {
                alignas (32) float one[2][2 * chunk];
                for (int i = 0; i < m; ++i)
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        one[ch][2 * i] = high[4 * i + ch];
                        one[ch][2 * i + 1] = high[4 * i + 2 + ch];
                    }
                if constexpr (oversampling::takesStretchBeside<ShapeLeft, ShapeRight>)
                    shapeLeft.processStretchBeside (shapeRight, one[0], one[1], 2 * m);
                else
                {
                    shapeLeft.processStretch (one[0], 2 * m);
                    shapeRight.processStretch (one[1], 2 * m);
                }
                for (int i = 0; i < m; ++i)
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        high[4 * i + ch] = one[ch][2 * i];
                        high[4 * i + 2 + ch] = one[ch][2 * i + 1];
                    }
            }
            else
                for (int i = 0; i < m; ++i)
                {
                    high[4 * i] = shapeLeft (high[4 * i]);
                    high[4 * i + 2] = shapeLeft (high[4 * i + 2]);
                    high[4 * i + 1] = shapeRight (high[4 * i + 1]);
                    high[4 * i + 3] = shapeRight (high[4 * i + 3]);
                }
            downPair (high, m, left + start, right + start);
        }
    }

    /** The form the others are checked against: shaper and filters sample by sample. */
    template <typename Shape>
    void processSampleBySample (float* x, int n, int channel, Shape&& shape) noexcept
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

    /** Tests: the baseline pair even where AVX2 is present. */
    static void forceBaseline (bool baseline) noexcept;

    /** The pair without a shaper: what the filters alone do to a signal. */
    void filterOnly (float* x, int n, int channel) noexcept
    {
        process (x, n, channel, [] (float v) { return v; });
    }

    /** Magnitude of one half-band filter at a frequency (Hz), for checks and plots. */
    double magnitude (double hz) const noexcept;

private:
    static constexpr int chunk = 256;
    static constexpr int stretch = 64;
    static bool fusedPasses() noexcept;

    template <typename Shape>
    static constexpr bool hasStretch = oversampling::takesStretch<std::remove_reference_t<Shape>>;

    template <typename Shape>
    static void shapeStretch (Shape& shape, float* v, int n) noexcept
    {
        if constexpr (hasStretch<Shape>)
            shape.processStretch (v, n);
        else
            for (int i = 0; i < n; ++i)
                v[i] = shape (v[i]);
    }
    using Chain = AllpassChain;
    using ChannelState = OversamplerChannelState;

    OversamplerFilters filters() const noexcept { return {coefficients.data(), numCoefficients}; }
    void upPair (const float* left, const float* right, int n, float* high) noexcept;
    void downPair (const float* high, int n, float* left, float* right) noexcept;

    // Coefficients alternate between the chains: 0, 2, 4 ... even, 1, 3, 5 ... odd.
    // Each section is (a + z^-1) / (1 + a z^-1) at the host rate.
    double runChain (Chain& chain, int first, double v) const noexcept
    {
        std::size_t j = 0;
        for (int c = first; c < numCoefficients; c += 2, ++j)
        {
            const auto a = coefficients[(std::size_t) c];
            const auto y = a * (v - chain[j][1]) + chain[j][0];
            chain[j][0] = v;
            chain[j][1] = y;
            v = y;
        }
        return v;
    }

    std::array<double, maxCoefficients> coefficients{};
    std::array<ChannelState, maxChannels> states{};
    int numCoefficients = 0;
    int factor = 1;
    double designedRate = 0.0;
    double delay = 0.0;
};
} // namespace torvane::dsp
