// The skin is checked by drawing into offscreen images and reading pixels. Hover needs
// a real window and pointer, so those cases put the control on the (virtual) desktop.
#include "helpers/Pictures.h"
#include "look/Look.h"

#include "TorvaneArt.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using torvane::Look;
using namespace torvane::test;

// ImageCache keys the picture by the address of the data, so repeated calls for one array can
// share the decoded image instead of unpacking the PNG again.
juce::Image art (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

class LookTest : public ::testing::Test
{
protected:
    // Passes false for the highlighted and down flags, even in the hover cases. A highlight that
    // shows up in this picture must therefore come from the look asking the button for its own
    // mouse state, which is why those cases need a real pointer.
    juce::Image background (juce::Button& button)
    {
        return draw (button.getWidth(), button.getHeight(),
                     [&] (juce::Graphics& g) { look.drawButtonBackground (g, button, {}, false, false); });
    }

    // Draws the text without the skin behind it, so alpha in the result measures the ink alone.
    // The fading and contrast cases rely on that.
    juce::Image text (juce::TextButton& button)
    {
        return draw (button.getWidth(), button.getHeight(),
                     [&] (juce::Graphics& g) { look.drawButtonText (g, button, false, false); });
    }

    // GoogleTest builds a new fixture for each test, so nothing a case does to this object carries
    // over to the next one.
    Look look;
};

// Cases that open windows and move the display's pointer; they never run beside each other.
using LookDisplayTest = LookTest;

// disc and pill are whole pictures stretched to the button; wide and narrow are both cut in three
// from one filled pill, with different cap widths.
enum class Skin
{
    none,
    disc,
    pill,
    wide,
    narrow
};

// What a 30-pixel-high button should show, drawn straight from the pictures.
juce::Image expectedSkin (Skin skin, bool on, int w, int h)
{
    const auto disc = on ? art (TorvaneArt::disc_lit_png, TorvaneArt::disc_lit_pngSize)
                         : art (TorvaneArt::disc_png, TorvaneArt::disc_pngSize);
    const auto pill = on ? art (TorvaneArt::pill_lit_png, TorvaneArt::pill_lit_pngSize)
                         : art (TorvaneArt::pill_png, TorvaneArt::pill_pngSize);
    const auto sliced = on ? art (TorvaneArt::pill_glow_png, TorvaneArt::pill_glow_pngSize)
                           : art (TorvaneArt::pill_filled_png, TorvaneArt::pill_filled_pngSize);
    // Source slices are measured in units of the picture's height, because the round caps scale
    // with height and not with width.
    const int W = sliced.getWidth(), H = sliced.getHeight();

    return draw (w, h,
                 [&] (juce::Graphics& g)
                 {
                     // The comparison tolerates a single level of difference, so the filter
                     // matters here: a coarser one would shift the soft edges by more than that.
                     g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
                     switch (skin)
                     {
                         case Skin::none:
                             break;
                         case Skin::disc:
                             g.drawImage (disc, 0, 0, w, h, 0, 0, disc.getWidth(), disc.getHeight());
                             break;
                         case Skin::pill:
                             g.drawImage (pill, 0, 0, w, h, 0, 0, pill.getWidth(), pill.getHeight());
                             break;
                         case Skin::wide:
                             // The caps are full squares, h wide, and the middle is stretched over
                             // what remains. At 100 x 30 they cover 0 to 30 and 70 to 100, leaving
                             // 40 pixels; at 62 the middle is just 2 pixels, and at twice the
                             // height or less there would be none.
                             g.drawImage (sliced, 0, 0, h, h, 0, 0, H, H);
                             g.drawImage (sliced, w - h, 0, h, h, W - H, 0, H, H);
                             g.drawImage (sliced, h, 0, w - 2 * h, h, H, 0, H / 2, H);
                             break;
                         case Skin::narrow:
                             // Here the caps are half as wide as they are high, which fits buttons
                             // too short for two square ones. At 58 x 30 they take 15 pixels each
                             // and the middle 28; at 31 x 30 the middle is a single pixel.
                             g.drawImage (sliced, 0, 0, h / 2, h, 0, 0, H / 2, H);
                             g.drawImage (sliced, w - h / 2, 0, h / 2, h, W - H / 2, 0, H / 2, H);
                             g.drawImage (sliced, h / 2, 0, w - h, h, H / 2, 0, (int) (0.6 * H), H);
                             break;
                     }
                 });
}

TEST_F (LookTest, ButtonSkinFollowsShapeAndToggleState)
{
    // The widths sit on both sides of each boundary for a height of 30: narrower than high gives
    // no skin, exactly square the disc, and within one pixel of twice the height (59 to 61) the
    // whole pill. Widths between square and that band use the narrow cut, and from 62 up the wide
    // one.
    const struct
    {
        int width;
        Skin skin;
    } cases[] = {{29, Skin::none}, {30, Skin::disc}, {31, Skin::narrow}, {58, Skin::narrow}, {59, Skin::pill},
                 {60, Skin::pill}, {61, Skin::pill}, {62, Skin::wide},   {100, Skin::wide}};

    for (const auto& c : cases)
        for (const bool on : {false, true})
        {
            juce::TextButton button;
            button.setSize (c.width, 30);
            button.setToggleState (on, juce::dontSendNotification);

            const auto drawn = background (button);
            EXPECT_LE (maxDifference (drawn, expectedSkin (c.skin, on, c.width, 30)), 1)
                << "width " << c.width << (on ? " on" : " off");
            // If a picture failed to load, the drawn and the expected skin could both come out
            // empty and agree above. Requiring ink for each skin but none catches that.
            EXPECT_EQ (isBlank (drawn), c.skin == Skin::none) << "width " << c.width;
        }

    // The cases above only tell the skins apart if the pictures differ where they are used.
    EXPECT_GT (maxDifference (expectedSkin (Skin::pill, false, 60, 30), expectedSkin (Skin::narrow, false, 60, 30)),
               16);
    // Also shows that the lit and unlit pictures differ, without which the toggle half of the loop
    // would prove nothing.
    EXPECT_GT (maxDifference (expectedSkin (Skin::wide, false, 62, 30), expectedSkin (Skin::wide, true, 62, 30)), 16);
}

TEST_F (LookDisplayTest, TransparentButtonColourSwitchesTheSkinOffButNotTheText)
{
    juce::TextButton button ("AMP");
    button.setSize (100, 30);
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    // Declared after the button, so it is destroyed first, while the button it works on still
    // exists.
    DesktopPointer pointer (button);
    pointer.hover();
    // Without a confirmed hover, the blank skin below would say nothing about the highlight, which
    // has to stay away as well.
    ASSERT_TRUE (button.isMouseOver());

    EXPECT_TRUE (isBlank (background (button)));
    EXPECT_GT (maxAlpha (text (button)), 200);

    juce::ImageButton imageButton;
    imageButton.setSize (40, 40);
    imageButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0x00000000));
    juce::Image icon (juce::Image::ARGB, 10, 10, true);
    icon.clear (icon.getBounds(), juce::Colours::white);
    const auto drawn =
        draw (40, 40,
              [&] (juce::Graphics& g)
              { look.drawImageButton (g, &icon, 0, 0, 40, 40, juce::Colours::transparentBlack, 1.0f, imageButton); });
    // The icon is opaque white, so a blank result means the image button drops its icon along with
    // the skin, unlike the text button above, which keeps its text.
    EXPECT_TRUE (isBlank (drawn));
}

TEST_F (LookDisplayTest, HoverHighlightSpansDependOnShape)
{
    // In all three shapes the highlight stops 3 pixels short of either side: for a width of 100
    // the columns run from 3 to 100 - 1 - 3 = 96, and for 30 from 3 to 26.
    const struct
    {
        int width, height, firstColumn, lastColumn;
    } cases[] = {{100, 30, 3, 96}, {60, 30, 3, 56}, {30, 30, 3, 26}};

    for (const auto& c : cases)
    {
        juce::TextButton button;
        button.setSize (c.width, c.height);
        // Has to be taken before the pointer arrives, since it is the reference the hovered
        // picture is compared with.
        const auto resting = background (button);

        DesktopPointer pointer (button);
        pointer.hover();
        ASSERT_TRUE (button.isMouseOver());
        const auto hovered = background (button);

        // -1 marks that no changed pixel was found. If the highlight is missing, both stay at -1
        // and the two checks below fail.
        int first = -1, last = -1;
        // The middle row is where a round-ended shape reaches furthest to the sides, so it shows
        // the full span.
        const int row = c.height / 2;
        for (int x = 0; x < c.width; ++x)
            if (hovered.getPixelAt (x, row) != resting.getPixelAt (x, row))
            {
                if (first < 0)
                    first = x;
                last = x;
            }

        EXPECT_EQ (first, c.firstColumn) << c.width << " x " << c.height;
        EXPECT_EQ (last, c.lastColumn) << c.width << " x " << c.height;
    }
}

TEST_F (LookTest, ButtonFontScaleDefaultsToThreeTenths)
{
    juce::TextButton button ("PRESETS");
    button.setSize (200, 40);
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    const auto byDefault = text (button);

    button.getProperties().set ("fontScale", 0.3);
    // Setting the property to its default value must reproduce the picture exactly, so not even
    // rounding may differ between the two paths.
    EXPECT_EQ (maxDifference (byDefault, text (button)), 0);

    button.getProperties().set ("fontScale", 0.24);
    // Shows that the property is read at all; the equality above would also hold if it were
    // ignored.
    EXPECT_GT (maxDifference (byDefault, text (button)), 64);
}

TEST_F (LookTest, DisabledButtonsFadeTheirTextAndIcon)
{
    juce::TextButton button ("AMP");
    button.setSize (60, 30);
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    const int enabledAlpha = maxAlpha (text (button));
    button.setEnabled (false);
    // Relative to the enabled text, so the check does not depend on how opaque the letters get at
    // this size. From 255 the target would be 127, give or take 2.
    EXPECT_NEAR (maxAlpha (text (button)), enabledAlpha / 2, 2);

    // The icon's share of the centre pixel, over the skin drawn without an icon.
    juce::ImageButton imageButton;
    imageButton.setSize (40, 40);
    juce::Image icon (juce::Image::ARGB, 10, 10, true);
    icon.clear (icon.getBounds(), juce::Colours::white);
    // A null image: the look receives a pointer to it and draws just the skin, which gives the
    // colour underneath the icon.
    juce::Image noIcon;
    const auto render = [&] (juce::Image& image)
    {
        return draw (
            40, 40,
            [&] (juce::Graphics& g)
            { look.drawImageButton (g, &image, 0, 0, 40, 40, juce::Colours::transparentBlack, 1.0f, imageButton); });
    };

    // Read while the button is enabled but also used for the disabled picture, so the share worked
    // out below assumes that the skin itself does not fade.
    const auto skinOnly = render (noIcon).getPixelAt (20, 20);
    const auto enabled = render (icon).getPixelAt (20, 20);
    imageButton.setEnabled (false);
    const auto disabled = render (icon).getPixelAt (20, 20);

    EXPECT_EQ (enabled.getARGB(), 0xffffffffu);
    // Blending white over the skin gives skin + share * (255 - skin), solved here for share. With
    // a skin green of 55, a disabled pixel of 115 would give 60 / 200 = 0.3.
    const float share = (float) (disabled.getGreen() - skinOnly.getGreen()) / (float) (255 - skinOnly.getGreen());
    EXPECT_NEAR (share, 0.3f, 0.02f);

    // The icon sits at 40 % of the button, centred: 16 pixels from 12 to 28.
    imageButton.setEnabled (true);
    const auto placed = render (icon);
    // Two probes lie inside the icon square and two outside, each at least a pixel clear of its
    // edges, so soft scaling at the border cannot decide the result.
    EXPECT_EQ (placed.getPixelAt (14, 20).getARGB(), 0xffffffffu);
    EXPECT_EQ (placed.getPixelAt (26, 26).getARGB(), 0xffffffffu);
    EXPECT_NE (placed.getPixelAt (9, 20).getARGB(), 0xffffffffu);
    EXPECT_NE (placed.getPixelAt (31, 31).getARGB(), 0xffffffffu);
}

TEST_F (LookTest, CentreTickDefaultsByOrientation)
{
    const auto picture = [] (juce::Slider::SliderStyle style, const juce::var& tick)
    {
        const bool vertical = style == juce::Slider::LinearVertical;
        juce::Slider slider (style, juce::Slider::NoTextBox);
        slider.setRange (0.0, 100.0);
        slider.setValue (0.0); // keeps the thumb far from the middle
        slider.setSize (vertical ? 40 : 200, vertical ? 200 : 40);
        // A void var leaves the property unset, which is how the table asks for the default of
        // each orientation; an explicit false is a different case.
        if (!tick.isVoid())
            slider.getProperties().set ("centreTick", tick);
        // The snapshot goes through the slider's own painting, so it uses the look JUCE resolves
        // for the component. None is set on it, so that is the default look and not the fixture's
        // member.
        return slider.createComponentSnapshot (slider.getLocalBounds(), false);
    };

    const struct
    {
        juce::Slider::SliderStyle style;
        juce::var property;
        bool expectTick;
    } cases[] = {{juce::Slider::LinearHorizontal, {}, true},
                 {juce::Slider::LinearHorizontal, true, true},
                 {juce::Slider::LinearVertical, {}, false},
                 {juce::Slider::LinearVertical, true, true}};

    for (const auto& c : cases)
    {
        // An explicit false is the reference for both orientations. A tick counts as drawn when
        // some pixel differs from it by more than 32.
        const auto withoutTick = picture (c.style, false);
        EXPECT_EQ (maxDifference (picture (c.style, c.property), withoutTick) > 32, c.expectTick)
            << (c.style == juce::Slider::LinearVertical ? "vertical" : "horizontal") << ", property "
            << c.property.toString();
    }
}

TEST_F (LookTest, TextBoxDownShortensTheSliderAreaOnly)
{
    for (const auto style : {juce::Slider::LinearVertical, juce::Slider::RotaryHorizontalVerticalDrag})
    {
        juce::Slider slider (style, juce::Slider::TextBoxBelow);
        slider.setSize (80, 200);
        const auto before = look.getSliderLayout (slider);
        slider.getProperties().set ("textBoxDown", 10);
        const auto after = look.getSliderLayout (slider);

        // Trimming the bottom keeps the top edge in place and makes the area 10 pixels shorter, so
        // its centre moves up by 5. The knob pointer case below depends on that half.
        EXPECT_EQ (after.sliderBounds, before.sliderBounds.withTrimmedBottom (10));
        EXPECT_EQ (after.textBoxBounds, before.textBoxBounds);
    }
}

// Centre of the knob's pointer (its resting colour), found in a picture of the whole slider.
juce::Point<float> pointerCentre (juce::Slider& slider)
{
    const auto image = slider.createComponentSnapshot (slider.getLocalBounds(), false);
    double sx = 0, sy = 0, n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            // Asking for full opacity and a close colour match leaves out blended edge pixels. The
            // matches are averaged, so the result can be a fraction of a pixel.
            if (p.getAlpha() == 255 && std::abs (p.getRed() - 0xd2) <= 3 && std::abs (p.getBlue() - 0xd3) <= 3)
                sx += x, sy += y, n += 1;
        }
    // With no matching pixel the division would be 0 / 0, so a point off the picture is returned;
    // the caller checks for it before trusting the movement.
    return n > 0 ? juce::Point<float> ((float) (sx / n), (float) (sy / n)) : juce::Point<float> (-1.0f, -1.0f);
}

TEST_F (LookTest, TextBoxDownLiftsTheKnobPointerByHalfAndLeavesTheValueLabel)
{
    juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    slider.setRange (0.0, 1.0);
    slider.setValue (0.5);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 60, 20);
    slider.setSize (120, 150);

    const auto before = pointerCentre (slider);
    // The value label is the slider's first child, as a rotary slider has no increment buttons
    // beside it.
    const auto labelBefore = slider.getChildComponent (0)->getBounds();
    slider.getProperties().set ("textBoxDown", 10);
    // Changing a property does not make the slider lay itself out again, so this is called by
    // hand.
    slider.resized();
    const auto after = pointerCentre (slider);

    ASSERT_GT (before.x, 0.0f);
    // The slider area loses 10 pixels at the bottom, so its centre, and the pointer with it, rises
    // by 5. y grows downwards, hence the minus sign.
    EXPECT_NEAR (after.y - before.y, -5.0f, 0.6f);
    EXPECT_NEAR (after.x, before.x, 0.1f);
    EXPECT_EQ (slider.getChildComponent (0)->getBounds(), labelBefore);
}

TEST_F (LookTest, ValueBoxFontAndColourFollowProperties)
{
    // A font height on its own turns the text bold and its colour fully transparent; a colour
    // given as well replaces the transparent one. With neither property, the label gets the grey,
    // 13-pixel plain defaults.
    const struct
    {
        bool withHeight, withColour;
        juce::uint32 colour;
        float height;
        bool bold;
    } cases[] = {{false, false, 0xff969798, 13.0f, false},
                 {true, false, 0x00000000, 12.5f, true},
                 {true, true, 0xff2fd6ba, 12.5f, true}};

    for (const auto& c : cases)
    {
        juce::Slider slider (juce::Slider::LinearVertical, juce::Slider::TextBoxBelow);
        if (c.withHeight)
            slider.getProperties().set ("valueFontHeight", 12.5);
        // With its alpha byte set, the colour is too large for a signed 32-bit int, so it is
        // stored in the var as 64 bits.
        if (c.withColour)
            slider.getProperties().set ("valueColour", (juce::int64) 0xff2fd6ba);

        // The look hands over a newly made label that the caller owns.
        std::unique_ptr<juce::Label> label (look.createSliderTextBox (slider));
        EXPECT_EQ (label->findColour (juce::Label::textColourId).getARGB(), c.colour);
        EXPECT_FLOAT_EQ (label->getFont().getHeight(), c.height);
        EXPECT_EQ (label->getFont().isBold(), c.bold);
    }
}

TEST_F (LookDisplayTest, HoveringAKnobTurnsItsValueTealUnlessItCarriesItsOwnColour)
{
    for (const bool ownColour : {false, true})
    {
        juce::Slider slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
        slider.setSize (120, 150);
        if (ownColour)
        {
            slider.getProperties().set ("valueFontHeight", 11.0);
            slider.getProperties().set ("valueColour", (juce::int64) 0xffd2d3d3);
        }
        // The label's colour is written while the knob paints, so reading it without painting
        // first would return the colour from the previous state.
        const auto valueColour = [&]
        {
            slider.createComponentSnapshot (slider.getLocalBounds(), false); // paints, so the knob writes its colour
            return slider.getChildComponent (0)->findColour (juce::Label::textColourId).getARGB();
        };

        DesktopPointer pointer (slider);
        // Centred over the knob and well above the text box. isMouseOver() without its children
        // flag is false when the pointer is on the label, so a lower point would fail the check
        // that follows.
        pointer.moveTo ({60.0f, 40.0f});
        ASSERT_TRUE (slider.isMouseOver());
        EXPECT_EQ (valueColour(), ownColour ? 0xffd2d3d3 : 0xff499991);

        pointer.leave();
        // Checked after the hover, so it also proves that the teal is taken back. The grey is the
        // same default the value label is created with.
        EXPECT_EQ (valueColour(), ownColour ? 0xffd2d3d3 : 0xff969798);
    }
}

TEST_F (LookTest, PopupItems)
{
    const juce::Colour white (juce::Colours::white);
    // The highlighted and submenu flags stay false. The text is passed for separators too, so the
    // last check also shows that a separator ignores it.
    const auto item = [&] (bool separator, bool active, bool ticked)
    {
        return draw (200, 24,
                     [&] (juce::Graphics& g)
                     {
                         look.drawPopupMenuItem (g, {0, 0, 200, 24}, separator, active, false, ticked, false,
                                                 "Crunch Rhythm", {}, nullptr, &white);
                     });
    };

    const auto active = item (false, true, false);
    EXPECT_EQ (maxDifference (active, item (false, true, true)), 0) << "ticked items look like unticked ones";
    // An inactive item is drawn at 30 % strength: from a peak alpha of 255 that is about 76,
    // within 3.
    EXPECT_NEAR (maxAlpha (item (false, false, false)), 0.3 * maxAlpha (active), 3.0);

    // A separator is one line along the bottom edge and nothing else.
    const auto separator = item (true, true, false);
    // The line has to reach both sides: all 200 pixels of row 23 need some alpha, and the 23 rows
    // above must have none.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 200; ++x)
            EXPECT_EQ (separator.getPixelAt (x, y).getAlpha() > 0, y == 23) << x << ", " << y;
}

TEST_F (LookTest, ComboBoxShowsAColonInItsArrowArea)
{
    juce::ComboBox box;
    box.setSize (160, 30);
    // A square as high as the box at its right end, columns 130 to 159.
    const juce::Rectangle<int> arrow (130, 0, 30, 30);
    const auto image = draw (160, 30,
                             [&] (juce::Graphics& g) {
                                 look.drawComboBox (g, 160, 30, false, arrow.getX(), arrow.getY(), arrow.getWidth(),
                                                    arrow.getHeight(), box);
                             });

    int light = 0, lightOutside = 0;
    // Sorts the near-white pixels by whether they fall in the arrow square. The colon must supply
    // more than 8 of them, and the rest of the box must have none.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 160; ++x)
            if (image.getPixelAt (x, y).getBrightness() > 0.9f)
                ++(arrow.contains (x, y) ? light : lightOutside);

    EXPECT_GT (light, 8);
    EXPECT_EQ (lightOutside, 0);
}

// Relative luminance contrast (1 … 21) of two colours.
double contrast (juce::Colour a, juce::Colour b)
{
    const auto luminance = [] (juce::Colour c)
    {
        const auto channel = [] (juce::uint8 v)
        {
            const double x = v / 255.0;
            // Undoes the sRGB curve, with its straight section near black, because the weights
            // below apply to linear light.
            return x <= 0.03928 ? x / 12.92 : std::pow ((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
    };
    const double la = luminance (a), lb = luminance (b);
    // Dividing the lighter by the darker makes the order of arguments irrelevant. White on black
    // gives 1.05 / 0.05 = 21, and equal colours give 1.
    return (juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05);
}

TEST_F (LookTest, UnstyledWideButtonsGetTextThatReadsOnTheirPill)
{
    // The standalone window's own buttons (Options, Settings...) set no colours: their text
    // must stand out from the pill they are drawn on, off and on, and be big enough to read.
    // The pixel the text covers most is compared with the pill under it.
    const struct
    {
        const char* text;
        int w, h;
        bool on;
    } cases[] = {{"Options", 60, 18, false},
                 {"Options", 60, 18, true},
                 {"Settings...", 90, 24, false},
                 {"Settings...", 90, 24, true},
                 {"<", 24, 20, false}};

    for (const auto& c : cases)
    {
        // Gives the button a plain parent, as in a real window. It is declared first so that it
        // outlives its child.
        juce::Component window;
        juce::TextButton button (c.text);
        window.addAndMakeVisible (button);
        button.setBounds (0, 0, c.w, c.h);
        button.setToggleState (c.on, juce::dontSendNotification);

        const auto pill = draw (c.w, c.h, [&] (juce::Graphics& g) { look.drawButtonBackground (g, button, {}, false, false); });
        const auto both = draw (c.w, c.h,
                                [&] (juce::Graphics& g)
                                {
                                    look.drawButtonBackground (g, button, {}, false, false);
                                    look.drawButtonText (g, button, false, false);
                                });
        // Starting at -1 lets even a fully transparent pixel set a position, so the coordinates
        // always belong to a pixel that was looked at.
        int bestX = 0, bestY = 0, bestAlpha = -1;
        const auto ink = text (button);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                if (ink.getPixelAt (x, y).getAlpha() > bestAlpha)
                {
                    bestAlpha = ink.getPixelAt (x, y).getAlpha();
                    bestX = x;
                    bestY = y;
                }
        ASSERT_GT (bestAlpha, 150) << "some text is drawn";
        // Starts as an empty range that the first inked row replaces. The check above found an
        // alpha over 150, so at least one row passes the threshold of 64.
        int top = c.h, bottom = -1;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                if (ink.getPixelAt (x, y).getAlpha() > 64)
                {
                    top = juce::jmin (top, y);
                    bottom = juce::jmax (bottom, y);
                }
        // Counts the rows from the highest to the lowest clear ink. For a height of 18, 0.3 * 18 =
        // 5.4 is cut to 5 rows; for 24 it is 7.
        EXPECT_GE (bottom - top + 1, (int) (0.3 * c.h)) << "letters big enough to read, " << c.w << " x " << c.h;
        // Compares the same pixel with and without text, so the colour the letter really ends up
        // with is judged, including what shows through where it is not fully opaque.
        EXPECT_GE (contrast (both.getPixelAt (bestX, bestY), pill.getPixelAt (bestX, bestY)), 3.0)
            << c.w << " x " << c.h << (c.on ? " on" : " off");
    }
}

TEST_F (LookTest, ButtonsThatChooseTheirTextColourKeepIt)
{
    juce::TextButton button ("PRESETS");
    button.setBounds (0, 0, 200, 40);
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffff0000));

    const auto ink = text (button);
    int reddest = 0;
    // Opaque pixels carry the pure text colour. Red minus green is 255 for full red without green,
    // but 0 for white or grey, so a replaced colour fails, and so does text with no opaque pixel.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            if (const auto p = ink.getPixelAt (x, y); p.getAlpha() == 255)
                reddest = juce::jmax (reddest, (int) p.getRed() - (int) p.getGreen());
    EXPECT_EQ (reddest, 255);
}

} // namespace
