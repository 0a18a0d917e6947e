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
    fadeLength = std::max (1, (int) std::lround (fadeSeconds * sampleRate));

    filtering = oversampling > 1;
    for (auto& filter : filters)
        filter.prepare (sampleRate, oversampling);
    for (auto& f : filtered)
        f.assign ((size_t) std::max (1, maximumBlockSize), 0.0f);
    reset();
}

void DryAlignment::setFilterPairs (int newPairs) noexcept
{
    newPairs = filtering ? std::clamp (newPairs, 0, maxFilterPairs) : 0;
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
}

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
    const auto newest = count - 1;

    if (delay >= (double) kernel.getHalfWidth())
    {
        // The kernel comes in 256 phases; between two of them, interpolate, or a
        // fractional delay would be off by up to 1/256 of a sample.
        const auto position = (double) newest - delay;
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

void DryAlignment::write (Block block) noexcept
{
    for (size_t i = 0; i < block.getNumSamples(); ++i)
    {
        for (int ch = 0; ch < 2; ++ch)
            push (ch, block.getSample (ch, (int) i));
        ++count;
    }
}

void DryAlignment::process (Block block, bool audible) noexcept
{
    if (!audible)
    {
        // Nobody hears the dry side (Mix at 100): keep the history, skip the work, settle
        // every move at once and let the filters start afresh when it is heard again.
        write (block);
        current = target;
        fadeRemaining = pairFadeRemaining = 0;
        runningPairs = 0;
        return;
    }
    delay (block);
    matchFilters (block);
}

void DryAlignment::matchFilters (Block block) noexcept
{
    const auto n = block.getNumSamples();
    if (!filtering || n > filtered[0].size())
        return;

    const auto needed = std::max (pairs, pairFadeRemaining > 0 ? fadeFromPairs : 0);
    for (auto p = runningPairs; p < needed; ++p)
        filters[(size_t) p].reset(); // from silence; the crossfade or the mixer's ramp hides the start
    runningPairs = needed;

    for (int ch = 0; ch < 2; ++ch)
    {
        auto* x = block.getChannelPointer ((size_t) ch);
        for (int p = 0; p < needed; ++p)
        {
            std::copy_n (p == 0 ? x : filtered[(size_t) p - 1].data(), n, filtered[(size_t) p].begin());
            filters[(size_t) p].filterOnly (filtered[(size_t) p].data(), (int) n, ch);
        }

        const auto tap = [&] (int numPairs, size_t i)
        { return numPairs == 0 ? x[i] : filtered[(size_t) numPairs - 1][i]; };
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
    if (current == 0.0 && target == 0.0 && fadeRemaining == 0)
    {
        write (block);
        return;
    }

    for (size_t i = 0; i < block.getNumSamples(); ++i)
    {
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

        if (current != target)
            current = target > current ? std::min (target, current + glidePerSample)
                                       : std::max (target, current - glidePerSample);
        for (int ch = 0; ch < 2; ++ch)
            block.setSample (ch, (int) i, read (ch, current));
    }

    if (fadeRemaining == 0 && std::abs (target - current) > jumpThreshold)
        setDelay (target);
}
} // namespace torvane::dsp
