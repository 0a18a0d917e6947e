#include "dsp/tone/ToneStage.h"

#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TORVANE_TONE_SSE2 1
#endif

namespace torvane::dsp
{
namespace
{
    constexpr float butterworthResonance = 0.70710677f;

    float lowPassAmount (float tone) noexcept
    {
        return juce::jlimit (0.0f, 1.0f, (50.0f - tone) / 50.0f);
    }

    struct Step
    {
        float yLow, yBand, yHigh;
    };

    inline Step run (const ToneStage::StateVariable& f, float& s1, float& s2, float x) noexcept
    {
        const auto yHP = f.h * (x - s1 * (f.g + f.R2) - s2);
        const auto yBP = yHP * f.g + s1;
        s1 = yHP * f.g + yBP;
        const auto yLP = yBP * f.g + s2;
        s2 = yBP * f.g + yLP;
        return {yLP, yBP, yHP};
    }
} // namespace

void ToneStage::StateVariable::setCutoff (float hz, double rate, float resonance) noexcept
{
    // As the framework's filter derives them, in the same precisions.
    g = static_cast<float> (std::tan (juce::MathConstants<double>::pi * hz / rate));
    R2 = static_cast<float> (1.0 / resonance);
    h = static_cast<float> (1.0 / (1.0 + R2 * g + g * g));
}

ToneStage::ToneStage()
{
    lowPass.setCutoff (1000.0f, sampleRate, butterworthResonance);
    highPass.setCutoff (1000.0f, sampleRate, butterworthResonance);
}

void ToneStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    reset();
}

void ToneStage::reset() noexcept
{
    for (auto* f : {&lowPass, &highPass})
        for (int ch = 0; ch < 2; ++ch)
            f->s1[ch] = f->s2[ch] = 0.0f;
}

void ToneStage::copyChannelZeroToOne() noexcept
{
    for (auto* f : {&lowPass, &highPass})
    {
        f->s1[1] = f->s1[0];
        f->s2[1] = f->s2[0];
    }
}

float ToneStage::lowPassCutoff (float tone, double rate) noexcept
{
    return std::min (0.49f * (float) rate, 20000.0f * std::pow (0.0075f, lowPassAmount (tone)));
}

float ToneStage::highPassCutoff (float tone) noexcept
{
    return 30.0f * std::pow (66.666664f, juce::jlimit (0.0f, 1.0f, (tone - 50.0f) / 50.0f));
}

void ToneStage::process (juce::dsp::AudioBlock<float> block, float tone) noexcept
{
    const auto useLowPass = lowPassAmount (tone) > 0.0f;
    lowPass.setCutoff (lowPassCutoff (tone, sampleRate), sampleRate, butterworthResonance);
    highPass.setCutoff (highPassCutoff (tone), sampleRate, butterworthResonance);

    const auto n = block.getNumSamples();
    const auto channels = std::min ((size_t) 2, block.getNumChannels());

#if TORVANE_TONE_SSE2
    if (channels == 2)
    {
        auto* left = block.getChannelPointer (0);
        auto* right = block.getChannelPointer (1);
        const auto lane = [] (float l, float r) { return _mm_set_ps (0.0f, 0.0f, r, l); };
        const auto splat = [] (float v) { return _mm_set1_ps (v); };
        const __m128 lg = splat (lowPass.g), lh = splat (lowPass.h), lgR2 = splat (lowPass.g + lowPass.R2);
        const __m128 hg = splat (highPass.g), hh = splat (highPass.h), hgR2 = splat (highPass.g + highPass.R2);
        __m128 l1 = lane (lowPass.s1[0], lowPass.s1[1]), l2 = lane (lowPass.s2[0], lowPass.s2[1]);
        __m128 h1 = lane (highPass.s1[0], highPass.s1[1]), h2 = lane (highPass.s2[0], highPass.s2[1]);

        for (size_t i = 0; i < n; ++i)
        {
            const __m128 in = lane (left[i], right[i]);

            // The low-pass keeps running while unused so it is settled when the knob comes back.
            __m128 yHP = _mm_mul_ps (lh, _mm_sub_ps (_mm_sub_ps (in, _mm_mul_ps (l1, lgR2)), l2));
            __m128 yBP = _mm_add_ps (_mm_mul_ps (yHP, lg), l1);
            l1 = _mm_add_ps (_mm_mul_ps (yHP, lg), yBP);
            const __m128 yLP = _mm_add_ps (_mm_mul_ps (yBP, lg), l2);
            l2 = _mm_add_ps (_mm_mul_ps (yBP, lg), yLP);
            const __m128 x = useLowPass ? yLP : in;

            yHP = _mm_mul_ps (hh, _mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (h1, hgR2)), h2));
            yBP = _mm_add_ps (_mm_mul_ps (yHP, hg), h1);
            h1 = _mm_add_ps (_mm_mul_ps (yHP, hg), yBP);
            h2 = _mm_add_ps (_mm_mul_ps (yBP, hg), _mm_add_ps (_mm_mul_ps (yBP, hg), h2));

            left[i] = _mm_cvtss_f32 (yHP);
            right[i] = _mm_cvtss_f32 (_mm_shuffle_ps (yHP, yHP, 1));
        }

        const auto store = [] (__m128 v, float* to)
        {
            to[0] = _mm_cvtss_f32 (v);
            to[1] = _mm_cvtss_f32 (_mm_shuffle_ps (v, v, 1));
        };
        store (l1, lowPass.s1);
        store (l2, lowPass.s2);
        store (h1, highPass.s1);
        store (h2, highPass.s2);
        return;
    }
#endif

    for (size_t ch = 0; ch < channels; ++ch)
    {
        auto* samples = block.getChannelPointer (ch);
        for (size_t i = 0; i < n; ++i)
        {
            const auto low = run (lowPass, lowPass.s1[ch], lowPass.s2[ch], samples[i]).yLow;
            const auto x = useLowPass ? low : samples[i];
            samples[i] = run (highPass, highPass.s1[ch], highPass.s2[ch], x).yHigh;
        }
    }
}
} // namespace torvane::dsp
