#pragma once

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace torvane::dsp
{
// The saturating half of "Body": a harmonic polynomial, +15 dB into an
// exponential soft clip, -7.8 dB back out and a gentle 9 kHz low-pass.
template <typename SampleType>
class Body
{
public:
    Body()
    {
        chain.template get<shaperIndex>().functionToUse = [] (SampleType x)
        {
            // Odd-symmetric, 0 at 0, ceiling 1 / (1 - e^-4).
            constexpr auto norm = SampleType (1.0186573603637741);
            const SampleType s = x < SampleType (0) ? SampleType (-1) : SampleType (1);
            return s * (SampleType (1) - std::exp (SampleType (-4) * std::abs (x))) * norm;
        };
    }

    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        chain.prepare (spec);

        for (auto* g : {&chain.template get<preGainIndex>(), &chain.template get<postGainIndex>()})
            g->setRampDurationSeconds (0.1);

        chain.template get<preGainIndex>().setGainLinear (SampleType (std::pow (10.0, 0.75)));
        chain.template get<postGainIndex>().setGainLinear (SampleType (std::pow (10.0, -0.39)));

        // Kept below Nyquist so the filter stays stable at low host rates.
        auto& lowPass = chain.template get<lowPassIndex>();
        lowPass.setType (juce::dsp::FirstOrderTPTFilterType::lowpass);
        lowPass.setCutoffFrequency (SampleType (std::min (9000.0, 0.45 * spec.sampleRate)));
    }

    void reset() noexcept { chain.reset(); }

    void process (juce::dsp::AudioBlock<SampleType> block) noexcept
    {
        for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
        {
            auto* x = block.getChannelPointer (ch);

            for (size_t n = 0; n < block.getNumSamples(); ++n)
                x[n] += SampleType (0.558) * harmonics (x[n]);
        }

        chain.process (juce::dsp::ProcessContextReplacing<SampleType> (block));
    }

private:
    enum
    {
        preGainIndex,
        shaperIndex,
        postGainIndex,
        lowPassIndex
    };

    // Lowest power first.
    static constexpr SampleType harmonicCoefficients[] = {0, 0, 1.2, 8, 4, 7, 2, 3, 1.5};

    juce::dsp::Polynomial<SampleType> harmonics{harmonicCoefficients, (int) std::size (harmonicCoefficients)};

    juce::dsp::ProcessorChain<juce::dsp::Gain<SampleType>,
                              juce::dsp::WaveShaper<SampleType, std::function<SampleType (SampleType)>>,
                              juce::dsp::Gain<SampleType>, juce::dsp::FirstOrderTPTFilter<SampleType>>
        chain;
};

// The chain's parallel body path: the saturated copy of the amp-stage output
// plus a 150 Hz low-passed copy of it, added to the voiced signal.
class BodyMix
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec);

    // Adds the body path to `working` unless the gain is, and stays, at 0.
    // `source` is the amp-stage output of this block; `scratch` (two channels,
    // at least as long) receives the saturated copy. The gain follows
    // `gainSmoother` sample by sample while it ramps, else it is `gainTarget`.
    void process (juce::dsp::AudioBlock<float> working, juce::dsp::AudioBlock<const float> source,
                  juce::dsp::AudioBlock<float> scratch, juce::SmoothedValue<float>& gainSmoother,
                  float gainTarget) noexcept;

private:
    Body<float> body;
    float coefficient = 0.0f;
    float lowPass[2] = {};
};
} // namespace torvane::dsp
