/*
 * Measures a gate on the incoming block, distorts the block in place and applies the gate gains at
 * the end. Call prepare first, then setDrive, which derives trim, cutoff and the polynomial's
 * target amount from the drive, then process, which hands the gains to the chain and runs the
 * audio. The gate envelope, the gate gain and the smoothed parameters persist between blocks, so
 * consecutive blocks join without steps.
 */
#pragma once

#include "DspMath.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <functional>
#include <vector>

namespace torvane::dsp
{
/** The Warp voice's waveshaper: a drive-dependent input gate, a polynomial that
    fades in with drive, then gain, an arctangent shaper, trim and a low-pass. */
template <typename SampleType>
class Grain
{
public:
    using Block = juce::dsp::AudioBlock<SampleType>;

    Grain()
    {
        auto& chain = processorChain;
        chain.template get<shaperAIndex>().functionToUse = [] (SampleType x) { return x; };
        // Dividing by atan (1.4) maps an input of 1 to exactly 1; larger inputs level off near
        // 1.65.
        chain.template get<shaperBIndex>().functionToUse = [] (SampleType x)
        { return std::atan (SampleType (1.4) * x) / std::atan (SampleType (1.4)); };
        chain.template get<lowPassIndex>().setType (juce::dsp::FirstOrderTPTFilterType::lowpass);
        chain.template get<lowPassIndex>().setCutoffFrequency (SampleType (10000));
    }

    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        sampleRate = (SampleType) spec.sampleRate;

        auto& chain = processorChain;
        chain.template get<driveGainIndex>().setRampDurationSeconds (0.3);
        chain.template get<trimGainIndex>().setRampDurationSeconds (0.3);
        chain.prepare (spec);

        // Set ahead of prepare, whose reset jumps to the target, so the -2 dB is in force from the
        // first sample instead of ramping in.
        outputTrim.setGainLinear (SampleType (0.7943282347)); // -2 dB
        outputTrim.setRampDurationSeconds (0.3);
        outputTrim.prepare (spec);

        amount.reset (spec.sampleRate, 0.1);
        amount.setCurrentAndTargetValue (SampleType (0));

        gateGain = SampleType (1);
        gateEnvelope = SampleType (0);
        // Sized here so that process never allocates; runInputGate compares block lengths with
        // this size.
        gateGains.assign ((size_t) spec.maximumBlockSize, SampleType (1));
        gateAttack = (SampleType) timeConstantCoefficient (0.0005, spec.sampleRate);
        gateRelease = (SampleType) timeConstantCoefficient (0.08, spec.sampleRate);
        gateRise = (SampleType) timeConstantCoefficient (0.001, spec.sampleRate);
        gateFall = (SampleType) timeConstantCoefficient (0.06, spec.sampleRate);
    }

    /** Drive-dependent settings; cheap, refreshed on every chain call. */
    void setDrive (SampleType newDrive) noexcept
    {
        drive = newDrive;
        // Level compensation in dB: about -2.7 at drive 0 and -3.8 at drive 50, far less than the
        // drive gain rises, because the arctangent already limits the level.
        trimDb = SampleType (4.1) + SampleType (5.76) * std::tanh ((drive - SampleType (43.27)) / SampleType (16.4)) -
                 SampleType (10.1) * std::tanh ((drive + SampleType (1.17)) / SampleType (11.19));

        // Positive drive darkens the sound and negative drive opens it: 50 gives k = 0.6 and 2000
        // Hz, -10 gives k = -3 and 20 kHz. Drive has to stay below about 83, where k reaches 1 and
        // the cutoff 0.
        const auto k = drive < 0 ? SampleType (0.3) * drive : SampleType (0.012) * drive;
        // The filter needs a cutoff below half the rate, hence the 0.49 bound, which relies on the
        // rate stored by prepare.
        const auto cutoff = std::min (SampleType (0.49) * sampleRate, (1 - k) * SampleType (5000));
        processorChain.template get<lowPassIndex>().setCutoffFrequency (cutoff);

        // Clamping before pow keeps a negative drive from producing NaN. The curve rises early:
        // drive 10 gives 0.2 ^ 0.43 = 0.5, so half of the full amount of 100.
        amount.setTargetValue (
            SampleType (100) *
            std::pow (juce::jlimit (SampleType (0), SampleType (1), drive / SampleType (50)), SampleType (0.43)));
    }

    void process (Block block) noexcept
    {
        const auto numChannels = block.getNumChannels();
        const auto n = block.getNumSamples();

        // Drive is in dB, so 20 means a gain of 10. The gain objects ramp to new values over 0.3
        // s.
        processorChain.template get<driveGainIndex>().setGainLinear (
            std::pow (SampleType (10), drive / SampleType (20)));
        processorChain.template get<trimGainIndex>().setGainLinear (decibelsToGain (trimDb));

        // Has to run before the polynomial overwrites the block, since the gate listens to the
        // clean input.
        const auto gateApplies = runInputGate (block);

        for (size_t ch = 0; ch < numChannels; ++ch)
        {
            auto* x = block.getChannelPointer (ch);
            // The polynomial has no constant term, so silence stays silent. At full amount an
            // input of 0.1 gains about 0.12 and becomes 0.22.
            for (size_t i = 0; i < n; ++i)
                x[i] += amount.getNextValue() / SampleType (100) * polynomial (x[i]);
        }

        juce::dsp::ProcessContextReplacing<SampleType> context (block);
        processorChain.process (context);
        outputTrim.process (context);

        // Applied after the shapers, because a gain in front of them would also change how hard
        // they saturate.
        if (gateApplies)
            for (size_t ch = 0; ch < numChannels; ++ch)
                juce::FloatVectorOperations::multiply (block.getChannelPointer (ch), gateGains.data(), (int) n);
    }

    SampleType getTrimDb() const noexcept { return trimDb; }
    SampleType getLowPassCutoff() const noexcept
    {
        return processorChain.template get<lowPassIndex>().getCutoffFrequency();
    }
    SampleType getAmountTarget() const noexcept { return amount.getTargetValue(); }
    SampleType getGateGain() const noexcept { return gateGain; }

private:
    // Returns whether the gate has anything to do in this block.
    bool runInputGate (const Block& block) noexcept
    {
        const auto numChannels = block.getNumChannels();
        const auto n = block.getNumSamples();
        // Longer blocks or more than two channels pass ungated, with the gate state left as it
        // was, rather than overrunning the buffer.
        if (n > gateGains.size() || numChannels > 2)
            return false;

        // Up to drive 10 the gate does nothing; from 25 on it can close fully. Drive 17.5 gives
        // depth 0.5, so silence is then only halved.
        const auto depth = juce::jlimit (SampleType (0), SampleType (1), (drive - SampleType (10)) / SampleType (15));
        bool anyBelowUnity = false;
        for (size_t i = 0; i < n; ++i)
        {
            SampleType peak = 0;
            for (size_t ch = 0; ch < numChannels; ++ch)
                peak = std::max (peak, std::abs (block.getSample ((int) ch, (int) i)));

            gateEnvelope += (peak - gateEnvelope) * (peak > gateEnvelope ? gateAttack : gateRelease);
            // Maps envelopes from 0.00032 to 0.00126 (about -70 to -58 dBFS) onto 0..1; the
            // smoothstep below rounds both ends.
            const auto e = juce::jlimit (SampleType (0), SampleType (1),
                                         (gateEnvelope - SampleType (0.00032)) / SampleType (0.00094));
            const auto target = 1 - (1 - e * e * (3 - 2 * e)) * depth;
            gateGain += (target - gateGain) * (gateGain < target ? gateRise : gateFall);
            // A one-pole approach may never quite reach 1; the snap lets an open gate report
            // unity, so process can skip the multiplication.
            if (target >= 1 && gateGain > SampleType (0.9999))
                gateGain = 1;
            gateGains[i] = gateGain;
            anyBelowUnity = anyBelowUnity || gateGain < 1;
        }
        return anyBelowUnity;
    }

    // These indices must follow the order of the processorChain template arguments, since get uses
    // them as positions.
    enum
    {
        driveGainIndex,
        shaperAIndex,
        shaperBIndex,
        trimGainIndex,
        lowPassIndex
    };

    using Shaper = juce::dsp::WaveShaper<SampleType, std::function<SampleType (SampleType)>>;
    juce::dsp::ProcessorChain<juce::dsp::Gain<SampleType>, Shaper, Shaper, juce::dsp::Gain<SampleType>,
                              juce::dsp::FirstOrderTPTFilter<SampleType>>
        processorChain;
    juce::dsp::Gain<SampleType> outputTrim;
    juce::dsp::Polynomial<SampleType> polynomial{SampleType (0), SampleType (1), SampleType (1.2),
                                                 SampleType (8), SampleType (4), SampleType (7),
                                                 SampleType (2), SampleType (3), SampleType (1.5)};
    juce::SmoothedValue<SampleType> amount;

    SampleType drive = 0, sampleRate = 44100, trimDb = 0;
    SampleType gateEnvelope = 0, gateGain = 1;
    SampleType gateAttack = 0, gateRelease = 0, gateRise = 0, gateFall = 0;
    std::vector<SampleType> gateGains;
};
} // namespace torvane::dsp
