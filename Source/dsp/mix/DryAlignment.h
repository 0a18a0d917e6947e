#pragma once

#include "dsp/common/MinimumPhaseOversampler.h"
#include "dsp/common/SincResampler.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cstdint>
#include <vector>

namespace torvane::dsp
{
/** Gives the dry signal what the voice path does to it linearly, so a parallel blend sums
    in phase: the resamplers' delay (fractional, through a windowed sinc; small moves
    glide, larger ones such as a voice change crossfade from the old delay to the new one)
    and the oversampling filters around the voice's curves. Those filters are minimum
    phase, so their delay grows towards 20 kHz; the dry side runs through the same pairs
    instead of a plain delay.

    The aligned copy is only right where the wet is heard: with the wet silent, the plain
    input is the dry side, untouched. setAligned crossfades between the two. While nobody
    hears the copy (the plain input settled, or the chain calls write() because Mix sits at
    100) only the history is kept; when it is heard again its filters first run over the
    last warmUpSamples of that history, so they pick up where the signal is. */
class DryAlignment
{
public:
    using Block = juce::dsp::AudioBlock<float>;

    static constexpr double jumpThreshold = 2.0;     // samples; a larger move crossfades instead of gliding
    static constexpr double glidePerSample = 1.0e-3; // about 1.7 cents of pitch while gliding
    static constexpr double fadeSeconds = 0.012;     // the length of the chain's voice fade-in

    static constexpr int maxFilterPairs = 2;

    /** oversampling: the factor the voices' curves run at (1: none, no filters here). */
    void prepare (double sampleRate, int maximumBlockSize, int oversampling);
    void reset() noexcept;

    /** Samples of delay from now on; 0 passes the signal through untouched once settled. */
    void setDelay (double samples) noexcept;

    /** How many oversampling filter pairs the active voice runs through (0..2). */
    void setFilterPairs (int pairs) noexcept;
    int getFilterPairs() const noexcept { return pairs; }

    /** true: the aligned copy; false: the plain input. A change crossfades over fadeSeconds. */
    void setAligned (bool shouldAlign) noexcept;
    /** Lands on the plain input at once (a start that nothing was heard before). */
    void jumpToPlain() noexcept;
    /** 0: the plain input, 1: the aligned copy, between: crossfading. */
    float getAlignedShare() const noexcept { return share; }

    /** Two channels in place, at most the prepared block size. */
    void process (Block block) noexcept;

    /** Keeps the history current and leaves the block as it is (nobody hears the aligned
        copy: the chain bypassed, or Mix at 100); every move settles at once. */
    void write (Block block) noexcept;

    static constexpr int warmUpSamples = 512;

    double getDelay() const noexcept { return current; }
    double getTarget() const noexcept { return target; }
    bool isFading() const noexcept { return fadeRemaining > 0 || pairFadeRemaining > 0; }
    static constexpr double maximumDelay = SincResampler::ringSize / 2;

private:
    float read (int channel, double delay) noexcept;
    void push (int channel, float x) noexcept;
    void keep (Block block) noexcept;
    void delay (Block block) noexcept;
    void matchFilters (Block block) noexcept;
    void blendWithPlain (Block block) noexcept;
    void warmUp() noexcept;

    std::array<std::array<float, 2 * SincResampler::ringSize>, 2> rings{};
    std::array<SincResampler, 2> kernels;
    std::int64_t count = 0;
    double target = 0, current = 0, fadeFrom = 0;
    int fadeLength = 1, fadeRemaining = 0;

    std::array<MinimumPhaseOversampler, maxFilterPairs> filters;
    std::array<std::vector<float>, maxFilterPairs> filtered; // one channel at a time
    bool filtering = false;
    int pairs = 0, fadeFromPairs = 0, pairFadeRemaining = 0, runningPairs = 0;

    juce::AudioBuffer<float> plain;
    bool aligned = true, idle = false;
    float share = 0.0f, shareStep = 1.0f;
};
} // namespace torvane::dsp
