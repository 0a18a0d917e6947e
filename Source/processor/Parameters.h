#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace torvane
{
// Parameter IDs are contracts with preset files and host automation data: never rename.
namespace ParamID
{
    inline constexpr const char* drive = "Drive";
    inline constexpr const char* out = "Out";
    inline constexpr const char* mix = "Mix";
    inline constexpr const char* down = "Down";
    inline constexpr const char* up = "Up";
    inline constexpr const char* fat = "Fat";
    inline constexpr const char* body = "Body";
    inline constexpr const char* sound = "Sound";
    inline constexpr const char* wah = "Wah";
    inline constexpr const char* gate = "Gate";
    inline constexpr const char* onOff = "OnOff";
    inline constexpr const char* amp = "Amp";
    inline constexpr const char* tone = "Tone";
} // namespace ParamID

/** The thirteen IDs in host order. */
const juce::StringArray& parameterIDs();

/** Items of the Sound choice, in index order. */
const juce::StringArray& soundNames();

enum Sound
{
    soundWarp = 0,
    soundFuzz,
    soundMouse,
    soundWooly,
    soundSaw,
    soundBassy
};

juce::NormalisableRange<float> driveRange();
juce::NormalisableRange<float> outRange();
juce::NormalisableRange<float> bodyRange();

/** A number typed or handed back by a host; a NaN counts as unreadable text, which is 0. */
float numberFromText (const juce::String& text);

/** Drive is shown as a percentage of its (skewed) travel. */
juce::String driveValueToText (float value, const juce::NormalisableRange<float>& range);
float driveTextToValue (const juce::String& text, const juce::NormalisableRange<float>& range);

/** Body is shown as "OFF" or as a percentage of its travel. */
juce::String bodyValueToText (float value);

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
} // namespace torvane
