/*
 * Measures an input gate, then drives, clips, trims and low-passes the block in place, and applies
 * the gate's gains last, once the distortion has raised whatever noise came in. prepare() must run
 * first, since it sizes the buffers and zeroes the polynomial amount; setDrive() then sets the
 * targets that process() ramps towards. The oversampled and plain paths share the same gain ramps,
 * amount smoother and low-pass. A block with more than two channels, or longer than prepared,
 * takes the plain path without the gate.
 */
#pragma once

#include "dsp/common/Antialiased.h"
#include "dsp/common/DspMath.h"
#include "dsp/common/MinimumPhaseOversampler.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace torvane::dsp
{
/** The Warp voice's waveshaper: a drive-dependent input gate, a polynomial that
    fades in with drive, then gain, an arctangent shaper, trim and a low-pass.

    With anti-aliasing on (the default), polynomial, gain, arctangent and trim run at
    twice the rate between minimum-phase filters, and the arctangent is evaluated
    through its antiderivative (first-order ADAA): at high drive it is nearly a hard
    clip, whose harmonics would otherwise fold back as inharmonic fizz. */
template <typename SampleType>
class Grain
{
public:
    using Block = juce::dsp::AudioBlock<SampleType>;

    Grain()
    {
        auto& chain = processorChain;
        // The chain calls this slot for each sample, and calling an empty std::function throws, so
        // the slot needs a function even though it passes the signal through.
        chain.template get<shaperAIndex>().functionToUse = [] (SampleType x) { return x; };
        chain.template get<shaperBIndex>().functionToUse = [] (SampleType x) { return shaperB (x); };
        chain.template get<lowPassIndex>().setType (juce::dsp::FirstOrderTPTFilterType::lowpass);
        chain.template get<lowPassIndex>().setCutoffFrequency (SampleType (10000));
    }

    // shapeOversampled() steps its gain index once per this many shaper calls, so prepare() must
    // have given the oversampler the same factor. That is why anti-aliasing is chosen before
    // prepare().
    static constexpr int oversampling = 2;

    /** Message thread, before prepare; off gives the plain host-rate shaper. */
    void setAntiAliasing (bool shouldAntiAlias) noexcept { antiAliasing = shouldAntiAlias; }

    /** Oversampling filter pairs the signal passes (the dry side of a blend matches them). */
    int getFilterPairs() const noexcept { return antiAliasing ? 1 : 0; }

    void prepare (const juce::dsp::ProcessSpec& spec)
    {
        sampleRate = (SampleType) spec.sampleRate;
        oversampler.prepare (spec.sampleRate, antiAliasing ? oversampling : 1);
        unity.setSize (1, (int) spec.maximumBlockSize);
        driveGains.assign (spec.maximumBlockSize, SampleType (0));
        trimGains.assign (spec.maximumBlockSize, SampleType (0));
        // Room for two channels laid end to end, because each channel reads its own stretch of the
        // amount ramp.
        amounts.assign (2 * (size_t) spec.maximumBlockSize, SampleType (0));
        adaa = {};

        auto& chain = processorChain;
        chain.template get<driveGainIndex>().setRampDurationSeconds (0.3);
        chain.template get<trimGainIndex>().setRampDurationSeconds (0.3);
        chain.prepare (spec);

        // Set ahead of prepare(), whose reset jumps to the target, so the trim starts at its final
        // value instead of ramping to it.
        outputTrim.setGainLinear (SampleType (0.7943282347)); // -2 dB
        outputTrim.setRampDurationSeconds (0.3);
        outputTrim.prepare (spec);

        amount.reset (spec.sampleRate, 0.1);
        // The polynomial starts absent and fades in over 0.1 s once setDrive() gives a target;
        // until then it stays at zero.
        amount.setCurrentAndTargetValue (SampleType (0));

        gateGain = SampleType (1);
        gateEnvelope = SampleType (0);
        gateGains.assign ((size_t) spec.maximumBlockSize, SampleType (1));
        gateAttack = (SampleType) timeConstantCoefficient (0.0005, spec.sampleRate);
        gateRelease = (SampleType) timeConstantCoefficient (0.08, spec.sampleRate);
        gateRise = (SampleType) timeConstantCoefficient (0.001, spec.sampleRate);
        gateFall = (SampleType) timeConstantCoefficient (0.06, spec.sampleRate);
    }

    /** Drive-dependent settings; cheap, refreshed on every chain call. */
    void setDrive (SampleType newDrive) noexcept
    {
        // Works out the trim, cutoff and polynomial amount from the drive. The gain ramps get
        // their targets later, in process(). At drive 0 the trim is about -2.65 dB.
        drive = newDrive;
        trimDb = SampleType (4.1) + SampleType (5.76) * std::tanh ((drive - SampleType (43.27)) / SampleType (16.4)) -
                 SampleType (10.1) * std::tanh ((drive + SampleType (1.17)) / SampleType (11.19));

        // More drive darkens the sound: drive 0 gives 5000 Hz and drive 50 gives k = 0.6, so 2000
        // Hz. Negative drive opens it up: -10 gives k = -3, so 20000 Hz. The cap at 0.49 of the
        // sample rate keeps the filter below Nyquist and needs the rate from prepare().
        const auto k = drive < 0 ? SampleType (0.3) * drive : SampleType (0.012) * drive;
        const auto cutoff = std::min (SampleType (0.49) * sampleRate, (1 - k) * SampleType (5000));
        processorChain.template get<lowPassIndex>().setCutoffFrequency (cutoff);

        // A percentage that rises steeply at first: drive 25 already gives 100 * 0.5^0.43, about
        // 74, and drive 50 or more gives 100. The clamp also keeps pow() away from a negative
        // base.
        amount.setTargetValue (
            SampleType (100) *
            std::pow (juce::jlimit (SampleType (0), SampleType (1), drive / SampleType (50)), SampleType (0.43)));
    }

    void process (Block block) noexcept
    {
        const auto numChannels = block.getNumChannels();
        const auto n = block.getNumSamples();

        // Drive is in decibels here: 20 gives a gain of 10.
        processorChain.template get<driveGainIndex>().setGainLinear (
            std::pow (SampleType (10), drive / SampleType (20)));
        processorChain.template get<trimGainIndex>().setGainLinear (decibelsToGain (trimDb));

        // Must run before the shaping overwrites the block, as the gate follows the level of the
        // undistorted input.
        const auto gateApplies = runInputGate (block);

        juce::dsp::ProcessContextReplacing<SampleType> context (block);
        // The ADAA states and the amounts buffer hold two channels, and the gain buffers hold one
        // prepared block, so anything larger falls through to the chain.
        if (antiAliasing && numChannels <= 2 && n <= driveGains.size())
        {
            shapeOversampled (block);
            processorChain.template get<lowPassIndex>().process (context);
        }
        else
        {
            for (size_t ch = 0; ch < numChannels; ++ch)
            {
                auto* x = block.getChannelPointer (ch);
                // The polynomial is added to the dry sample before the chain's drive gain. The
                // smoother steps on through each channel in turn, which the oversampled path
                // reproduces with its amounts buffer.
                for (size_t i = 0; i < n; ++i)
                    x[i] += amount.getNextValue() / SampleType (100) * polynomial (x[i]);
            }
            processorChain.process (context);
        }
        outputTrim.process (context);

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
    // Dividing by atan(1.4) maps an input of 1 to exactly 1; very large inputs level off near
    // 1.65.
    static SampleType shaperB (SampleType x) noexcept { return std::atan (SampleType (1.4) * x) / atanOf14; }

    // Shaper B as a curve for the antiderivative anti-aliasing.
    struct ArcTan
    {
        float operator() (float x) const noexcept { return (float) shaperB ((SampleType) x); }
        bool isActive() const noexcept { return true; }
        double antiderivative (double x) const noexcept
        {
            // The integral of atan(1.4x) is x * atan(1.4x) - ln(1 + 1.96x^2) / 2.8, where 1.96 is
            // 1.4 squared and 2.8 is twice 1.4. It must change together with shaperB(). Doubles
            // matter because ADAA subtracts nearly equal values of it.
            return (x * std::atan (1.4 * x) - std::log1p (1.96 * x * x) / 2.8) / (double) atanOf14;
        }
    };

    // The same steps as the processor chain's gains and shapers, at the oversampled rate.
    // The smoothers advance once per host sample, exactly as on the plain path.
    void shapeOversampled (Block block) noexcept
    {
        const auto numChannels = block.getNumChannels();
        const auto n = block.getNumSamples();

        const auto rampOf = [&] (juce::dsp::Gain<SampleType>& gain, std::vector<SampleType>& out)
        {
            // Running the gain over a block of ones writes out its ramp and advances its smoother
            // by n, so one set of gains serves both channels.
            auto ones = Block (unity).getSubBlock (0, n);
            ones.fill (SampleType (1));
            gain.process (juce::dsp::ProcessContextReplacing<SampleType> (ones));
            std::copy_n (ones.getChannelPointer (0), n, out.begin());
        };
        rampOf (processorChain.template get<driveGainIndex>(), driveGains);
        rampOf (processorChain.template get<trimGainIndex>(), trimGains);

        // Channel 0 takes entries 0 to n - 1 and channel 1 the next n.
        for (size_t i = 0; i < numChannels * n; ++i)
            amounts[i] = amount.getNextValue() / SampleType (100);

        for (size_t ch = 0; ch < numChannels; ++ch)
        {
            const auto* a = amounts.data() + ch * n;
            const ArcTan curve;
            Antialiased<ArcTan> arcTan (curve, adaa[ch]);
            size_t i = 0, phase = 0;
            oversampler.process (block.getChannelPointer (ch), (int) n, (int) ch,
                                 [&] (float x)
                                 {
                                     // Gains and amount are held for both oversampled steps of a
                                     // host sample: call 5, counting from 0, uses i = 2. This
                                     // relies on the oversampler calling the function in time
                                     // order, twice per host sample.
                                     const auto y = trimGains[i] * arcTan (driveGains[i] * (x + a[i] * polynomial (x)));
                                     if (++phase == (size_t) oversampling)
                                     {
                                         phase = 0;
                                         ++i;
                                     }
                                     return y;
                                 });
        }
    }

    // Returns whether the gate has anything to do in this block.
    bool runInputGate (const Block& block) noexcept
    {
        const auto numChannels = block.getNumChannels();
        const auto n = block.getNumSamples();
        if (n > gateGains.size() || numChannels > 2)
            return false;

        // The gate has no effect up to drive 10 and its full depth from 25; 17.5 gives 0.5. The
        // envelope is still followed at zero depth, so it is current when the drive rises.
        const auto depth = juce::jlimit (SampleType (0), SampleType (1), (drive - SampleType (10)) / SampleType (15));
        bool anyBelowUnity = false;
        for (size_t i = 0; i < n; ++i)
        {
            // The louder channel steers one shared gain, which keeps the stereo image steady.
            SampleType peak = 0;
            for (size_t ch = 0; ch < numChannels; ++ch)
                peak = std::max (peak, std::abs (block.getSample ((int) ch, (int) i)));

            gateEnvelope += (peak - gateEnvelope) * (peak > gateEnvelope ? gateAttack : gateRelease);
            const auto e = juce::jlimit (SampleType (0), SampleType (1),
                                         (gateEnvelope - SampleType (0.00032)) / SampleType (0.00094));
            // A smoothstep between envelope levels of about -70 and -58 dB. An envelope of 0.00079
            // gives e = 0.5, and at depth 0.5 the target is 0.75.
            const auto target = 1 - (1 - e * e * (3 - 2 * e)) * depth;
            gateGain += (target - gateGain) * (gateGain < target ? gateRise : gateFall);
            // A one-pole glide only creeps towards 1, so it is snapped there; otherwise process()
            // would go on multiplying by gains just short of unity.
            if (target >= 1 && gateGain > SampleType (0.9999))
                gateGain = 1;
            gateGains[i] = gateGain;
            anyBelowUnity = anyBelowUnity || gateGain < 1;
        }
        return anyBelowUnity;
    }

    // These must stay in the order of the processorChain template arguments, since they index it.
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
    // Constant term first. The zero constant keeps silence silent; an input of 0.1 gives about
    // 0.12, so at full amount the sample becomes about 0.22.
    juce::dsp::Polynomial<SampleType> polynomial{SampleType (0), SampleType (1), SampleType (1.2),
                                                 SampleType (8), SampleType (4), SampleType (7),
                                                 SampleType (2), SampleType (3), SampleType (1.5)};
    juce::SmoothedValue<SampleType> amount;

    static inline const SampleType atanOf14 = std::atan (SampleType (1.4));

    bool antiAliasing = true;
    MinimumPhaseOversampler oversampler;
    std::array<AntialiasState, 2> adaa{};
    juce::AudioBuffer<SampleType> unity;
    std::vector<SampleType> driveGains, trimGains, amounts;

    SampleType drive = 0, sampleRate = 44100, trimDb = 0;
    SampleType gateEnvelope = 0, gateGain = 1;
    SampleType gateAttack = 0, gateRelease = 0, gateRise = 0, gateFall = 0;
    std::vector<SampleType> gateGains;
};
} // namespace torvane::dsp
