#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace torvane
{

// Whole-number value text for the percentage faders. Apply it after the slider's
// parameter attachment, which installs the parameter's own conversion.
inline void roundPercent (juce::Slider& slider)
{
    slider.textFromValueFunction = [] (double value) { return juce::String (juce::roundToInt (value)); };
    slider.updateText();
}

} // namespace torvane
