/*
 * Drives up to two channels through a tanh clipper, a compressor linked across them, make-up gain
 * and a fixed chain of equaliser sections, then blends the result with the dry input. prepare
 * turns the section table into coefficients for the sample rate and has to come before process,
 * which handles the signal sample by sample. Filter state, smoothed reduction and mix carry over
 * from block to block; the first two are cleared when the stage wakes from idle.
 */
#include "AmpStage.h"

#include "Cookbook.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TORVANE_AMP_SSE2 1
#endif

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

    // tanh (2.38864 x) / 2.38864 leaves quiet samples near unit gain and holds loud ones within 1
    // / 2.38864 = 0.419, about -7.6 dBFS.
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
        // Rates below about 28.9 kHz pull the top of the table down to the limit: at 22.05 kHz the
        // 13 kHz row is designed at 9922.5 Hz.
        const auto c = cookbook::design (row.shape, std::min (row.frequency, limit), row.q, row.gainDb, sampleRate);
        auto& s = sections[(size_t) i];
        s.b0 = c.b0;
        s.b1 = c.b1;
        s.b2 = c.b2;
        s.a1 = c.a1;
        s.a2 = c.a2;
    }

    // One-pole coefficients for 1 ms and 200 ms; mixStep covers the whole 0..1 fade in 20 ms,
    // which is 960 samples at 48 kHz.
    attack = (float) std::exp (-1.0 / (0.001 * sampleRate));
    release = (float) std::exp (-1.0 / (0.2 * sampleRate));
    mixStep = (float) (1.0 / (0.02 * sampleRate));
    reset();
}

void AmpStage::reset()
{
    clearSections();
    // The reduction never goes negative, so -1 cannot match it and the next processed sample has
    // to compute gain afresh.
    lastReduction = -1.0f;
    reduction = 0.0f;
}

void AmpStage::clearSections() noexcept
{
    for (auto& s : sections)
        for (int ch = 0; ch < 2; ++ch)
            s.s1[ch] = s.s2[ch] = 0.0;
}

// Static curve with its threshold at -10 dBFS, a 6 dB wide knee and a 6:1 ratio; smoothing over
// time is left to process.
float AmpStage::targetReductionDb (float peak) noexcept
{
    if (peak <= kneeStart)
        return 0.0f;

    const float over = 20.0f * std::log10 (peak + 1.0e-9f) + 10.0f;

    // Taking away 5/6 of the excess gives the 6:1 ratio. At over = 3 this line and the knee
    // formula both give 2.5 dB, so the curve has no step there.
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

void AmpStage::equalise (double* x, int numChannels) noexcept
{
#if TORVANE_AMP_SSE2
    // Left and right side by side through the same sections: the same
    // operations in the same order as one channel at a time.
    if (numChannels == 2)
    {
        __m128d w = _mm_loadu_pd (x);
        for (auto& s : sections)
        {
            const __m128d y = _mm_add_pd (_mm_mul_pd (_mm_set1_pd (s.b0), w), _mm_loadu_pd (s.s1));
            // s1 takes in the old s2, so it must be stored before s2 is overwritten below.
            _mm_storeu_pd (
                s.s1, _mm_add_pd (_mm_sub_pd (_mm_mul_pd (_mm_set1_pd (s.b1), w), _mm_mul_pd (_mm_set1_pd (s.a1), y)),
                                  _mm_loadu_pd (s.s2)));
            _mm_storeu_pd (s.s2, _mm_sub_pd (_mm_mul_pd (_mm_set1_pd (s.b2), w), _mm_mul_pd (_mm_set1_pd (s.a2), y)));
            w = y;
        }
        _mm_storeu_pd (x, w);
        return;
    }
#endif

    for (int ch = 0; ch < numChannels; ++ch)
        for (auto& s : sections)
            x[ch] = s.process (x[ch], ch);
}

void AmpStage::process (juce::dsp::AudioBlock<float> block, bool on, bool first) noexcept
{
    const float target = on ? 1.0f : 0.0f;

    if (first)
        mix = target;

    // Fully off leaves the block untouched. During a fade-out mix is still above 0, so processing
    // goes on until the ramp has ended.
    if (mix <= 0.0f && target <= 0.0f)
    {
        active = false;
        return;
    }

    if (!active)
    {
        // Filter state kept from before the pause would otherwise ring into the new fade-in.
        reset();
        active = true;
    }

    const int numChannels = (int) std::min<size_t> (block.getNumChannels(), 2);
    const int numSamples = (int) block.getNumSamples();
    float* channels[2] = {};

    for (int ch = 0; ch < numChannels; ++ch)
        channels[ch] = block.getChannelPointer ((size_t) ch);

    for (int i = 0; i < numSamples; ++i)
    {
        if (mix < target)
            mix = std::min (target, mix + mixStep);
        else if (mix > target)
            mix = std::max (target, mix - mixStep);

        float clipped[2] = {};
        float peak = 0.0f;

        for (int ch = 0; ch < numChannels; ++ch)
        {
            clipped[ch] = std::tanh (clipDrive * channels[ch][i]) / clipDrive;
            peak = std::max (peak, std::abs (clipped[ch]));
        }

        // One reduction from the louder channel serves both, so compression does not shift the
        // stereo balance.
        const float wanted = targetReductionDb (peak);
        const float c = wanted > reduction ? attack : release;
        reduction = (1.0f - c) * wanted + c * reduction;

        // Saves the pow while the reduction stands still, as it does at 0 when the input stays
        // below the knee.
        if (reduction != lastReduction)
        {
            lastReduction = reduction;
            gain = std::pow (10.0f, (makeUpDb - reduction) / 20.0f);
        }

        double shaped[2] = {(double) (gain * clipped[0]), (double) (gain * clipped[1])};
        equalise (shaped, numChannels);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float x = channels[ch][i];
            // At mix = 0 this returns the dry sample exactly, so going idle in a later block
            // causes no jump.
            channels[ch][i] = x + mix * ((float) shaped[ch] - x);
        }
    }
}
} // namespace torvane::dsp
