#pragma once

#include "dsp/SignalChain.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace torvane
{
/** The plug-in's audio processor: parameters, block driver and the signal chain. */
class TorvaneProcessor : public juce::AudioProcessor
{
public:
    TorvaneProcessor();
    ~TorvaneProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    juce::AudioProcessorValueTreeState parameters;

    /** Loads a preset file into the parameters (message thread). "Out" keeps its
        value; an unreadable file prints "LOAD PRESET ERROR" and changes nothing. */
    void loadPresetFile (const juce::File& file);

    /** Last editor size; the editor reads it when it opens and writes it on every layout. */
    struct EditorSize
    {
        int width = 900;
        int height = 350;
    } editorSize;

    dsp::BandMeter::Levels& bandLevels() noexcept { return chain.bandLevels; }
    std::atomic<bool>& meterEnabled() noexcept { return chain.meterEnabled; }
    std::atomic<bool>& bypassed() noexcept { return chain.bypassed; }

    const dsp::SignalChain& getChain() const noexcept { return chain; }

    /** Installs the weights of neural voice 1..5 (message thread, before prepareToPlay). */
    void setVoiceWeights (int voice, dsp::VoiceEngine::Weights weights) noexcept
    {
        chain.setVoiceWeights (voice, weights);
    }
    int getPreparedBlockSize() const noexcept { return preparedBlockSize; }

private:
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameters();

    // identicalChannels: a mono track's slice, its one channel copied to both.
    void processChain (juce::AudioBuffer<float>& buffer, bool identicalChannels = false) noexcept;
    dsp::ChainParameters readParameters() const noexcept;

    /** One parameter's atomic value and what the chain may be handed of it: hosts can pass
        setValue anything, a NaN included, and the parameter keeps it. */
    struct RawValue
    {
        std::atomic<float>* value;
        float low, high, fallback;

        float load() const noexcept;
    };
    static RawValue rawValue (juce::AudioProcessorValueTreeState& state, const char* id);

    struct RawValues
    {
        RawValue mix;
        RawValue drive;
        RawValue tone;
        RawValue out;
        RawValue down;
        RawValue up;
        RawValue fat;
        RawValue onOff;
        RawValue sound;
        RawValue body;
        RawValue amp;
        RawValue wah;
        RawValue gate;
    };

    RawValues raw;
    juce::RangedAudioParameter* driveParameter;
    float driveDefault;
    dsp::SignalChain chain;

    double preparedSampleRate = 44100.0;
    int preparedBlockSize = 0;
    juce::AudioBuffer<float> sliceBuffer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TorvaneProcessor)
};
} // namespace torvane
