#pragma once

#include "dsp/voice/VoiceCurves.h"
#include "dsp/common/VoiceGate.h"
#include "dsp/voices/VoiceModel.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <vector>

namespace torvane::dsp
{
/** The five neural voices ("Fuzz", "Mouse", "Wooly", "Saw", "Bassy"): gain staging,
    gate, saturation, per-voice shelf and output level around a per-channel model. */
class VoiceEngine
{
public:
    using Block = juce::dsp::AudioBlock<float>;
    static constexpr int maxGateBlock = 8192;

    struct Weights
    {
        const VoiceModelWeights* model = nullptr;
        const NeuralEqWeights* eq = nullptr; // feature voices only
    };

    /** Weights for voice 1..5 (owned elsewhere, constant). A voice without weights passes its input through. */
    void setWeights (int voice, Weights weights) noexcept;
    bool hasWeights (int voice) const noexcept;

    static constexpr int oversampling = OversampledCurve::factor;

    /** Message thread, before prepare. On (the default), the curves before and after the
        model run at twice the rate between minimum-phase filters, with first-order
        antiderivative anti-aliasing while they shape. */
    void setAntiAliasing (bool shouldAntiAlias) noexcept { antiAliasing = shouldAntiAlias; }

    void prepare (double sampleRate);

    /** Block of 1 or 2 channels in place; voice 1..5, d the normalised drive, F the drive value. */
    void process (Block block, int voice, float d, float F, float wah, float gate) noexcept;

    /** The per-call settings derived from the controls; public so they can be checked in isolation. */
    struct Settings
    {
        float l = 0.0f, extra = 0.0f;
        float inGain = 1.0f, boost = 0.0f, boostGain = 1.0f, satDrive = 1.0f;
        float extraGain = 1.0f, extraGainHalf = 1.0f;
        float gateAmount = 0.0f;
        GateSettings gate;
        float compensationDb = 0.0f, postGateGain = 1.0f;
        float outLevel = 1.0f;
        double modelRate = 44100.0;
    };
    const Settings& getSettings() const noexcept { return settings; }
    float getFadeGain() const noexcept { return fadeGain; }
    float getRateExponent() const noexcept { return rateExponent; }

    /** Host samples by which the last call's output lags its input (the resamplers' delay). */
    double getLatency() const noexcept;

    /** Host samples the dry side of a blend waits for: the latency, except for Saw and
        Bassy, whose model rate follows every note: their dry side is matched to the rate
        a held note settles at, so it stays put while the playing moves the wet. */
    double getDryDelay() const noexcept;

    /** Checks: from the next call on, what each channel's model is fed (after gain, gate and
        the curve before the model) is copied here as well, up to capacity samples per
        channel. Null pointers stop it. The buffers are the caller's; nothing is allocated. */
    void setModelInputProbe (float* left, float* right, int capacity) noexcept
    {
        probe = {{left, right}, left != nullptr ? capacity : 0, 0};
    }
    int getModelInputProbeLength() const noexcept { return probe.written; }

    /** Oversampling filter pairs the signal passes (the dry side of a blend matches them). */
    int getFilterPairs() const noexcept { return antiAliasing && hasWeights (currentVoice) ? 2 : 0; }

    struct ShelfRecord
    {
        bool enabled = false;
        double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    };
    const ShelfRecord& getShelf (int index) const noexcept { return shelves[(size_t) index]; }

private:
    struct Channel
    {
        VoiceModel model;
        VoiceGate gate;
        double shelfState[2]{};
    };

    struct Probe
    {
        float* channels[2]{};
        int capacity = 0, written = 0;
    };

    void updateSettings (int voice, int numSamples) noexcept;
    void recordModelInput (const float* const* x, int numChannels, int n) noexcept;
    // Gain, gate, curves, model, shelf, level and fade for the channels to run (1 or 2).
    void processChannels (float* const* samples, int numChannels, int numSamples, int voice) noexcept;

    std::array<Weights, 6> weights{};
    std::array<ShelfRecord, 6> shelves{};
    std::array<Channel, 2> channels;
    std::vector<float> gateGains;
    OversampledCurve preCurve, postCurve;
    bool antiAliasing = true;
    Probe probe;

    Settings settings;
    bool gating = false;
    int currentVoice = 0;
    bool mono = false;
    float lastConditioning = -1.0f;
    float rateExponent = 0.0f;
    float fadeGain = 0.0f, fadeStep = 1.0f / 882.0f;
    float dS = 0, fS = 0, wahS = 0, gateS = 0;
    double sampleRate = 44100.0;
};
} // namespace torvane::dsp
