#include "Parameters.h"

#include <cmath>
#include <utility>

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

float numberFromText (const juce::String& text)
{
    const auto value = text.getFloatValue();
    return std::isnan (value) ? 0.0f : value;
}

juce::String driveValueToText (float value, const juce::NormalisableRange<float>& range)
{
    const auto position = juce::jlimit (0.0f, 1.0f, range.convertTo0to1 (value));
    return juce::String (juce::roundToInt (position * 100.0f)) + " %";
}

float driveTextToValue (const juce::String& text, const juce::NormalisableRange<float>& range)
{
    const auto position = juce::jlimit (0.0f, 1.0f, numberFromText (text) * 0.01f);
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

namespace
{
    // A host or validator can hand setValue a NaN. The framework keeps it and passes it on to
    // the store and the editor's controls (a slider then posts it to itself for ever, freezing
    // the message thread). Listening to itself from construction, so it is told last, the
    // parameter puts its default in the NaN's place (the nearest end in place of a number
    // outside 0..1) for everyone who heard it.
    template <typename Base>
    class NanGuarded : public Base, private juce::AudioProcessorParameter::Listener
    {
    public:
        template <typename... Args>
        explicit NanGuarded (Args&&... args)
            : Base (std::forward<Args> (args)...)
        {
            Base::addListener (this);
        }

        ~NanGuarded() override { Base::removeListener (this); }

    private:
        void parameterValueChanged (int, float given) override
        {
            // A choice rounds a NaN to its first item; a switch keeps any number it is given.
            const auto& self = static_cast<const juce::AudioProcessorParameter&> (*this);
            const auto current = self.getValue();
            if (std::isnan (given) || std::isnan (current))
                Base::setValueNotifyingHost (self.getDefaultValue());
            else if (current < 0.0f || current > 1.0f)
                Base::setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, current));
        }

        void parameterGestureChanged (int, bool) override {}
    };

    // The framework casts the value it is asked to show straight to an index, which a NaN
    // from a host makes undefined; such a value shows the default item.
    class SoundParameter final : public NanGuarded<juce::AudioParameterChoice>
    {
    public:
        using NanGuarded::NanGuarded;

    private:
        juce::String getText (float normalised, int) const override
        {
            const auto& parameter = static_cast<const juce::AudioProcessorParameter&> (*this);
            const auto position =
                std::isnan (normalised) ? parameter.getDefaultValue() : juce::jlimit (0.0f, 1.0f, normalised);
            return choices[(int) convertFrom0to1 (position)];
        }
    };
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using Float = NanGuarded<juce::AudioParameterFloat>;
    using Bool = NanGuarded<juce::AudioParameterBool>;
    using Attributes = juce::AudioParameterFloatAttributes;
    const auto id = [] (const char* name) { return juce::ParameterID{name, 1}; };
    const auto linear = [] (float start, float end, float step)
    { return juce::NormalisableRange<float> (start, end, step); };
    // Text a host hands back is read as a number; "nan" reads like any unreadable text.
    const auto number = Attributes().withValueFromStringFunction ([] (const juce::String& t) { return numberFromText (t); });

    const auto drive = driveRange();
    const auto driveToText = [drive] (float v, int) { return driveValueToText (v, drive); };
    const auto textToDrive = [drive] (const juce::String& t) { return driveTextToValue (t, drive); };

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<Float> (id (ParamID::drive), "Drive", drive, 0.0f,
                                         Attributes()
                                             .withLabel ("%")
                                             .withStringFromValueFunction (driveToText)
                                             .withValueFromStringFunction (textToDrive)));
    layout.add (std::make_unique<Float> (id (ParamID::out), "Out", outRange(), 0.0f, number));
    layout.add (std::make_unique<Float> (id (ParamID::mix), "Mix", linear (0.0f, 100.0f, 1.0f), 100.0f, number));
    layout.add (std::make_unique<Float> (id (ParamID::down), "Down", linear (0.0f, 100.0f, 0.1f), 0.0f, number));
    layout.add (std::make_unique<Float> (id (ParamID::up), "Up", linear (0.0f, 100.0f, 0.1f), 0.0f, number));
    layout.add (std::make_unique<Float> (id (ParamID::fat), "Fat", linear (0.0f, 100.0f, 0.1f), 0.0f, number));
    layout.add (std::make_unique<Float> (
        id (ParamID::body), "Body", bodyRange(), -40.0f,
        number.withLabel ("%").withStringFromValueFunction ([] (float v, int) { return bodyValueToText (v); })));
    layout.add (std::make_unique<SoundParameter> (id (ParamID::sound), "Sound", soundNames(), soundWooly));
    layout.add (std::make_unique<Float> (id (ParamID::wah), "Wah", linear (0.0f, 100.0f, 0.1f), 50.0f, number));
    layout.add (std::make_unique<Float> (id (ParamID::gate), "Gate", linear (0.0f, 100.0f, 0.1f), 0.0f, number));
    layout.add (std::make_unique<Bool> (id (ParamID::onOff), "On/Off", true));
    layout.add (std::make_unique<Bool> (id (ParamID::amp), "Amp", false));
    layout.add (std::make_unique<Float> (id (ParamID::tone), "Tone", linear (0.0f, 100.0f, 0.1f), 50.0f, number));
    return layout;
}
} // namespace torvane
