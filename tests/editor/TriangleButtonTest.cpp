/*
 * Checks a triangular button's clickable area, its picture and text drawing and its picture cache,
 * then the percent text that roundPercent gives a slider. The button tests share a fixture with
 * one 71 by 62 button, and their literal coordinates depend on that size or on a resize within the
 * test. Drawing needs no window: the fixture's paint helper calls paintButton on an offscreen
 * image, whose pixels the tests read back.
 */
#include "editor/RoundPercent.h"
#include "editor/TriangleButton.h"
#include "helpers/Pictures.h"
#include "look/Look.h"

#include <gtest/gtest.h>

namespace
{
using torvane::TriangleButton;
using namespace torvane::test;

juce::Image solid (juce::Colour colour, int w = 347, int h = 304)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    image.clear (image.getBounds(), colour);
    return image;
}

class TriangleButtonTest : public ::testing::Test
{
protected:
    TriangleButtonTest()
    {
        button.setSize (71, 62);
        button.setButtonText ("FUZZ");
    }

    juce::Image paint (bool highlighted, float scale = 1.0f)
    {
        return draw (
            button.getWidth(), button.getHeight(),
            [&] (juce::Graphics& g) { button.paintButton (g, highlighted, false); }, scale);
    }

    torvane::Look look;
    TriangleButton button;
};

TEST_F (TriangleButtonTest, OnlyTheTriangleIsClickable)
{
    // The points describe a triangle with its wide side on top and its tip at the bottom centre.
    // In row 10 the left edge lies near 35.5 * 10 / 62 = 5.7, so x = 10 is inside; in row 61 it is
    // near 34.9, so 35 is inside and 30 is not.
    const struct
    {
        int x, y;
        bool inside;
    } cases[] = {{35, 0, true},  {0, 0, false},  {35, 61, true},  {30, 61, false},
                 {3, 30, false}, {0, 61, false}, {70, 61, false}, {10, 10, true}};

    for (const auto& c : cases)
        EXPECT_EQ (button.hitTest (c.x, c.y), c.inside) << c.x << ", " << c.y;

    // A click on a corner outside the triangle reaches what lies behind the button.
    juce::Component parent;
    parent.setSize (71, 62);
    // getComponentAt finds nothing in an invisible component, so the parent has to be shown
    // explicitly.
    parent.setVisible (true);
    parent.addAndMakeVisible (button);
    EXPECT_EQ (parent.getComponentAt (2, 58), &parent);
    EXPECT_EQ (parent.getComponentAt (35, 20), &button);
}

TEST_F (TriangleButtonTest, PicturePicksLitStateFromItsFunctionOnly)
{
    button.offImage = solid (juce::Colours::red);
    button.onImage = solid (juce::Colours::green);
    button.setButtonText ({});

    const auto centre = [&] { return paint (false).getPixelAt (35, 30); };

    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_EQ (centre(), juce::Colours::red) << "no isLit: always unlit, whatever the toggle state";

    bool lit = true;
    button.isLit = [&] { return lit; };
    EXPECT_EQ (centre(), juce::Colours::green);
    lit = false;
    EXPECT_EQ (centre(), juce::Colours::red);
}

// The colour of the text's fully covered pixels (the pictures are empty, so only text is drawn).
juce::uint32 textColour (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() == 255)
                return image.getPixelAt (x, y).getARGB();
    // No opaque pixel gives 0, which matches none of the expected colours, so missing text fails
    // the test.
    return 0;
}

TEST_F (TriangleButtonTest, TextColourFollowsLitAndHover)
{
    bool lit = false;
    button.isLit = [&] { return lit; };
    button.setSize (142, 124); // text large enough to have fully covered pixels

    // Hover changes the colour only while unlit; both lit rows expect the same one.
    const struct
    {
        bool lit, hovered;
        juce::uint32 colour;
    } cases[] = {
        {true, false, 0xff2fd6ba}, {true, true, 0xff2fd6ba}, {false, true, 0xffe1e4e4}, {false, false, 0xffb2b6b6}};

    for (const auto& c : cases)
    {
        lit = c.lit;
        const auto image = paint (c.hovered);
        EXPECT_EQ (textColour (image), c.colour) << "lit " << c.lit << ", hovered " << c.hovered;

        // The text stays in the wide upper part of the triangle.
        for (int y = (int) (124 * 0.56f); y < 124; ++y)
            for (int x = 0; x < 142; ++x)
                ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
    }
}

TEST_F (TriangleButtonTest, CachesPicturesAtPhysicalSizeAndReusesThem)
{
    // A picture whose left half is red and right half blue shows whether it was scaled or cropped.
    auto picture = solid (juce::Colours::red);
    // The seam at x = 174 of 347 lands near 174 * 142 / 347 = 71.2 after scaling to 142 pixels,
    // between the samples at 60 and 82. An unscaled crop from the left would show red at both.
    picture.clear ({174, 0, 173, 304}, juce::Colours::blue);
    button.offImage = picture;
    button.onImage = picture;
    button.setButtonText ({});

    const auto sharp = paint (false, 2.0f);
    EXPECT_EQ (sharp.getWidth(), 142);
    EXPECT_EQ (sharp.getPixelAt (60, 50), juce::Colours::red);
    EXPECT_EQ (sharp.getPixelAt (82, 50), juce::Colours::blue);

    // Only a change of physical size rescales; an ordinary repaint copies the same cache.
    const auto cacheBefore = button.cachedPictureSize();
    EXPECT_EQ (cacheBefore, juce::Rectangle<int> (142, 124));
    const auto* pixels = button.cachedPictureData();
    paint (false, 2.0f);
    EXPECT_EQ (button.cachedPictureData(), pixels);
    paint (false, 1.0f);
    EXPECT_EQ (button.cachedPictureSize(), juce::Rectangle<int> (71, 62));
}

TEST (RoundPercent, RoundsHalvesToEvenAndKeepsTheSuffix)
{
    // 50.5 and 51.5 are exact in binary, so they are true ties: one goes down to 50, the other up
    // to 52.
    const struct
    {
        double value;
        const char* text;
    } cases[] = {{37.2, "37"}, {50.5, "50"}, {51.5, "52"}, {99.96, "100"}, {0.0, "0"}};

    juce::Slider slider;
    // With no interval given the slider does not snap, so 37.2 stays 37.2.
    slider.setRange (0.0, 100.0);
    slider.setTextValueSuffix ("%");

    for (const auto& c : cases)
    {
        slider.setValue (c.value, juce::dontSendNotification);
        torvane::roundPercent (slider);
        EXPECT_EQ (slider.getTextFromValue (c.value), juce::String (c.text) + "%");
    }

    // The displayed text is refreshed at once.
    slider.setValue (37.2, juce::dontSendNotification);
    // Clearing the formatter and refreshing puts the default text back in the box, so the 37%
    // expected below has to come from the next roundPercent call.
    slider.textFromValueFunction = nullptr;
    slider.updateText();
    torvane::roundPercent (slider);
    auto* box = dynamic_cast<juce::Label*> (slider.getChildComponent (0));
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getText(), "37%");
}

} // namespace
