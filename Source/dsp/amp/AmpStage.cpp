/*
 * Runs the switchable preamp in place, one chunk at a time: clip and reduction target, smoothing
 * of the reduction, make-up gain, equaliser, then a mix with the untouched input. prepare sets the
 * coefficients for the sample rate and must come before process. The smoothed reduction, the
 * equaliser's state and the mix position carry over from chunk to chunk and block to block, and
 * process clears the first two when the stage wakes from being off.
 */
#include "dsp/amp/AmpStage.h"

#include "dsp/amp/AmpKernels.h"

#include "dsp/common/Cookbook.h"

#include <algorithm>
#include <cmath>

namespace torvane::dsp
{
namespace
{
    struct EqRow
    {
        cookbook::Shape shape;
        double frequency; // Hz
        double gainDb;
        double q;
    };

    using cookbook::Shape;

    // Sections in processing order.
    constexpr EqRow equaliser[AmpStage::numSections] = {
        {Shape::highPass, 73.9153, 0.0, 0.937905},      // 0
        {Shape::lowPass, 6000.0, 0.0, 2.0},             // 1
        {Shape::peaking, 78.4135, +7.36884, 0.500003},  // 2
        {Shape::peaking, 185.214, -2.71518, 5.07863},   // 3
        {Shape::peaking, 233.353, +2.19044, 1.21095},   // 4
        {Shape::peaking, 519.718, -1.94536, 1.11225},   // 5
        {Shape::peaking, 654.783, +0.759302, 0.885968}, // 6
        {Shape::peaking, 824.943, -4.81007, 6.0},       // 7
        {Shape::peaking, 1927.15, +4.93698, 3.70268},   // 8
        {Shape::peaking, 3065.87, +3.95453, 3.30158},   // 9
        {Shape::peaking, 4301.39, +12.0, 1.93685},      // 10
        {Shape::peaking, 6392.08, +6.83904, 5.99999},   // 11
        {Shape::peaking, 9641.34, +12.0, 3.84503},      // 12
        {Shape::peaking, 13000.0, -12.0, 0.584953},     // 13
    };
} // namespace

void AmpStage::prepare (double newSampleRate, int /*maxBlockSize*/)
{
    sampleRate = newSampleRate;

    // Sections above 0.45 x the rate would put their poles outside the unit circle.
    const double limit = 0.45 * sampleRate;

    for (int i = 0; i < numSections; ++i)
    {
        const auto& row = equaliser[i];
        // At 22050 Hz the limit is 9922.5 Hz, so the 13 kHz section moves down to it; at 44100 Hz
        // the limit is 19845 Hz and the table is used as it stands.
        const auto c = cookbook::design (row.shape, std::min (row.frequency, limit), row.q, row.gainDb, sampleRate);
        auto& s = sections[(size_t) i];
        s.b0 = c.b0;
        s.b1 = c.b1;
        s.b2 = c.b2;
        s.a1 = c.a1;
        s.a2 = c.a2;
        // The bank does the filtering, while the copy in sections serves getSection and
        // equaliserMagnitude. Both must be set together or the reported response drifts from the
        // sound.
        bank.setSection (i, c.b0, c.b1, c.b2, c.a1, c.a2);
    }

    // One-pole factors for time constants of 1 ms and 200 ms. At 48 kHz they are about 0.9794 and
    // 0.9999, and mixStep is 1/960, a full crossfade in 960 samples.
    attack = (float) std::exp (-1.0 / (0.001 * sampleRate));
    release = (float) std::exp (-1.0 / (0.2 * sampleRate));
    mixStep = (float) (1.0 / (0.02 * sampleRate));
    reset();
}

void AmpStage::reset()
{
    // Leaves mix and active alone, so a reset does not jump the crossfade.
    bank.clear();
    reduction = 0.0f;
}

float AmpStage::targetReductionDb (float peak) noexcept
{
    return amp::targetReductionDb (peak);
}

double AmpStage::equaliserMagnitude (double frequencyHz) const noexcept
{
    double m = 1.0;

    // The sections run in series, so their magnitudes multiply.
    for (const auto& s : sections)
        m *= cookbook::magnitude ({s.b0, s.b1, s.b2, s.a1, s.a2}, frequencyHz, sampleRate);

    return m;
}

void AmpStage::process (juce::dsp::AudioBlock<float> block, bool on, bool first) noexcept
{
    const float target = on ? 1.0f : 0.0f;

    if (first)
        mix = target;

    // Both must be 0: after switching off, the target is 0 at once, but the stage has to keep
    // running until the mix has faded out.
    if (mix <= 0.0f && target <= 0.0f)
    {
        active = false;
        return;
    }

    // The filter state and the reduction date from before the pause and would otherwise leak old
    // sound into the fade-in.
    if (!active)
    {
        reset();
        active = true;
    }

    // Further channels pass through unchanged.
    const int numChannels = (int) std::min<size_t> (block.getNumChannels(), 2);
    const int numSamples = (int) block.getNumSamples();
    float* channels[2] = {};

    for (int ch = 0; ch < numChannels; ++ch)
        channels[ch] = block.getChannelPointer ((size_t) ch);

    // A chunk at a time: only the reduction's smoothing goes sample by sample, the clip, the
    // gain computer's target, the make-up gain and the equaliser run over the chunk.
    amp::Chunk chunk;
    float mixes[amp::Chunk::size];
    const float attackIn = 1.0f - attack, releaseIn = 1.0f - release;

    for (int start = 0; start < numSamples; start += amp::Chunk::size)
    {
        const int n = std::min (amp::Chunk::size, numSamples - start);
        const float* input[2] = {channels[0] + start, numChannels > 1 ? channels[1] + start : nullptr};

        amp::clipAndTarget (input, numChannels, n, chunk);

        float r = reduction;
        for (int i = 0; i < n; ++i)
        {
            const float wanted = chunk.wanted[i];
            const float rising = attackIn * wanted + attack * r;
            const float falling = releaseIn * wanted + release * r;
            // A target above the current reduction uses the fast attack, any other the slow
            // release. From r = 0 with 10 dB wanted at 48 kHz, the first sample reaches about 0.21
            // dB.
            r = wanted > r ? rising : falling;
            chunk.reduction[i] = r;
        }
        reduction = r;

        amp::applyMakeUp (n, chunk);
        bank.process (chunk.shaped[0], numChannels > 1 ? chunk.shaped[1] : nullptr, n);

        // Exact comparison works because the ramp below is clamped with min and max and so lands
        // on the target itself.
        if (mix == target)
        {
            const float m = mix;
            for (int ch = 0; ch < numChannels; ++ch)
            {
                float* io = channels[ch] + start;
                const double* shaped = chunk.shaped[ch];
                for (int i = 0; i < n; ++i)
                    io[i] = io[i] + m * ((float) shaped[i] - io[i]);
            }
            continue;
        }

        // The ramp is stored once per sample so that both channels fade alike. It starts from the
        // present mix, so a switch reversed halfway turns back without a jump.
        for (int i = 0; i < n; ++i)
        {
            if (mix < target)
                mix = std::min (target, mix + mixStep);
            else if (mix > target)
                mix = std::max (target, mix - mixStep);
            mixes[i] = mix;
        }

        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* io = channels[ch] + start;
            const double* shaped = chunk.shaped[ch];
            for (int i = 0; i < n; ++i)
                io[i] = io[i] + mixes[i] * ((float) shaped[i] - io[i]);
        }
    }
}
} // namespace torvane::dsp
