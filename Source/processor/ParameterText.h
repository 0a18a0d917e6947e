#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace torvane
{
/** A whole number that fits in 64 bits, and nothing else, in the text. */
bool parseWholeNumber (const juce::String& text, juce::int64& value);

/** A finite decimal number, and nothing else, in the text. */
bool parseNumber (const juce::String& text, double& value);

/** Reads a value as a user writes it: in the parameter's own units, by item name (or
    index) for a choice, 0/1, off/on or false/true for a switch. Values outside the
    range are refused rather than limited. Returns an error text, empty on success. */
juce::String normalisedValueFromText (juce::RangedAudioParameter& parameter, const juce::String& text,
                                      float& normalised);
} // namespace torvane
