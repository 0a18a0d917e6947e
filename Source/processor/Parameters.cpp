#include "Parameters.h"

#include <cmath>

namespace torvane
{
const juce::StringArray& parameterIDs()
{
    static const juce::StringArray ids{ParamID::drive, ParamID::out,  ParamID::mix,   ParamID::down, ParamID::up,
                                       ParamID::fat,   ParamID::body, ParamID::sound, ParamID::wah,  ParamID::gate,
                                       ParamID::onOff, ParamID::amp,  ParamID::tone};
    return ids;
}

const juce::StringArray& soundNames()
{
    static const juce::StringArray names{"Warp", "Fuzz", "Mouse", "Wooly", "Saw", "Bassy"};
    return names;
}

namespace
{
    // Centre-point skew, computed in single precision like the range itself.
    juce::NormalisableRange<float> skewedRange (float start, float end, float interval, float centre)
    {
        juce::NormalisableRange<float> range (start, end, interval);
        range.setSkewForCentre (centre);
        return range;
    }
} // namespace

juce::NormalisableRange<float> driveRange()
{
    return skewedRange (-10.0f, 50.0f, 0.1f, 10.0f);
}
juce::NormalisableRange<float> outRange()
{
    return skewedRange (-20.0f, 6.0f, 0.1f, 0.0f);
}
juce::NormalisableRange<float> bodyRange()
{
    return skewedRange (-40.0f, 0.0f, 0.1f, -15.0f);
}

juce::String driveValueToText (float value, const juce::NormalisableRange<float>& range)
{
    const auto position = juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (value));
    return juce::String (juce::roundToInt (position * 100.0f)) + " %";
}

float driveTextToValue (const juce::String& text, const juce::NormalisableRange<float>& range)
{
    const auto position = juce::jlimit (0.0f, 1.0f, text.getFloatValue() * 0.01f);
    return range.convertFrom0to1 (position);
}

juce::String bodyValueToText (float value)
{
    if (value <= -39.5f)
        return "OFF";

    // The range's own skew, written out: ln 0.5 / ln 0.625.
    const auto exponent = std::log (0.5f) / std::log (0.625f);
    const auto position = std::pow ((value + 40.0f) / 40.0f, exponent);
    return juce::String (juce::roundToInt (position * 100.0f)) + "%";
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using Float = juce::AudioParameterFloat;
    using Attributes = juce::AudioParameterFloatAttributes;
    const auto id = [] (const char* name) { return juce::ParameterID{name, 1}; };
    const auto linear = [] (float start, float end, float step)
    { return juce::NormalisableRange<float> (start, end, step); };

    const auto drive = driveRange();
    const auto driveToText = [drive] (float v, int) { return driveValueToText (v, drive); };
    const auto textToDrive = [drive] (const juce::String& t) { return driveTextToValue (t, drive); };

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<Float> (id (ParamID::drive), "Drive", drive, 0.0f,
                                         Attributes()
                                             .withLabel ("%")
                                             .withStringFromValueFunction (driveToText)
                                             .withValueFromStringFunction (textToDrive)));
    layout.add (std::make_unique<Float> (id (ParamID::out), "Out", outRange(), 0.0f));
    layout.add (std::make_unique<Float> (id (ParamID::mix), "Mix", linear (0.0f, 100.0f, 1.0f), 100.0f));
    layout.add (std::make_unique<Float> (id (ParamID::down), "Down", linear (0.0f, 100.0f, 0.1f), 0.0f));
    layout.add (std::make_unique<Float> (id (ParamID::up), "Up", linear (0.0f, 100.0f, 0.1f), 0.0f));
    layout.add (std::make_unique<Float> (id (ParamID::fat), "Fat", linear (0.0f, 100.0f, 0.1f), 0.0f));
    layout.add (std::make_unique<Float> (
        id (ParamID::body), "Body", bodyRange(), -40.0f,
        Attributes().withLabel ("%").withStringFromValueFunction ([] (float v, int) { return bodyValueToText (v); })));
    layout.add (std::make_unique<juce::AudioParameterChoice> (id (ParamID::sound), "Sound", soundNames(), soundWooly));
    layout.add (std::make_unique<Float> (id (ParamID::wah), "Wah", linear (0.0f, 100.0f, 0.1f), 50.0f));
    layout.add (std::make_unique<Float> (id (ParamID::gate), "Gate", linear (0.0f, 100.0f, 0.1f), 0.0f));
    layout.add (std::make_unique<juce::AudioParameterBool> (id (ParamID::onOff), "On/Off", true));
    layout.add (std::make_unique<juce::AudioParameterBool> (id (ParamID::amp), "Amp", false));
    layout.add (std::make_unique<Float> (id (ParamID::tone), "Tone", linear (0.0f, 100.0f, 0.1f), 50.0f));
    return layout;
}
} // namespace torvane
