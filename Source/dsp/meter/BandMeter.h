#pragma once

#include <array>
#include <atomic>

namespace torvane::dsp
{
/** Five-band peak meter of the mono sum for the editor's display.
    The audio thread only ever raises a level; the reader takes it with an
    atomic exchange against 0, so a peak arriving in between may be lost. */
class BandMeter
{
public:
    static constexpr int numBands = 5;
    using Levels = std::array<std::atomic<float>, numBands>;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;
    void process (const float* left, const float* right, int numSamples, Levels& levels) noexcept;

private:
    std::array<float, numBands - 1> coefficients{};
    std::array<float, numBands - 1> states{};
};
} // namespace torvane::dsp
