/*
 * Delays a stereo block by a fractional number of samples, runs it through a chosen number of
 * filter stages and crossfades the result with the untouched input. The setters mostly store
 * targets, and process() carries them out as glides or fades so that changes don't click. Both
 * channels share one sample counter, one delay and one set of fade counters, so these advance once
 * per sample or block, not once per channel. prepare() must come first, since it sizes the buffers
 * and sets the fade length.
 */
#include "dsp/mix/DryAlignment.h"

#include <algorithm>
#include <cmath>

namespace torvane::dsp
{
namespace
{
    // Flat to about 0.9 of Nyquist, like the voices' own resamplers.
    constexpr double kernelCutoff = 0.95;
} // namespace

void DryAlignment::prepare (double sampleRate, int maximumBlockSize, int oversampling)
{
    for (auto& kernel : kernels)
    {
        kernel.prepare (kernelCutoff);
        kernel.configure (kernelCutoff);
    }
    // At least one sample, because the fades and shareStep divide by it.
    fadeLength = std::max (1, (int) std::lround (fadeSeconds * sampleRate));

    filtering = oversampling > 1;
    for (auto& filter : filters)
        filter.prepare (sampleRate, oversampling);
    for (auto& f : filtered)
        f.assign ((size_t) std::max (1, maximumBlockSize), 0.0f);
    plain.setSize (2, std::max (1, maximumBlockSize), false, false, true);
    shareStep = 1.0f / (float) fadeLength;
    reset();
}

void DryAlignment::setFilterPairs (int newPairs) noexcept
{
    newPairs = filtering ? std::clamp (newPairs, 0, maxFilterPairs) : 0;
    // Repeating the current value must not restart the fade, so the setter can be called for every
    // block.
    if (newPairs == pairs)
        return;
    fadeFromPairs = pairFadeRemaining > 0 ? fadeFromPairs : pairs;
    pairs = newPairs;
    pairFadeRemaining = fadeLength;
}

void DryAlignment::reset() noexcept
{
    for (auto& ring : rings)
        ring.fill (0.0f);
    count = 0;
    target = current = fadeFrom = 0;
    fadeRemaining = 0;
    for (auto& filter : filters)
        filter.reset();
    pairs = fadeFromPairs = pairFadeRemaining = runningPairs = 0;
    // The history is empty, so the aligned copy would start with a gap: begin from the
    // plain input and fade the copy in.
    share = 0.0f;
    aligned = true;
    idle = false;
}

// Only flips the goal; blendWithPlain() then moves share towards it over fadeLength samples.
void DryAlignment::setAligned (bool shouldAlign) noexcept { aligned = shouldAlign; }

// With share at 0 as well, the next process() takes the plain path at once, without a fade.
void DryAlignment::jumpToPlain() noexcept
{
    aligned = false;
    share = 0.0f;
}

// Non-finite values count as 0. A change larger than jumpThreshold starts a crossfade from the old
// delay to the new one, and a smaller one is left to the glide in delay(). During a running fade
// only the target is stored, and delay() looks at it again afterwards.
void DryAlignment::setDelay (double samples) noexcept
{
    target = std::isfinite (samples) ? std::clamp (samples, 0.0, maximumDelay) : 0.0;
    if (fadeRemaining == 0 && std::abs (target - current) > jumpThreshold)
    {
        fadeFrom = current;
        current = target;
        fadeRemaining = fadeLength;
    }
}

// Writes both copies of the ring so that the kernel can read across the end without wrapping: at
// count 2050 the sample goes to 2 and 2050. count is left alone, since both channels have to be
// written at the same index before the caller advances it.
void DryAlignment::push (int channel, float x) noexcept
{
    const auto index = (size_t) (count & SincResampler::ringMask);
    rings[(size_t) channel][index] = x;
    rings[(size_t) channel][index + SincResampler::ringSize] = x;
}

float DryAlignment::read (int channel, double delay) noexcept
{
    const auto& ring = rings[(size_t) channel];
    auto& kernel = kernels[(size_t) channel];
    // count already points past the last pushed sample, so a delay of 0 gives the sample just
    // written.
    const auto newest = count - 1;

    if (delay >= (double) kernel.getHalfWidth())
    {
        // The kernel comes in 256 phases; between two of them, interpolate, or a
        // fractional delay would be off by up to 1/256 of a sample.
        const auto position = (double) newest - delay;
        // Position 100.3 is 25676.8 steps, so the phases at 25676 and 25677 are mixed with weights
        // 0.2 and 0.8.
        const auto steps = position * SincResampler::numPhases;
        const auto below = std::floor (steps);
        const auto r = (float) (steps - below);
        const auto p0 = below / SincResampler::numPhases;
        const auto p1 = (below + 1.0) / SincResampler::numPhases;
        return (1.0f - r) * kernel.evaluate (ring.data(), p0) + r * kernel.evaluate (ring.data(), p1);
    }

    // The sinc needs half its width of samples after the read position; the voices' delays
    // are 0 or longer than that, so shorter ones simply round to whole samples.
    return ring[(size_t) ((newest - (std::int64_t) std::lround (delay)) & SincResampler::ringMask)];
}

// Records the input without changing the block, so the delay has real history to read once it is
// needed.
void DryAlignment::keep (Block block) noexcept
{
    for (size_t i = 0; i < block.getNumSamples(); ++i)
    {
        for (int ch = 0; ch < 2; ++ch)
            push (ch, block.getSample (ch, (int) i));
        ++count;
    }
}

void DryAlignment::write (Block block) noexcept
{
    keep (block);
    // Nothing delayed is being heard here, so the delay can go straight to its target and running
    // fades can be dropped. idle records that the filters are not being fed.
    current = target;
    share = aligned ? 1.0f : 0.0f;
    fadeRemaining = pairFadeRemaining = 0;
    idle = true;
}

// The filters were skipped during the plain path and hold old states. Running recent history
// through them settles them before their output is faded in.
void DryAlignment::warmUp() noexcept
{
    idle = false;
    runningPairs = filtering ? pairs : 0;
    if (runningPairs == 0)
        return;

    // The delayed history, oldest first, through the pairs in turn.
    const auto length = (int) std::min<std::int64_t> (warmUpSamples, count);
    auto* history = filtered[0].data();
    for (int ch = 0; ch < 2; ++ch)
    {
        // Read with falling delays: for length 4 and current 0 these are 3, 2, 1 and 0, which ends
        // at the newest sample.
        for (int j = 0; j < length; ++j)
            history[j] = read (ch, current + (double) (length - 1 - j));
        for (int p = 0; p < runningPairs; ++p)
        {
            // Each filter serves both channels, so it is reset on the first pass only; a reset on
            // the second would discard what channel 0 has just built up.
            if (ch == 0)
                filters[(size_t) p].reset();
            filters[(size_t) p].filterOnly (history, length, ch);
        }
    }
}

void DryAlignment::process (Block block) noexcept
{
    const auto n = block.getNumSamples();
    if (!aligned && share <= 0.0f)
    {
        write (block); // the plain input, untouched
        return;
    }
    if (idle)
        warmUp();

    // The plain copy is needed while share is below 1 or about to fall, and it must be taken
    // before delay() overwrites the block.
    const auto blending = share < 1.0f || !aligned;
    if (blending && n <= (size_t) plain.getNumSamples())
        Block (plain).getSubBlock (0, n).copyFrom (block);

    delay (block);
    matchFilters (block);

    if (blending && n <= (size_t) plain.getNumSamples())
        blendWithPlain (block);
}

void DryAlignment::blendWithPlain (Block block) noexcept
{
    // The two carry the same signal a few samples apart, so equal gains (raised cosine).
    const auto towards = aligned ? 1.0f : 0.0f;
    auto* left = block.getChannelPointer (0);
    auto* right = block.getChannelPointer (1);
    const auto* plainLeft = plain.getReadPointer (0);
    const auto* plainRight = plain.getReadPointer (1);
    for (size_t i = 0; i < block.getNumSamples(); ++i)
    {
        // A step of 1 / fadeLength per sample, limited so that share lands exactly on 0 or 1. A
        // share of 0.25 gives a gain of about 0.15, and 0.5 gives 0.5.
        share = towards > share ? std::min (towards, share + shareStep) : std::max (towards, share - shareStep);
        if (share >= 1.0f)
            continue; // the aligned copy as it is
        const auto g = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * share);
        left[i] = plainLeft[i] + g * (left[i] - plainLeft[i]);
        right[i] = plainRight[i] + g * (right[i] - plainRight[i]);
    }
}

void DryAlignment::matchFilters (Block block) noexcept
{
    const auto n = block.getNumSamples();
    if (!filtering || n > filtered[0].size())
        return;

    // During a fade both the old and new counts must be available, so the larger one runs: going
    // from 3 pairs to 1 keeps three running until the fade ends.
    const auto needed = std::max (pairs, pairFadeRemaining > 0 ? fadeFromPairs : 0);
    for (auto p = runningPairs; p < needed; ++p)
        filters[(size_t) p].reset(); // from silence; the crossfade or the mixer's ramp hides the start
    runningPairs = needed;

    for (int ch = 0; ch < 2; ++ch)
    {
        auto* x = block.getChannelPointer ((size_t) ch);
        for (int p = 0; p < needed; ++p)
        {
            // Each stage filters a copy of the one before, so filtered[p] holds the signal after p
            // + 1 pairs and x stays unfiltered for the zero-pair tap.
            std::copy_n (p == 0 ? x : filtered[(size_t) p - 1].data(), n, filtered[(size_t) p].begin());
            filters[(size_t) p].filterOnly (filtered[(size_t) p].data(), (int) n, ch);
        }

        const auto tap = [&] (int numPairs, size_t i)
        { return numPairs == 0 ? x[i] : filtered[(size_t) numPairs - 1][i]; };
        // A local counter gives both channels the same fade; the member is updated only after the
        // second one.
        auto remaining = pairFadeRemaining;
        for (size_t i = 0; i < n; ++i)
        {
            if (remaining > 0)
            {
                const auto u = (float) remaining / (float) fadeLength;
                const auto oldGain = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * u);
                x[i] = oldGain * tap (fadeFromPairs, i) + (1.0f - oldGain) * tap (pairs, i);
                --remaining;
            }
            else
            {
                x[i] = tap (pairs, i);
            }
        }
        if (ch == 1)
            pairFadeRemaining = remaining;
    }
}

void DryAlignment::delay (Block block) noexcept
{
    // With no delay and no fade the block is already right and only the history needs recording.
    // The exact comparison works because the glide below stops on the target itself.
    if (current == 0.0 && target == 0.0 && fadeRemaining == 0)
    {
        keep (block);
        return;
    }

    for (size_t i = 0; i < block.getNumSamples(); ++i)
    {
        // The input is stored before the outputs overwrite the same samples of the block.
        for (int ch = 0; ch < 2; ++ch)
            push (ch, block.getSample (ch, (int) i));
        ++count;

        if (fadeRemaining > 0)
        {
            // Both taps carry the same signal, so the fade keeps equal gains (raised cosine).
            const auto x = (float) fadeRemaining / (float) fadeLength;
            const auto oldGain = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * x);
            for (int ch = 0; ch < 2; ++ch)
                block.setSample (ch, (int) i, oldGain * read (ch, fadeFrom) + (1.0f - oldGain) * read (ch, current));
            --fadeRemaining;
            continue;
        }

        // Small changes slide by at most glidePerSample, and min and max prevent overshoot.
        if (current != target)
            current = target > current ? std::min (target, current + glidePerSample)
                                       : std::max (target, current - glidePerSample);
        for (int ch = 0; ch < 2; ++ch)
            block.setSample (ch, (int) i, read (ch, current));
    }

    // Picks up a target that arrived during a fade and is still too far off to glide to;
    // setDelay() then starts the next crossfade.
    if (fadeRemaining == 0 && std::abs (target - current) > jumpThreshold)
        setDelay (target);
}
} // namespace torvane::dsp
