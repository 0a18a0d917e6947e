#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace torvane
{

// The plug-in's drawing style: dark panels, teal accents, bitmap skins. Constructing
// one also makes it the process's default look and feel, so popup menus and any
// component without a look of its own use it too.
//
// Controls tune it through component properties that are read at every call:
// "fontScale", "thumbSize", "centreTick", "textBoxDown", "valueFontHeight", "valueColour".
class Look : public juce::LookAndFeel_V4
{
public:
    Look();
    ~Look() override;

    // Fonts in the default typeface (the one this class installs), for JUCE 7 and 8 alike.
    static juce::Font font (float height, int styleFlags = juce::Font::plain);

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;

    void drawImageButton (juce::Graphics&, juce::Image*, int imageX, int imageY, int imageW, int imageH,
                          const juce::Colour& overlayColour, float imageOpacity, juce::ImageButton&) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

private:
    juce::Image ringImage, ringLitImage, knobImage, knobRingsImage;
    juce::Image pillImage, pillLitImage, discImage, discLitImage;
    juce::Image pillFilledImage, pillGlowImage;

public:
    // Recoloured on hover by horizontal sliders; not owned.
    juce::Label* hoverLabel = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Look)
};

} // namespace torvane
