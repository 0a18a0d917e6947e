#include "SignalChain.h"

#include "dsp/common/DspMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace torvane::dsp
{
namespace
{
    constexpr int subBlockSize = 32;
    // 0.00001 is -100 dB relative to full scale.
    constexpr float silenceThreshold = 0.00001f;
    constexpr int minimumScratchSize = 8192;

    // The dry side's matching filters stand for both kinds of voice.
    static_assert (Grain<float>::oversampling == VoiceEngine::oversampling);

    // The larger magnitude of the lowest and highest sample is the peak: a range of -0.8 to 0.3
    // gives 0.8. An empty block gives 0.
    float peakMagnitude (const juce::dsp::AudioBlock<float>& block) noexcept
    {
        float peak = 0.0f;
        for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
        {
            const auto range =
                juce::FloatVectorOperations::findMinAndMax (block.getChannelPointer (ch), (int) block.getNumSamples());
            peak = std::max ({peak, std::abs (range.getStart()), std::abs (range.getEnd())});
        }
        return peak;
    }

    // Ramp length changes must not move the value: JUCE's reset() jumps to the target.
    void setRampKeepingValue (juce::SmoothedValue<float>& smoother, double sampleRate, double seconds)
    {
        const auto current = smoother.getCurrentValue();
        smoother.reset (sampleRate, seconds);
        smoother.setCurrentAndTargetValue (current);
    }
} // namespace

SignalChain::SignalChain (juce::NormalisableRange<float> range)
    : driveRange (std::move (range))
{
    for (auto& level : bandLevels)
        level.store (0.0f);
}

void SignalChain::prepare (double newSampleRate, int maximumBlockSize, float outParameter)
{
    const auto maxBlock = std::max (1, maximumBlockSize);
    const auto scratchSize = std::max (minimumScratchSize, maxBlock);

    sampleRate = newSampleRate;
    processSpec = {sampleRate, (juce::uint32) maxBlock, 2};

    // The three effects fade back in from where they were after a re-prepare.
    for (auto* smoother : {&downSmoother, &upSmoother, &fatSmoother})
    {
        setRampKeepingValue (*smoother, sampleRate, 0.5);
        smoother->setTargetValue (0.0f);
    }

    dryWetMixer.prepare (processSpec);
    dryWetMixer.reset();
    dryWetMixer.setMixingRule (juce::dsp::DryWetMixingRule::sin3dB);
    dryAlignment.prepare (sampleRate, scratchSize, antiAliasing ? VoiceEngine::oversampling : 1);
    mixerRampSamples = (int) std::ceil (0.05 * sampleRate); // the framework mixer's fixed ramp
    silentWetSamples = silentDrySamples = 0;

    meter.prepare (sampleRate);
    soundFade = 1.0f;
    soundFadeStep = (float) (1.0 / (0.012 * sampleRate));

    warpVoice.prepareGrain (processSpec);
    voiceEngine.prepare (sampleRate);
    octaveDown.prepare (sampleRate);
    octaveUp.prepare (sampleRate);
    fatStage.prepare (sampleRate);
    bodyMix.prepare (processSpec);

    // Gain and ramp first, so that prepare() lands on the current level instead of ramping from unity.
    outputGain.setGainLinear (decibelsToGain (outParameter));
    outputGain.setRampDurationSeconds (0.3);
    outputGain.prepare (processSpec);

    toneStage.prepare (processSpec);
    warpVoice.prepareGate (sampleRate, maxBlock);

    bypassDryBuffer.setSize (2, maxBlock, false, false, true);
    inputCopy.setSize (2, scratchSize, false, false, true);
    bodyBuffer.setSize (2, scratchSize, false, false, true);
    dryBuffer.setSize (2, scratchSize, false, false, true);
    downBuffer.assign ((size_t) scratchSize, 0.0f);
    fatValues.assign ((size_t) scratchSize, 0.0f);
    downValues.assign ((size_t) scratchSize, 0.0f);

    ampStage.prepare (sampleRate, maxBlock);

    silentSamples = 0;
    lastOutputMagnitude = 1.0f;
    bypassRampLength = std::max (1, (int) (0.02 * sampleRate));
    silenceLimit = (int) sampleRate;

    setRampKeepingValue (toneSmoother, sampleRate, 0.05);
    setRampKeepingValue (bodySmoother, sampleRate, 0.05);
    setRampKeepingValue (driveSmoother, sampleRate, 0.1);

    initialised = false;
    widenedMono = false;
    warpRightCurrent = true;
}

void SignalChain::restartStages (float outParameter) noexcept
{
    // What a stage still holds after a second of silence (a model's resting state, a divider's
    // phase, a frame position) would make the next note depend on what played before; a
    // re-prepare at the prepared size reuses every buffer. Nothing is ramping here, so the
    // effects keep their levels instead of fading in again.
    const auto down = downSmoother.getCurrentValue(), up = upSmoother.getCurrentValue(), fat = fatSmoother.getCurrentValue();
    prepare (sampleRate, (int) processSpec.maximumBlockSize, outParameter);
    downSmoother.setCurrentAndTargetValue (down);
    upSmoother.setCurrentAndTargetValue (up);
    fatSmoother.setCurrentAndTargetValue (fat);
    silentSamples = silenceLimit;
    lastOutputMagnitude = 0.0f;
}

// Guards the silence shortcut, which returns before the smoothers advance: skipping a block during
// a ramp would freeze it halfway.
bool SignalChain::anythingRamping() const noexcept
{
    return outputGain.isSmoothing() || toneSmoother.isSmoothing() || bodySmoother.isSmoothing() ||
           driveSmoother.isSmoothing() || downSmoother.isSmoothing() || upSmoother.isSmoothing() ||
           fatSmoother.isSmoothing();
}

void SignalChain::process (juce::AudioBuffer<float>& buffer, const ChainParameters& p, bool identicalChannels) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    const auto n = buffer.getNumSamples();
    const auto isBypassed = p.onOff < 0.5f;
    bypassed.store (isBypassed, std::memory_order_relaxed);
    const auto target = isBypassed ? 0.0f : 1.0f;

    dryWetMixer.setWetMixProportion (juce::jlimit (0.0f, 1.0f, p.mix / 100.0f));

    const auto sound = juce::jlimit (0, 5, (int) p.sound);
    if (!initialised)
        activeSound = sound;
    const auto soundChanging = sound != activeSound;

    downSmoother.setTargetValue (p.down);
    upSmoother.setTargetValue (p.up);
    fatSmoother.setTargetValue (p.fat);

    // A mono track runs channel 0 alone up to the widener, after it as well until the widener
    // first makes the sides differ; channel 1 gets the result.
    Block full (buffer.getArrayOfWritePointers(), 2, (size_t) n);
    auto block = identicalChannels ? full.getSingleChannelBlock (0) : full;

    const auto bodyGain = p.body > -39.5f ? std::pow (10.0f, p.body / 20.0f) : 0.0f;
    toneSmoother.setTargetValue (p.tone);
    bodySmoother.setTargetValue (bodyGain);
    driveSmoother.setTargetValue (p.driveNormalised);

    const auto firstBlock = !initialised;
    if (firstBlock)
    {
        bypassMix = target;
        for (auto* smoother : {&driveSmoother, &toneSmoother, &bodySmoother})
            smoother->setCurrentAndTargetValue (smoother->getTargetValue());
        dryWetMixer.reset(); // lands on this block's Mix instead of ramping from the last one
        silentWetSamples = p.mix <= 0.0f ? mixerRampSamples : 0;
        silentDrySamples = p.mix >= 100.0f ? mixerRampSamples : 0;
        initialised = true;
    }

    const auto crossfade = target != bypassMix && n <= bypassDryBuffer.getNumSamples();
    if (crossfade)
        Block (bypassDryBuffer).getSubBlock (0, (size_t) n).copyFrom (full);

    if (target > 0.0f && bypassMix >= 1.0f && !crossfade)
    {
        const auto quiet = peakMagnitude (block) < silenceThreshold && lastOutputMagnitude < silenceThreshold &&
                           !soundChanging && soundFade >= 1.0f && !anythingRamping();
        const auto wasSkipping = silentSamples >= silenceLimit;
        silentSamples = quiet ? std::min (silenceLimit, silentSamples + n) : 0;

        if (silentSamples >= silenceLimit)
        {
            if (!wasSkipping)
                restartStages (p.out);
            full.clear();
            runMeter (block);
            return;
        }
    }
    else
    {
        silentSamples = 0;
    }

    if (target == 0.0f && bypassMix == 0.0f)
    {
        dryAlignment.write (full); // so the blend starts from the right history when switched on
        bypassMix = target;
        return;
    }

    auto dry = Block (dryBuffer).getSubBlock (0, (size_t) n);
    dry.copyFrom (full);

    ampStage.process (block, p.amp >= 0.5f, firstBlock);

    auto input = Block (inputCopy).getSubsetChannelBlock (0, block.getNumChannels()).getSubBlock (0, (size_t) n);
    input.copyFrom (block);

    const auto wah = p.wah / 100.0f;
    const auto gate = p.gate / 100.0f;
    // The Warp voice's amount ramp steps through channel 0's samples, then channel 1's, so
    // even a mono track's two sides differ while it moves: then both run, and part only if
    // they do. (Settled, with the drive not moving, channel 0 alone stands for both.)
    auto warpBothSides = identicalChannels && activeSound == 0;
    if (warpBothSides && !widenedMono && !driveSmoother.isSmoothing())
    {
        warpVoice.setDrive (p.drive); // what runVoice sets first; a new target starts the ramp
        warpBothSides = warpVoice.canPartIdenticalChannels();
    }
    if (warpBothSides)
    {
        if (!warpRightCurrent)
            warpVoice.copyChannelZeroToOne();
        warpRightCurrent = true;
        full.getSingleChannelBlock (1).copyFrom (block);
        runVoices (full, p, wah, gate, false);
        const auto same = std::memcmp (full.getChannelPointer (0), full.getChannelPointer (1),
                                       sizeof (float) * (size_t) n) == 0;
        if (widenedMono || !same)
            splitMonoSides();
        block = widenedMono ? full : full.getSingleChannelBlock (0);
    }
    else
    {
        runVoices (block, p, wah, gate, identicalChannels);
        if (identicalChannels && activeSound == 0)
            warpRightCurrent = false;
    }

    // The neural voices lag behind their resamplers, and every voice's curves sit between
    // oversampling filters; the dry side gets the same wherever the wet is heard. A voice
    // change moves both while the new voice fades in. Once the mixer has ramped the wet
    // out (Mix at 0 for its whole 50 ms ramp) the dry side is the input itself again.
    if (p.mix > 0.0f)
        silentWetSamples = 0;
    dryAlignment.setDelay (activeSound == 0 ? 0.0 : voiceEngine.getDryDelay());
    dryAlignment.setFilterPairs (activeSound == 0 ? warpVoice.getFilterPairs() : voiceEngine.getFilterPairs());
    dryAlignment.setAligned (silentWetSamples < mixerRampSamples);
    if (firstBlock && silentWetSamples >= mixerRampSamples)
        dryAlignment.jumpToPlain();
    if (p.mix <= 0.0f)
        silentWetSamples = std::min (mixerRampSamples, silentWetSamples + n);
    // And once it has held the dry at 0 that long (Mix at 100), nobody hears the dry side.
    if (p.mix < 100.0f)
        silentDrySamples = 0;
    if (silentDrySamples >= mixerRampSamples)
        dryAlignment.write (dry);
    else
        dryAlignment.process (dry);
    if (p.mix >= 100.0f)
        silentDrySamples = std::min (mixerRampSamples, silentDrySamples + n);
    dryWetMixer.pushDrySamples (dry);

    applySoundFade (block, soundChanging);
    if (soundChanging && soundFade <= 0.0f)
        activeSound = sound;

    runOctaveUp (block);

    if (identicalChannels && block.getNumChannels() == 1 && (widenedMono || p.fat > 0.0f || fatStage.isWidening()))
    {
        full.getSingleChannelBlock (1).copyFrom (block);
        splitMonoSides();
        block = full;
    }

    runFatStage (block, p.fat);
    bodyMix.process (block, input, Block (bodyBuffer), bodySmoother, bodyGain);
    const auto downAdded = runOctaveDown (input);

    runToneStage (block);

    // The sub-octave joins after the tone stage so the tone control never filters it.
    if (downAdded)
        for (size_t ch = 0; ch < block.getNumChannels(); ++ch)
            juce::FloatVectorOperations::add (block.getChannelPointer (ch), downBuffer.data(), n);

    block.multiplyBy (0.70794578f); // -3 dB trim, 10^-0.15
    dryWetMixer.mixWetSamples (block);

    outputGain.setGainLinear (decibelsToGain (p.out));
    outputGain.process (juce::dsp::ProcessContextReplacing<float> (block));

    lastOutputMagnitude = peakMagnitude (block);
    runMeter (block);

    applyBypassCrossfade (block, target, crossfade);

    if (block.getNumChannels() == 1)
        full.getSingleChannelBlock (1).copyFrom (block);
}

void SignalChain::splitMonoSides() noexcept
{
    if (widenedMono)
        return;
    // Every stage from here on has run channel 0 alone: channel 1 takes its place.
    fatStage.copyChannelZeroToOne();
    toneStage.copyChannelZeroToOne();
    widenedMono = true;
}

void SignalChain::runVoices (Block block, const ChainParameters& p, float wah, float gate,
                             bool identicalChannels) noexcept
{
    if (!driveSmoother.isSmoothing())
    {
        runVoice (block, p.drive, p.driveNormalised, wah, gate, identicalChannels);
        return;
    }

    // While the drive ramps, voice settings follow it every 32 samples.
    const auto n = block.getNumSamples();
    for (size_t start = 0; start < n; start += subBlockSize)
    {
        const auto length = std::min ((size_t) subBlockSize, n - start);
        const auto d = driveSmoother.skip ((int) length);
        const auto driveValue = driveRange.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, d));
        runVoice (block.getSubBlock (start, length), driveValue, d, wah, gate, identicalChannels);
    }
}

void SignalChain::runVoice (Block block, float driveValue, float driveNormalised, float wah, float gate,
                            bool identicalChannels) noexcept
{
    warpVoice.setDrive (driveValue);

    if (activeSound == 0)
        warpVoice.process (block, gate, driveNormalised, identicalChannels);
    else
        voiceEngine.process (block, activeSound, driveNormalised, driveValue, wah, gate);
}

void SignalChain::applySoundFade (Block block, bool soundChanging) noexcept
{
    if (!soundChanging && soundFade >= 1.0f)
        return;

    const auto step = soundChanging ? -soundFadeStep : soundFadeStep;
    auto* left = block.getChannelPointer (0);
    auto* right = block.getNumChannels() > 1 ? block.getChannelPointer (1) : nullptr;
    for (size_t i = 0; i < block.getNumSamples(); ++i)
    {
        soundFade = juce::jlimit (0.0f, 1.0f, soundFade + step);
        const auto gain = smoothstep (soundFade);
        left[i] *= gain;
        if (right != nullptr)
            right[i] *= gain;
    }
}

void SignalChain::runOctaveUp (Block block) noexcept
{
    if (!upSmoother.isSmoothing() && upSmoother.getCurrentValue() <= 0.0f)
    {
        octaveUp.deactivate();
        return;
    }

    // One channel stands for two identical ones: 0.5 (x + x) is x.
    auto* left = block.getChannelPointer (0);
    auto* right = block.getChannelPointer (block.getNumChannels() > 1 ? 1 : 0);
    const auto stereo = right != left;
    for (size_t i = 0; i < block.getNumSamples(); ++i)
    {
        const auto u = upSmoother.getNextValue();
        if (u <= 0.0f)
        {
            octaveUp.deactivate(); // restarts from silence when "Up" rises again
            continue;
        }
        const auto y = 0.0225f * u * octaveUp.push (0.5f * (left[i] + right[i]));
        left[i] += y;
        if (stereo)
            right[i] += y;
    }
}

void SignalChain::runFatStage (Block block, float fatTarget) noexcept
{
    const auto n = block.getNumSamples();
    if (block.getNumChannels() == 1)
    {
        // Idle, but its delay line hears the mono sum, which is channel 0 itself.
        float* twin[2] = {block.getChannelPointer (0), block.getChannelPointer (0)};
        fatStage.widen (Block (twin, 2, n), 0.6f * fatTarget);
    }
    else
    {
        fatStage.widen (block, 0.6f * fatTarget);
    }

    if (fatSmoother.isSmoothing())
        for (size_t i = 0; i < n; ++i)
            fatValues[i] = fatSmoother.getNextValue();
    else
        std::fill_n (fatValues.begin(), n, fatSmoother.getCurrentValue());

    fatStage.enhance (block, fatValues.data());
}

bool SignalChain::runOctaveDown (Block input) noexcept
{
    if (!downSmoother.isSmoothing() && downSmoother.getCurrentValue() <= 0.0f)
        return false;

    const auto n = input.getNumSamples();
    for (size_t i = 0; i < n; ++i)
        downValues[i] = downSmoother.getNextValue();
    return octaveDown.process (input.getChannelPointer (0), input.getChannelPointer (input.getNumChannels() > 1 ? 1 : 0),
                               downValues.data(), downBuffer.data(), (int) n);
}

void SignalChain::runToneStage (Block block) noexcept
{
    if (!toneSmoother.isSmoothing())
    {
        toneStage.process (block, toneSmoother.getCurrentValue());
        return;
    }

    const auto n = block.getNumSamples();
    for (size_t start = 0; start < n; start += subBlockSize)
    {
        const auto length = std::min ((size_t) subBlockSize, n - start);
        // skip returns the smoother's value at the end of the piece, and the whole piece is
        // filtered with it.
        toneStage.process (block.getSubBlock (start, length), toneSmoother.skip ((int) length));
    }
}

void SignalChain::runMeter (Block block) noexcept
{
    if (meterEnabled.load (std::memory_order_relaxed))
        meter.process (block.getChannelPointer (0), block.getChannelPointer (block.getNumChannels() > 1 ? 1 : 0),
                       (int) block.getNumSamples(), bandLevels);
}

void SignalChain::applyBypassCrossfade (Block block, float target, bool crossfade) noexcept
{
    const auto n = (int) block.getNumSamples();
    if (!crossfade)
    {
        bypassMix = target;
        return;
    }

    const auto step = 1.0f / (float) bypassRampLength;
    for (int i = 0; i < n; ++i)
    {
        bypassMix = target > bypassMix ? std::min (target, bypassMix + step) : std::max (target, bypassMix - step);
        for (int ch = 0; ch < (int) block.getNumChannels(); ++ch)
        {
            const auto dry = bypassDryBuffer.getSample (ch, i);
            auto* out = block.getChannelPointer ((size_t) ch);
            out[i] = dry * (1.0f - bypassMix) + out[i] * bypassMix;
        }
    }
}
} // namespace torvane::dsp
