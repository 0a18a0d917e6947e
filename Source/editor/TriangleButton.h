#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace torvane
{

// A sound selector button: a down-pointing triangle picture with its name in the wide
// upper part. Only the triangle is clickable; the picture is all of its look.
class TriangleButton : public juce::TextButton
{
public:
    TriangleButton();

    bool hitTest (int x, int y) override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    juce::Image offImage;
    juce::Image onImage;
    // Asked at paint time; the button's own toggle state does not decide the picture.
    std::function<bool()> isLit;

    // What the picture cache holds, for checks that a repaint reuses it.
    juce::Rectangle<int> cachedPictureSize() const { return scaledOffImage.getBounds(); }
    const void* cachedPictureData() const { return scaledOffImage.getPixelData(); }

private:
    // Both pictures at the button's physical pixel size, so a repaint is one copy.
    juce::Image scaledOffImage;
    juce::Image scaledOnImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TriangleButton)
};

} // namespace torvane
