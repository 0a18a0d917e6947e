/*
 * Turns typed text into a parameter's normalised 0..1 value, or into an error text that names the
 * parameter and what it takes. The kind of parameter is tested first, choice, then switch, then
 * plain number, and the two strict parsers decide whether text is a number at all. On an error the
 * caller's normalised value is left as it was.
 */
#include "ParameterText.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace torvane
{
bool parseWholeNumber (const juce::String& text, juce::int64& value)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty() || !trimmed.containsOnly ("-0123456789"))
        return false;
    // strtoll says when a number does not fit; the framework's reader would overflow.
    const auto* start = trimmed.toRawUTF8();
    char* end = nullptr;
    errno = 0;
    const auto parsed = std::strtoll (start, &end, 10);
    // The character filter lets "1-2" through; strtoll stops at the second sign and the leftover
    // fails this test. value is written only on success.
    if (end == start || *end != 0 || errno == ERANGE)
        return false;
    value = parsed;
    return true;
}

bool parseNumber (const juce::String& text, double& value)
{
    const auto trimmed = text.trim();
    // Shuts out words strtod would accept, such as "nan" and "inf", and hexadecimal.
    if (trimmed.isEmpty() || !trimmed.containsOnly ("+-0123456789.eE"))
        return false;
    const auto* start = trimmed.toRawUTF8();
    char* end = nullptr;
    value = std::strtod (start, &end);
    // "1e999" passes the filter but overflows to infinity, which isfinite() refuses. By then value
    // has already been overwritten.
    return end != start && *end == 0 && std::isfinite (value);
}

juce::String normalisedValueFromText (juce::RangedAudioParameter& parameter, const juce::String& text,
                                      float& normalised)
{
    const auto id = parameter.getParameterID();

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&parameter))
    {
        for (int i = 0; i < choice->choices.size(); ++i)
        {
            if (choice->choices[i].equalsIgnoreCase (text))
            {
                normalised = choice->convertTo0to1 ((float) i);
                return {};
            }
        }

        // Names are tried first, so a number is an index only when no item is called that. With
        // six items, 5 is the last one accepted.
        juce::int64 index = -1;
        if (parseWholeNumber (text, index) && index >= 0 && index < choice->choices.size())
        {
            normalised = choice->convertTo0to1 ((float) index);
            return {};
        }
        return id + " takes one of " + choice->choices.joinIntoString (", ") + " (or its index), not '" + text + "'";
    }

    if (dynamic_cast<juce::AudioParameterBool*> (&parameter) != nullptr)
    {
        const auto lower = text.toLowerCase();
        if (lower == "1" || lower == "on" || lower == "true")
            normalised = 1.0f;
        else if (lower == "0" || lower == "off" || lower == "false")
            normalised = 0.0f;
        else
            return id + " is a switch: use 0/1 or off/on, not '" + text + "'";
        return {};
    }

    double value = 0.0;
    if (!parseNumber (text, value))
        return id + " takes a number, not '" + text + "'";

    const auto& range = parameter.getNormalisableRange();
    if (value < range.start || value > range.end)
        return id + " must lie between " + juce::String (range.start) + " and " + juce::String (range.end) + ", not " +
               text;

    normalised = parameter.convertTo0to1 ((float) value);
    return {};
}
} // namespace torvane
