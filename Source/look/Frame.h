#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace torvane
{

// The container the band display sits in. It draws nothing and lets clicks through; to a
// screen reader it is one picture with a short description.
class Frame : public juce::Component
{
public:
    Frame()
    {
        setInterceptsMouseClicks (false, false);
        setTitle ("Band display");
        setDescription ("Neon triangle that glows with the level of five frequency bands");
    }

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::image);
    }
};

} // namespace torvane
