#include "dsp/amp/AmpStage.h"

#include "dsp/common/Cookbook.h"
#include "dsp/common/FastMath.h"
#include "dsp/common/RationalTanh.h"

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

    constexpr float clipDrive = 2.38864f;
    constexpr float makeUpDb = 9.5f;
    const float kneeStart = std::pow (10.0f, -0.655f); // -13.1 dBFS: below it the gain computer gives 0
} // namespace

void AmpStage::prepare (double newSampleRate, int /*maxBlockSize*/)
{
    sampleRate = newSampleRate;

    // Sections above 0.45 x the rate would put their poles outside the unit circle.
    const double limit = 0.45 * sampleRate;

    for (int i = 0; i < numSections; ++i)
    {
        const auto& row = equaliser[i];
        const auto c = cookbook::design (row.shape, std::min (row.frequency, limit), row.q, row.gainDb, sampleRate);
        auto& s = sections[(size_t) i];
        s.b0 = c.b0;
        s.b1 = c.b1;
        s.b2 = c.b2;
        s.a1 = c.a1;
        s.a2 = c.a2;
        bank.setSection (i, c.b0, c.b1, c.b2, c.a1, c.a2);
    }

    attack = (float) std::exp (-1.0 / (0.001 * sampleRate));
    release = (float) std::exp (-1.0 / (0.2 * sampleRate));
    mixStep = (float) (1.0 / (0.02 * sampleRate));
    reset();
}

void AmpStage::reset()
{
    bank.clear();
    lastReduction = -1.0f;
    reduction = 0.0f;
}

float AmpStage::targetReductionDb (float peak) noexcept
{
    if (peak <= kneeStart)
        return 0.0f;

    const float over = (float) fast::gainToDecibels ((double) (peak + 1.0e-9f)) + 10.0f;

    if (over >= 3.0f)
        return 0.8333333f * over;

    if (over > -3.0f)
        return (over + 3.0f) * (over + 3.0f) * 0.8333333f / 12.0f;

    return 0.0f;
}

double AmpStage::equaliserMagnitude (double frequencyHz) const noexcept
{
    double m = 1.0;

    for (const auto& s : sections)
        m *= cookbook::magnitude ({s.b0, s.b1, s.b2, s.a1, s.a2}, frequencyHz, sampleRate);

    return m;
}

void AmpStage::process (juce::dsp::AudioBlock<float> block, bool on, bool first) noexcept
{
    const float target = on ? 1.0f : 0.0f;

    if (first)
        mix = target;

    if (mix <= 0.0f && target <= 0.0f)
    {
        active = false;
        return;
    }

    if (!active)
    {
        reset();
        active = true;
    }

    const int numChannels = (int) std::min<size_t> (block.getNumChannels(), 2);
    const int numSamples = (int) block.getNumSamples();
    float* channels[2] = {};

    for (int ch = 0; ch < numChannels; ++ch)
        channels[ch] = block.getChannelPointer ((size_t) ch);

    // A chunk at a time: the compressor runs sample by sample, the equaliser over the chunk.
    constexpr int chunk = 64;
    alignas (32) double shaped[2][chunk];
    float mixes[chunk];

    for (int start = 0; start < numSamples; start += chunk)
    {
        const int n = std::min (chunk, numSamples - start);

        for (int i = 0; i < n; ++i)
        {
            if (mix < target)
                mix = std::min (target, mix + mixStep);
            else if (mix > target)
                mix = std::max (target, mix - mixStep);
            mixes[i] = mix;

            // The voices' rational tanh: within 1e-6 of the exact one at a fraction of the cost.
            float clipped[2] = {};
            float peak = 0.0f;
            for (int ch = 0; ch < numChannels; ++ch)
            {
                clipped[ch] = rational::tanh (clipDrive * channels[ch][start + i]) / clipDrive;
                peak = std::max (peak, std::abs (clipped[ch]));
            }

            const float wanted = targetReductionDb (peak);
            const float c = wanted > reduction ? attack : release;
            reduction = (1.0f - c) * wanted + c * reduction;

            if (reduction != lastReduction)
            {
                lastReduction = reduction;
                gain = (float) fast::decibelsToGain ((double) (makeUpDb - reduction));
            }

            shaped[0][i] = (double) (gain * clipped[0]);
            shaped[1][i] = (double) (gain * clipped[1]);
        }

        bank.process (shaped[0], shaped[1], n);

        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < n; ++i)
            {
                const float x = channels[ch][start + i];
                channels[ch][start + i] = x + mixes[i] * ((float) shaped[ch][i] - x);
            }
    }
}
} // namespace torvane::dsp
