#pragma once

#include "dsp/amp/AmpStage.h"
#include "dsp/meter/BandMeter.h"
#include "dsp/mix/DryAlignment.h"
#include "dsp/body/Body.h"
#include "dsp/fat/FatStage.h"
#include "dsp/octave_down/OctaveDown.h"
#include "dsp/octave_up/OctaveUp.h"
#include "dsp/tone/ToneStage.h"
#include "dsp/voice/VoiceEngine.h"
#include "dsp/warp/WarpVoice.h"

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <vector>

namespace torvane::dsp
{
/** Parameter values for one block, read once from the parameter store. */
struct ChainParameters
{
    float mix = 100.0f;
    float drive = 0.0f;           // -10 .. 50
    float driveNormalised = 0.0f; // the Drive parameter's own 0..1 position
    float tone = 50.0f;
    float out = 0.0f;
    float down = 0.0f;
    float up = 0.0f;
    float fat = 0.0f;
    float onOff = 1.0f;
    float sound = 3.0f;
    float body = -40.0f;
    float amp = 0.0f;
    float wah = 50.0f;
    float gate = 0.0f;
};

/** The per-block audio path: voice, effects, tone, mix and output, with the
    fades that keep switching click-free. Always works on two channels. */
class SignalChain
{
public:
    explicit SignalChain (juce::NormalisableRange<float> driveRange);

    /** Sizes and resets everything; outParameter is the current "Out" value so
        the output gain starts where it is instead of ramping from unity. */
    void prepare (double sampleRate, int maximumBlockSize, float outParameter);

    /** Processes channels 0 and 1 of the buffer in place; 1 <= numSamples <= prepared maximum.
        identicalChannels: the two channels are one signal, and always have been since the
        last prepare (a mono track); whatever gives both the same then runs once. */
    void process (juce::AudioBuffer<float>& buffer, const ChainParameters& params,
                  bool identicalChannels = false) noexcept;

    BandMeter::Levels bandLevels{};
    std::atomic<bool> meterEnabled{false};
    std::atomic<bool> bypassed{false};

    int getActiveSound() const noexcept { return activeSound; }
    float getBypassMix() const noexcept { return bypassMix; }
    int getSilentSamples() const noexcept { return silentSamples; }
    int getSilenceLimit() const noexcept { return silenceLimit; }
    const WarpVoice& getWarpVoice() const noexcept { return warpVoice; }
    const VoiceEngine& getVoiceEngine() const noexcept { return voiceEngine; }
    const DryAlignment& getDryAlignment() const noexcept { return dryAlignment; }

    /** Message thread, before prepare: off runs the digital curves at the host rate
        (for measuring what the anti-aliasing buys, and its cost). */
    void setAntiAliasing (bool shouldAntiAlias) noexcept
    {
        antiAliasing = shouldAntiAlias;
        warpVoice.setAntiAliasing (shouldAntiAlias);
        voiceEngine.setAntiAliasing (shouldAntiAlias);
    }

    /** Installs a neural voice's weights (message thread, before prepare). */
    void setVoiceWeights (int voice, VoiceEngine::Weights weights) noexcept { voiceEngine.setWeights (voice, weights); }

private:
    using Block = juce::dsp::AudioBlock<float>;

    bool anythingRamping() const noexcept;
    void restartStages (float outParameter) noexcept;
    void splitMonoSides() noexcept;
    void runVoice (Block block, float driveValue, float driveNormalised, float wah, float gate,
                   bool identicalChannels) noexcept;
    void runVoices (Block block, const ChainParameters& params, float wah, float gate,
                    bool identicalChannels) noexcept;
    void applySoundFade (Block block, bool soundChanging) noexcept;
    void runOctaveUp (Block block) noexcept;
    void runFatStage (Block block, float fatTarget) noexcept;
    bool runOctaveDown (Block input) noexcept;
    void runToneStage (Block block) noexcept;
    void runMeter (Block block) noexcept;
    void applyBypassCrossfade (Block block, float target, bool crossfade) noexcept;

    const juce::NormalisableRange<float> driveRange;

    juce::dsp::ProcessSpec processSpec{44100.0, 1, 2};
    juce::AudioBuffer<float> inputCopy, bodyBuffer, bypassDryBuffer, dryBuffer;
    std::vector<float> downBuffer;
    std::vector<float> fatValues; // the fat smoother, sample by sample
    std::vector<float> downValues; // the down smoother, sample by sample

    juce::SmoothedValue<float> driveSmoother, bodySmoother, toneSmoother;
    juce::SmoothedValue<float> downSmoother, upSmoother, fatSmoother;

    juce::dsp::DryWetMixer<float> dryWetMixer;
    DryAlignment dryAlignment;
    juce::dsp::Gain<float> outputGain;
    ToneStage toneStage;
    AmpStage ampStage;
    OctaveUp octaveUp;
    FatStage fatStage;
    BodyMix bodyMix;
    OctaveDown octaveDown;
    WarpVoice warpVoice;
    VoiceEngine voiceEngine;
    BandMeter meter;

    double sampleRate = 44100.0;
    int activeSound = 0;
    float soundFade = 1.0f;
    float soundFadeStep = 0.001f;
    float bypassMix = 1.0f;
    int bypassRampLength = 1;
    int silentSamples = 0;
    int silenceLimit = 44100;
    float lastOutputMagnitude = 1.0f;
    bool initialised = false;
    bool antiAliasing = true;
    int silentWetSamples = 0, silentDrySamples = 0; // samples the mixer has held the wet, the dry at 0
    int mixerRampSamples = 1;
    bool widenedMono = false;      // a mono track's two sides have differed after the voice since prepare
    bool warpRightCurrent = true;  // the Warp voice's right channel has run every call a mono track made
};
} // namespace torvane::dsp
