#pragma once

#include "processor/TorvaneProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <memory>

namespace torvane::test
{
/** Sets a parameter in its own units, as a host would through automation. */
inline void setParameter (juce::AudioProcessor& processor, const juce::String& id, float value)
{
    for (auto* p : processor.getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
            ranged != nullptr && ranged->getParameterID() == id)
        {
            ranged->setValueNotifyingHost (ranged->convertTo0to1 (value));
            return;
        }
    }
    ADD_FAILURE() << "no parameter " << id;
}

inline float parameterValue (TorvaneProcessor& processor, const juce::String& id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

inline std::unique_ptr<TorvaneProcessor> makeProcessor (double sampleRate, int blockSize, bool mono = false)
{
    auto processor = std::make_unique<TorvaneProcessor>();
    if (mono)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::mono());
        processor->setBusesLayout (layout);
    }
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    return processor;
}

/** Takes the trained weights out so the neural voices pass their input through: for tests
    of the chain around the voice, which must not depend on how a voice happens to sound. */
inline void useNeutralVoices (TorvaneProcessor& processor)
{
    for (int voice = 1; voice <= 5; ++voice)
        processor.setVoiceWeights (voice, {});
}

/** Runs a whole buffer through the processor in host blocks of the given size. */
inline void processInBlocks (juce::AudioProcessor& processor, juce::AudioBuffer<float>& audio, int blockSize)
{
    juce::MidiBuffer midi;
    float* pointers[8] = {};
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        const auto length = std::min (blockSize, audio.getNumSamples() - start);
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            pointers[ch] = audio.getWritePointer (ch, start);
        juce::AudioBuffer<float> block (pointers, audio.getNumChannels(), length);
        processor.processBlock (block, midi);
    }
}
} // namespace torvane::test
