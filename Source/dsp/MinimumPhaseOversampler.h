#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace torvane::dsp
{
/** Runs a per-sample shaper at `factor` times the host rate between two elliptic
    low-passes. Elliptic IIRs are minimum phase: no reported latency, only a few samples
    of group delay at low frequencies (getDelay) instead of a linear-phase filter's half length.
    Pass band to 20 kHz (0.45 of the host rate below 44.4 kHz), stop band from where
    images and aliases would fold back into it. */
class MinimumPhaseOversampler
{
public:
    static constexpr int maxSections = 8;
    static constexpr int maxChannels = 2;

    /** Designs the filters (allocates) unless rate and factor are what they were, in which
        case it only clears the state. */
    void prepare (double hostRate, int factor);
    void reset() noexcept;

    /** One channel continues exactly where another is (mono becoming stereo). */
    void copyChannel (int from, int to) noexcept { states[(std::size_t) to] = states[(std::size_t) from]; }

    int getFactor() const noexcept { return factor; }

    /** Low-frequency group delay of the pair, in host samples. */
    double getDelay() const noexcept { return delay; }

    /** Applies shape (float -> float) to one channel's n host samples in place. */
    template <typename Shape>
    void process (float* x, int n, int channel, Shape&& shape) noexcept
    {
        auto& state = states[(std::size_t) channel];
        const auto gain = (double) factor;
        for (int i = 0; i < n; ++i)
        {
            double out = 0.0;
            for (int k = 0; k < factor; ++k)
            {
                const auto up = run (state.up, k == 0 ? gain * x[i] : 0.0);
                out = run (state.down, (double) shape ((float) up));
            }
            x[i] = (float) out;
        }
    }

    /** The pair without a shaper: what the filters alone do to a signal. */
    void filterOnly (float* x, int n, int channel) noexcept
    {
        process (x, n, channel, [] (float v) { return v; });
    }

private:
    struct Section
    {
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    };
    using SectionStates = std::array<std::array<double, 2>, maxSections>;
    struct ChannelState
    {
        SectionStates up{}, down{};
    };

    double run (SectionStates& s, double v) const noexcept
    {
        for (int j = 0; j < numSections; ++j)
        {
            const auto& c = sections[(std::size_t) j];
            const auto y = c.b0 * v + s[(std::size_t) j][0];
            s[(std::size_t) j][0] = c.b1 * v - c.a1 * y + s[(std::size_t) j][1];
            s[(std::size_t) j][1] = c.b2 * v - c.a2 * y;
            v = y;
        }
        return v;
    }

    std::array<Section, maxSections> sections{};
    std::array<ChannelState, maxChannels> states{};
    int numSections = 0;
    int factor = 1;
    double designedRate = 0.0;
    double delay = 0.0;
};
} // namespace torvane::dsp
