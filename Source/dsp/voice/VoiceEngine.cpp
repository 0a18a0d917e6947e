/*
 * Runs one voice's chain in place on a mono or stereo block. Each process() call smooths the
 * controls, derives the settings from them, then sends the signal through gain, gate, first curve,
 * model, second curve, shelf, level and fade. A change of voice clears the running state and fades
 * in from silence. Stereo channels with identical content are computed once and copied, and the
 * second channel takes over the first one's state when they part. prepare() must come first, as it
 * makes the gain buffer and the shelves.
 */
#include "dsp/voice/VoiceEngine.h"

#include "dsp/common/DspMath.h"
#include "dsp/voice/VoiceCurves.h"
#include "dsp/voice/VoiceTables.h"

#include <algorithm>
#include <cstring>

namespace torvane::dsp
{
namespace
{
    // Model rate of the non-feature voices, and the centre from which feature voices move in
    // octaves.
    constexpr double nominalModelRate = 44100.0;

    // Shelving biquad from gain, corner and slope, all divided by a0 so the sample loop needs no
    // a0. The corner is held to 0.45 of the rate, which keeps w below pi. With 0 dB, A is 1 and
    // numerator and denominator match, so the signal passes unchanged.
    VoiceEngine::ShelfRecord designShelf (const voicetables::ShelfDesign& design, double sampleRate)
    {
        using Type = voicetables::ShelfDesign::Type;
        VoiceEngine::ShelfRecord r;
        if (design.type == Type::none)
            return r;

        const auto A = std::pow (10.0, design.gainDb / 40.0);
        const auto w =
            2.0 * juce::MathConstants<double>::pi * std::min (design.frequency, 0.45 * sampleRate) / sampleRate;
        const auto cosW = std::cos (w);
        const auto alpha = std::sin (w) / 2.0 * std::sqrt ((A + 1.0 / A) * (1.0 / design.slope - 1.0) + 2.0);
        const auto k = 2.0 * std::sqrt (A) * alpha;

        double b0, b1, b2, a0, a1, a2;
        if (design.type == Type::lowShelf)
        {
            b0 = A * ((A + 1) - (A - 1) * cosW + k);
            b1 = 2 * A * ((A - 1) - (A + 1) * cosW);
            b2 = A * ((A + 1) - (A - 1) * cosW - k);
            a0 = (A + 1) + (A - 1) * cosW + k;
            a1 = -2 * ((A - 1) + (A + 1) * cosW);
            a2 = (A + 1) + (A - 1) * cosW - k;
        }
        else
        {
            b0 = A * ((A + 1) + (A - 1) * cosW + k);
            b1 = -2 * A * ((A - 1) + (A + 1) * cosW);
            b2 = A * ((A + 1) + (A - 1) * cosW - k);
            a0 = (A + 1) - (A - 1) * cosW + k;
            a1 = 2 * ((A - 1) - (A + 1) * cosW);
            a2 = (A + 1) - (A - 1) * cosW - k;
        }

        r.enabled = true;
        r.b0 = b0 / a0;
        r.b1 = b1 / a0;
        r.b2 = b2 / a0;
        r.a1 = a1 / a0;
        r.a2 = a2 / a0;
        return r;
    }
} // namespace

void VoiceEngine::setWeights (int voice, Weights w) noexcept
{
    if (voice >= 1 && voice <= voicetables::numVoices)
        weights[(size_t) voice] = w;
    currentVoice = 0; // the next call starts the voice afresh with its new weights
}

bool VoiceEngine::hasWeights (int voice) const noexcept
{
    // Voice 0 means that none is running, so the latency getters report 0 until process() has
    // picked a voice.
    return voice >= 1 && voice <= voicetables::numVoices && weights[(size_t) voice].model != nullptr;
}

void VoiceEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    // A full fade takes 20 ms: 882 samples at 44.1 kHz. The inner max keeps the step at 1 or less.
    fadeStep = (float) (1.0 / std::max (1.0, 0.02 * sampleRate));
    gateGains.assign (2 * (size_t) maxGateBlock, 1.0f); // one run per channel
    preCurve.prepare (sampleRate, antiAliasing);
    postCurve.prepare (sampleRate, antiAliasing);

    for (auto& channel : channels)
    {
        channel.model.prepare (sampleRate);
        channel.gate.prepare (sampleRate);
        channel.shelfState[0] = channel.shelfState[1] = 0.0;
    }

    for (int voice = 1; voice <= voicetables::numVoices; ++voice)
        shelves[(size_t) voice] = designShelf (voicetables::shelf (voice), sampleRate);

    currentVoice = 0;
    mono = false;
}

double VoiceEngine::getLatency() const noexcept
{
    if (!hasWeights (currentVoice))
        return 0.0;
    // Channel 0 runs in mono and stereo alike, so it speaks for both.
    return channels[0].model.getLatency (settings.modelRate);
}

double VoiceEngine::getDryDelay() const noexcept
{
    if (!hasWeights (currentVoice) || !voicetables::isFeatureVoice (currentVoice))
        return getLatency();
    // The onset term has run its full course: 1.25 octaves below the Wah's rate.
    const auto settledExponent = 1.25 * (2.0 * (double) wahS - 1.0) - 1.25;
    // With wahS at 0.5 the exponent is -1.25, a rate of about 18542 Hz.
    return channels[0].model.getLatencyAt (nominalModelRate * std::pow (2.0, settledExponent));
}

void VoiceEngine::updateSettings (int voice, int numSamples) noexcept
{
    auto& s = settings;
    const auto feature = voicetables::isFeatureVoice (voice);

    // Drive up to 0.32 counts as none; the rest is stretched to 0..1.
    const auto h = juce::jlimit (0.0f, 1.0f, (dS - 0.32f) / 0.68f);
    if (feature)
    {
        s.l = h;
        s.extra = 0.0f;
    }
    else
    {
        const auto m = h * voicetables::driveScale (voice);
        // The first 50 units of m drive the model's conditioning and the excess becomes decibels
        // of extra gain: m = 60 gives l = 1 and extra = 10.
        s.l = std::min (1.0f, m / 50.0f);
        s.extra = std::max (0.0f, m - 50.0f);
    }

    // Feature voices are attenuated in the lower half of the drive and boosted in the upper half:
    // l = 0.25 gives -7 dB in, l = 0.75 an 18 dB boost. For the others only a negative F lowers
    // the input; F also picks the output level below.
    const auto inDb = feature ? (s.l < 0.5f ? -14.0f * (1.0f - 2.0f * s.l) : 0.0f) : std::min (fS, 0.0f);
    s.inGain = decibelsToGain (inDb);
    s.boost = feature && s.l >= 0.5f ? 36.0f * (2.0f * s.l - 1.0f) : 0.0f;
    s.boostGain = decibelsToGain (s.boost);
    s.satDrive = s.boost > 0.0f ? decibelsToGain (0.85f * s.boost) : 1.0f;

    s.extraGain = decibelsToGain (s.extra);
    s.extraGainHalf = decibelsToGain (s.extra / 2.0f);

    s.gateAmount = !feature && gateS > 0.002f ? gateS : 0.0f;
    s.gate = GateSettings::fromAmount (s.gateAmount);
    const auto power = s.gate.power;

    s.compensationDb = !feature && power > 0.0f
                           ? std::max (-6.0f, gateCompensationDb (voicetables::gateCompensation (voice), dS, power))
                           : 0.0f;
    // Compensation is zero or has a floor of -6 dB, so subtracting it can add at most 6 dB, while
    // the gate's power takes off 7 dB per unit.
    s.postGateGain = decibelsToGain (-s.compensationDb - 7.0f * power);

    const auto& levels = voicetables::outputLevels (voice);
    // Levels lie 2.5 apart in F, starting at -10, and are interpolated in decibels: F = 1.25 falls
    // halfway between entries 4 and 5. The limit of 23.999 keeps i + 1 at 24 or below.
    const auto idx = juce::jlimit (0.0f, 23.999f, (fS + 10.0f) / 2.5f);
    const auto i = (size_t) idx;
    s.outLevel = decibelsToGain (levels[i] + (levels[i + 1] - levels[i]) * (idx - (float) i));

    if (power > 0.0f)
        for (auto& channel : channels)
            channel.gate.setPower (power);

    // Extra gain turns the gate on even when its own control is at zero. Gains are stored per
    // sample, so the block has to fit one channel's run in gateGains.
    gating = (s.gateAmount > 0.0f || s.extra > 0.0f) && numSamples <= maxGateBlock;
}

void VoiceEngine::process (Block block, int voice, float d, float F, float wah, float gate) noexcept
{
    voice = juce::jlimit (1, voicetables::numVoices, voice);
    const auto n = (int) block.getNumSamples();
    const auto numChannels = std::min ((size_t) 2, block.getNumChannels());
    // Returning before any state is touched leaves a pending voice change for the next call that
    // has samples.
    if (n <= 0 || numChannels == 0)
        return;

    const auto changed = voice != currentVoice;
    if (changed)
    {
        // A new voice starts at its targets instead of gliding from the old voice's values.
        dS = d;
        fS = F;
        wahS = wah;
        gateS = gate;
    }
    // Each call covers a quarter of the remaining distance, 0 to 1 going 0.25, 0.4375 and so on,
    // so the glide's speed depends on the block size.
    dS += (d - dS) * 0.25f;
    fS += (F - fS) * 0.25f;
    wahS += (wah - wahS) * 0.25f;
    gateS += (gate - gateS) * 0.25f;

    const auto& w = weights[(size_t) voice];
    if (changed)
    {
        currentVoice = voice;
        for (auto& channel : channels)
        {
            channel.model.reset (w.model, w.eq);
            channel.gate.reset();
            channel.shelfState[0] = channel.shelfState[1] = 0.0;
        }
        preCurve.reset();
        postCurve.reset();
        fadeGain = 0.0f;
        // -1 is far from l's 0..1 scale, which makes the comparison below send the conditioning on
        // the first call.
        lastConditioning = -1.0f;
        rateExponent = 1.25f * (2.0f * wahS - 1.0f);
    }

    if (w.model == nullptr)
        return; // no trained set for this voice in this build

    updateSettings (voice, n);
    const auto feature = voicetables::isFeatureVoice (voice);

    if (!feature && std::abs (settings.l - lastConditioning) > 0.001f)
    {
        lastConditioning = settings.l;
        // Both models are told even when only channel 0 runs, so channel 1 is up to date if the
        // signal turns stereo.
        for (auto& channel : channels)
            channel.model.setConditioning (settings.l);
    }

    auto rateTarget = 1.25f * (2.0f * wahS - 1.0f);
    // Feature voices slide down by up to 1.25 octaves as the onset time reaches 1.4. With wahS at
    // 0.5 and an onset time of 0.7 the target is -0.625, about 28595 Hz. Channel 0's onset sets
    // the one rate that both models share.
    if (feature)
        rateTarget -= 1.25f * std::min (1.0f, channels[0].model.getOnsetTime() / 1.4f);
    rateExponent += (rateTarget - rateExponent) * 0.25f;
    settings.modelRate = feature ? nominalModelRate * std::pow (2.0, (double) rateExponent) : nominalModelRate;

    // The comparison is bit for bit and must see the input before processing overwrites it.
    const auto isMono = numChannels == 2 && std::memcmp (block.getChannelPointer (0), block.getChannelPointer (1),
                                                         sizeof (float) * (size_t) n) == 0;
    // This has to happen before processChannels() moves channel 0 on, or channel 1 would start a
    // block ahead.
    if (mono && !isMono)
    {
        // The right channel picks up exactly where the shared computation was.
        channels[1].model.copyStateFrom (channels[0].model);
        channels[1].gate = channels[0].gate;
        std::copy (std::begin (channels[0].shelfState), std::end (channels[0].shelfState), channels[1].shelfState);
        preCurve.copyChannel (0, 1);
        postCurve.copyChannel (0, 1);
    }

    const auto channelsToRun = isMono ? 1 : (int) numChannels;
    float* x[2] = {block.getChannelPointer (0), channelsToRun > 1 ? block.getChannelPointer (1) : nullptr};
    processChannels (x, channelsToRun, n, voice);

    if (isMono)
        juce::FloatVectorOperations::copy (block.getChannelPointer (1), block.getChannelPointer (0), n);
    mono = isMono || numChannels == 1; // a lone channel stands for both: channel 1 takes over from it
}

void VoiceEngine::recordModelInput (const float* const* x, int numChannels, int n) noexcept
{
    // Only what still fits is copied: with capacity 1000 and 900 written, a block of 256 adds 100.
    const auto count = std::min (n, probe.capacity - probe.written);
    for (int ch = 0; ch < 2; ++ch)
        if (probe.channels[ch] != nullptr && count > 0)
            std::copy (x[std::min (ch, numChannels - 1)], x[std::min (ch, numChannels - 1)] + count,
                       probe.channels[ch] + probe.written); // a mono run feeds both models the same
    probe.written += std::max (0, count);
}

void VoiceEngine::processChannels (float* const* x, int numChannels, int n, int voice) noexcept
{
    const auto& s = settings;
    const auto feature = voicetables::isFeatureVoice (voice);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& gate = channels[(size_t) ch].gate;
        auto* gains = gateGains.data() + (size_t) ch * maxGateBlock;
        for (int i = 0; i < n; ++i)
        {
            auto v = s.inGain * x[ch][i];
            if (gating)
            {
                v = gate.processInput (v, s.gate);
                // The gain is kept for the last loop, where it is applied again after the model
                // and curves.
                gains[i] = gate.currentGain();
            }
            x[ch][i] = v;
        }
    }

    // The curves' filters take both channels side by side.
    const VoicePreCurve pre{s.extraGain, s.boostGain, s.extra > 0.0f, s.boost > 0.0f};
    if (numChannels == 2)
        preCurve.processPair (pre, x[0], x[1], n);
    else
        preCurve.process (pre, x[0], n, 0);

    if (probe.capacity > 0)
        recordModelInput (x, numChannels, n);

    if (numChannels == 2)
        VoiceModel::processPair (channels[0].model, channels[1].model, x[0], x[1], n, s.modelRate);
    else
        channels[0].model.process (x[0], n, s.modelRate);

    const VoicePostCurve post{s.satDrive, s.extraGainHalf, feature ? 1.0f : voicetables::saturationLevel (voice),
                              s.extra > 0.0f, s.boost > 0.0f};
    if (numChannels == 2)
        postCurve.processPair (post, x[0], x[1], n);
    else
        postCurve.process (post, x[0], n, 0);

    const auto power = s.gate.power;
    const auto& shelf = shelves[(size_t) voice];
    const auto level = s.outLevel * s.postGateGain;
    // The ramp is advanced once per channel, so each pass must start from the value saved here,
    // not from the fadeGain the previous pass has stored.
    const auto fadeStart = fadeGain;

    for (int ch = 0; ch < numChannels; ++ch)
    {
        auto& channel = channels[(size_t) ch];
        const auto* gains = gateGains.data() + (size_t) ch * maxGateBlock;

        // Both channels follow the same fade ramp.
        auto fade = fadeStart;
        for (int i = 0; i < n; ++i)
        {
            fade = std::min (1.0f, fade + fadeStep);

            auto y = x[ch][i];
            if (power > 0.0f)
                y = channel.gate.processOutput (y, power, s.gate.k34);
            if (shelf.enabled)
            {
                const auto in = (double) y;
                // Transposed direct form II: the output uses the old first state, which is then
                // rebuilt from the old second state, so the order of these lines matters.
                const auto out = shelf.b0 * in + channel.shelfState[0];
                channel.shelfState[0] = shelf.b1 * in - shelf.a1 * out + channel.shelfState[1];
                channel.shelfState[1] = shelf.b2 * in - shelf.a2 * out;
                y = (float) out;
            }

            // Without gating the buffer holds values from earlier blocks, so 1 is used instead.
            auto z = (gating ? gains[i] : 1.0f) * y * level;
            // Bends feature voices above 0.8 towards a ceiling of 1: z = 1 becomes about 0.952.
            if (feature)
                z = voiceSoftClip (z, 0.8f, 0.2f);
            x[ch][i] = fade * z;
        }
        fadeGain = fade;
    }
}
} // namespace torvane::dsp
