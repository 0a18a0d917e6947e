/*
 * Draws the plug-in's buttons, sliders, knobs, menus and combo boxes from embedded pictures and a
 * fixed colour table. The constructor installs the typeface, makes itself the default look, and
 * loads colours and pictures; the drawing callbacks then pick by a component's shape, toggle state
 * and hover. Components adjust their drawing through named properties such as "fontScale",
 * "thumbSize" or "valueFontHeight", and a button colour of zero switches a button's skin off. All
 * live looks share one list, so that the default can pass on when its holder is destroyed.
 */
#include "look/Look.h"

#include "TorvaneArt.h"

#include <algorithm>
#include <vector>

namespace torvane
{
namespace
{
    using juce::Colour;

    // Drawing colours that are part of the skin, not of the colour scheme.
    constexpr juce::uint32 skinlessMarker = 0x00000000;
    // All colours here are ARGB with alpha first: 0x33 is 51 of 255, a highlight of 20 % opacity.
    constexpr juce::uint32 hoverHighlight = 0x33e6e6e6;
    constexpr juce::uint32 knobPointer = 0xffd2d3d3, knobPointerHover = 0xff4cb59f;
    constexpr juce::uint32 valueRim = 0x4c000000, valueRimHover = 0x334cb59f;
    constexpr juce::uint32 valueFace = 0x66121213;
    constexpr juce::uint32 valueTextHover = 0xff499991, valueText = 0xff969798;
    constexpr juce::uint32 centreTickColour = 0xff191a1a;
    constexpr juce::uint32 hoverLabelLit = 0xff2fd6ba, hoverLabelDim = 0xff191a1a;
    constexpr juce::uint32 popupSeparator = 0x99e6e6e6, popupItemDash = 0x4ce6e6e6;
    constexpr juce::uint32 comboTop = 0xff494a4a, comboBottom = 0xff323333;
    constexpr juce::uint32 comboOutline = 0xff282929, comboGlyph = 0xfffafbfb;
    // Text on the wide and narrow buttons' teal pill and on its dark lit state, where the scheme's
    // text colours (meant for the dark discs) would hardly show.
    constexpr juce::uint32 pillTextOff = 0xff191a1a, pillTextOn = 0xffd2d3d3;

    // Set in this order: a later entry for the same ID replaces the earlier one.
    const std::pair<int, juce::uint32> colourScheme[] = {
        {juce::Label::textColourId, 0xffd2d3d3},
        {juce::PopupMenu::textColourId, 0xffd2d3d3},
        {juce::PopupMenu::backgroundColourId, 0xd91a1a1a},
        {juce::PopupMenu::headerTextColourId, 0xff4cb59f},
        {juce::PopupMenu::highlightedTextColourId, 0xfffafbfb},
        {juce::PopupMenu::highlightedBackgroundColourId, 0xff407271},
        {juce::ProgressBar::backgroundColourId, 0xff4cb59f},
        {juce::ProgressBar::foregroundColourId, 0xfffafbfb},
        {juce::AlertWindow::textColourId, 0xfffafbfb},
        {juce::AlertWindow::backgroundColourId, 0xd91a1a1a},
        {juce::AlertWindow::outlineColourId, 0xff4cb59f},
        {juce::AlertWindow::textColourId, 0xfffafbfb},
        {juce::AlertWindow::backgroundColourId, 0xff414242},
        {juce::AlertWindow::outlineColourId, 0xfffafbfb},
        {juce::TextButton::buttonColourId, 0xfffafbfb},
        {juce::TextButton::buttonOnColourId, 0xff407271},
        {juce::TextButton::textColourOffId, 0xffaaacb1},
        {juce::TextButton::textColourOnId, 0xff4cb59f},
        {juce::ComboBox::outlineColourId, 0xffe6e7e7},
        {juce::ScrollBar::thumbColourId, 0xfffafbfb},
        {juce::ScrollBar::backgroundColourId, 0xff4cb59f},
        {juce::ScrollBar::trackColourId, 0xff4cb59f},
        {juce::TextEditor::backgroundColourId, 0xff323333},
        {juce::TextEditor::highlightColourId, 0xff4cb59f},
        {juce::TextEditor::focusedOutlineColourId, 0xff372a29},
        {juce::TextEditor::outlineColourId, 0xffd2d3d3},
        {juce::TextEditor::textColourId, 0xfffafbfb},
        {juce::TextEditor::shadowColourId, 0xff282929},
        {juce::ListBox::outlineColourId, 0xfffafbfb},
        {juce::ListBox::backgroundColourId, 0xff282929},
        {juce::TableHeaderComponent::backgroundColourId, 0xff282929},
        {juce::TableHeaderComponent::textColourId, 0xfffafbfb},
        {juce::TableHeaderComponent::outlineColourId, 0xff282929},
        {juce::TableHeaderComponent::highlightColourId, 0xff282929},
        {juce::FileChooserDialogBox::titleTextColourId, 0xfffafbfb},
        {juce::TooltipWindow::backgroundColourId, 0xff282929},
        {juce::FileBrowserComponent::currentPathBoxTextColourId, 0xfffafbfb},
        {juce::FileBrowserComponent::currentPathBoxArrowColourId, 0xfffafbfb},
        {juce::FileBrowserComponent::filenameBoxBackgroundColourId, 0xff282929},
        {juce::FileBrowserComponent::filenameBoxTextColourId, 0xfffafbfb},
        {juce::Slider::textBoxOutlineColourId, 0x00000000},
        {juce::Slider::textBoxTextColourId, 0xff969798},
    };

    // The cache hands out shared pictures, so several looks can use one decoded copy. Treat them
    // as read-only: drawing into one would change it for every holder.
    juce::Image loadImage (const char* data, int size)
    {
        return juce::ImageCache::getFromMemory (data, size);
    }

    // Every Look alive, oldest first (message thread only): the default look passes to another
    // one when its own editor closes.
    std::vector<Look*>& liveLooks()
    {
        static std::vector<Look*> looks;
        return looks;
    }

    // The shape classes of button: square, about twice as wide as high, any other wide shape, and
    // taller than wide, which gets no picture.
    enum class Skin
    {
        disc,
        pill,
        slicedPill,
        none
    };

    // Which picture a button of this size is drawn on.
    Skin skinFor (int w, int h)
    {
        if (w == h)
            return Skin::disc;
        // Allows one pixel either side of 2 : 1, so rounding in the layout does not change the
        // picture. At a height of 20, widths 39 to 41 are a pill, while 30 and 60 are both sliced.
        if (2 * h - 2 < w && w < 2 * h + 2)
            return Skin::pill;
        if (w > h)
            return Skin::slicedPill;
        return Skin::none;
    }

    bool isSkinless (juce::Button& button)
    {
        // Compares the whole ARGB value, not just the alpha: a transparent white, 0x00ffffff,
        // would still get the skin. A button that sets no colour of its own finds the scheme's
        // opaque one and is skinned.
        return button.findColour (juce::TextButton::buttonColourId).getARGB() == skinlessMarker;
    }

    bool isHovered (juce::Component& c)
    {
        // Without an argument, isMouseOver() ignores child components, so a pointer resting on a
        // child does not light its parent.
        return c.isMouseOver() && c.isEnabled();
    }

    void drawHoverHighlight (juce::Graphics& g, juce::Button& button)
    {
        if (!isHovered (button))
            return;

        const auto w = (float) button.getWidth();
        const auto h = (float) button.getHeight();
        juce::Rectangle<float> r;

        // The margins follow the three picture shapes. An 80 by 40 button gets a patch of 72 by 28
        // at (4, 6); one of 100 by 40 gets 94 by 28 at (3, 6).
        if (button.getWidth() == button.getHeight())
            r = {0.1f * w, 0.1f * h, 0.8f * w, 0.8f * h};
        else if (w < 2.0f * h + 3.0f)
            r = {0.05f * w, 0.15f * h, 0.9f * w, 0.7f * h};
        else
            r = {0.03f * w, 0.15f * h, 0.94f * w, 0.7f * h};

        g.setColour (Colour (hoverHighlight));
        // The radius exceeds half the patch's height and is limited to it by the framework, which
        // gives fully round ends.
        g.fillRoundedRectangle (r, 0.5f * h);
    }

    void drawWhole (juce::Graphics& g, const juce::Image& image, int x, int y, int w, int h)
    {
        // The whole picture is stretched to the target without keeping its proportions, so callers
        // pass a rectangle of the picture's own shape.
        g.drawImage (image, x, y, w, h, 0, 0, image.getWidth(), image.getHeight());
    }

    // The pill's caps lie in its outer columns, so a stretched middle slice stays straight.
    void drawSlicedPill (juce::Graphics& g, const juce::Image& image, int w, int h)
    {
        const int W = image.getWidth(), H = image.getHeight();

        // Room for two square caps and a middle of at least two pixels. At 100 by 30 the caps
        // cover 0 to 30 and 70 to 100, and the stretched slice fills 30 to 70.
        if (w >= 2 * h + 2)
        {
            g.drawImage (image, 0, 0, h, h, 0, 0, H, H);
            g.drawImage (image, w - h, 0, h, h, W - H, 0, H, H);
            g.drawImage (image, h, 0, w - 2 * h, h, H, 0, (int) (0.5 * H), H);
        }
        else
        {
            // Too narrow for square caps, so each end takes half a height. At 50 by 30 the ends
            // cover 0 to 15 and 35 to 50, with the slice between them.
            const int halfH = (int) (0.5 * H), halfh = (int) (0.5 * h);
            g.drawImage (image, 0, 0, halfh, h, 0, 0, halfH, H);
            g.drawImage (image, (int) (w - 0.5 * h), 0, halfh, h, (int) (W - 0.5 * H), 0, halfH, H);
            g.drawImage (image, halfh, 0, w - h, h, halfH, 0, (int) (0.6 * H), H);
        }
    }
} // namespace

juce::Font Look::font (float height, int styleFlags)
{
#if JUCE_MAJOR_VERSION >= 8
    // Version 8 of the framework deprecates the constructor used in the other branch.
    return juce::Font (juce::FontOptions (height, styleFlags));
#else
    return juce::Font (height, styleFlags);
#endif
}

Look::Look()
{
    // If the font data cannot be turned into a typeface, the result is null and the framework's
    // default face stays in use.
    if (auto typeface = juce::Typeface::createSystemTypefaceFor (TorvaneArt::LeagueSpartanMedium_otf,
                                                                 (size_t) TorvaneArt::LeagueSpartanMedium_otfSize))
        setDefaultSansSerifTypeface (typeface);

    // The newest look becomes the default. The framework keeps only a pointer to it and does not
    // own it, which is why the destructor has to replace it.
    juce::LookAndFeel::setDefaultLookAndFeel (this);
    liveLooks().push_back (this);

    // These are set on the look, not on components, so a colour that a component sets for itself
    // still wins.
    for (const auto& [id, argb] : colourScheme)
        setColour (id, Colour (argb));

    knobImage = loadImage (TorvaneArt::knob_png, TorvaneArt::knob_pngSize);
    knobRingsImage = loadImage (TorvaneArt::knob_rings_png, TorvaneArt::knob_rings_pngSize);
    ringImage = loadImage (TorvaneArt::ring_png, TorvaneArt::ring_pngSize);
    ringLitImage = loadImage (TorvaneArt::ring_lit_png, TorvaneArt::ring_lit_pngSize);
    pillImage = loadImage (TorvaneArt::pill_png, TorvaneArt::pill_pngSize);
    pillLitImage = loadImage (TorvaneArt::pill_lit_png, TorvaneArt::pill_lit_pngSize);
    discImage = loadImage (TorvaneArt::disc_png, TorvaneArt::disc_pngSize);
    discLitImage = loadImage (TorvaneArt::disc_lit_png, TorvaneArt::disc_lit_pngSize);
    pillFilledImage = loadImage (TorvaneArt::pill_filled_png, TorvaneArt::pill_filled_pngSize);
    pillGlowImage = loadImage (TorvaneArt::pill_glow_png, TorvaneArt::pill_glow_pngSize);
}

Look::~Look()
{
    // This look leaves the list first, so that looks.back() cannot return the one being destroyed.
    // With A and B open and B the default, closing B hands the default to A, while closing A
    // leaves B in place. After the last one, null brings back the framework's own look.
    auto& looks = liveLooks();
    looks.erase (std::remove (looks.begin(), looks.end(), this), looks.end());
    // Menus, tooltips and every font of the other editors still open go through the default.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == this)
        juce::LookAndFeel::setDefaultLookAndFeel (looks.empty() ? nullptr : looks.back());
}

//==============================================================================
void Look::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&, bool, bool)
{
    // Leaves out the hover highlight too. The text is drawn by a separate callback and still
    // appears.
    if (isSkinless (button))
        return;

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const int w = button.getWidth(), h = button.getHeight();
    const bool on = button.getToggleState();

    switch (skinFor (w, h))
    {
        case Skin::disc: drawWhole (g, on ? discLitImage : discImage, 0, 0, w, h); break;
        case Skin::pill: drawWhole (g, on ? pillLitImage : pillImage, 0, 0, w, h); break;
        case Skin::slicedPill: drawSlicedPill (g, on ? pillGlowImage : pillFilledImage, w, h); break;
        case Skin::none: break;
    }

    drawHoverHighlight (g, button);
}

void Look::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const int w = button.getWidth(), h = button.getHeight();
    const bool on = button.getToggleState();
    // The unstyled test below asks the button itself for a text colour. isColourSpecified() does
    // not look at this class's scheme, which sets both text colours and would otherwise make every
    // button count as styled.
    const int colourId = on ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId;
    // Buttons the plug-in does not style (no text colour, no "fontScale": the standalone window's
    // own) get text that reads on the teal pill they are drawn on, at the size stock buttons use.
    const bool unstyled = skinFor (w, h) == Skin::slicedPill && !isSkinless (button) &&
                          !button.isColourSpecified (colourId) && !button.getProperties().contains ("fontScale");
    // The scale is a fraction of the height: by default a button 40 high gets 12-high text. An
    // unstyled one gets 0.6 of its height up to 16, so 16 at a height of 40 and 12 at 20.
    const auto scale = (double) button.getProperties().getWithDefault ("fontScale", 0.3);

    g.setFont (font (unstyled ? juce::jmin (16.0f, 0.6f * (float) h) : (float) (h * scale)));
    const auto colour = unstyled ? Colour (on ? pillTextOn : pillTextOff) : button.findColour (colourId);
    g.setColour (colour.withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));

    // At 100 by 40 the vertical indent is 4 and the corner 20, so each side is indented by 20 / 4
    // = 5 and the text is 90 wide. A side joined to a neighbouring button gets 20 / 8 = 2, as it
    // needs less room there.
    const int yIndent = juce::roundToInt (0.1 * h);
    const int cornerSize = juce::jmin (w, h) / 2;
    // A button a few pixels high has no indent to divide by; its text simply gets no side indent.
    const int leftIndent = yIndent > 0 ? cornerSize / (button.isConnectedOnLeft() ? 2 * yIndent : yIndent) : 0;
    const int rightIndent = yIndent > 0 ? cornerSize / (button.isConnectedOnRight() ? 2 * yIndent : yIndent) : 0;
    const int textWidth = w - leftIndent - rightIndent;

    // Very narrow buttons can leave no width at all. Otherwise the text may wrap to two lines and
    // be squeezed to half its width before it is cut short.
    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(), leftIndent, yIndent + 1, textWidth, h - 2 * yIndent,
                          juce::Justification::centred, 2, 0.5f);
}

void Look::drawImageButton (juce::Graphics& g, juce::Image* image, int imageX, int imageY, int imageW, int imageH,
                            const juce::Colour& overlayColour, float imageOpacity, juce::ImageButton& button)
{
    if (isSkinless (button))
        return;

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);

    const int w = button.getWidth(), h = button.getHeight();
    const bool on = button.getToggleState();

    // Unlike text buttons, every image button that is not square gets the whole pill, stretched to
    // fit and never sliced.
    if (w == h)
        drawWhole (g, on ? discLitImage : discImage, 0, 0, w, h);
    else
        drawWhole (g, on ? pillLitImage : pillImage, 0, 0, w, h);

    if (!button.isEnabled())
        imageOpacity *= 0.3f;

    if (image != nullptr && image->isValid())
    {
        // The icon sits centred at 40 % of the area the button gives it.
        const auto fit = juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit)
                             .getTransformToFit (image->getBounds().toFloat(),
                                                 juce::Rectangle<int> (imageX, imageY, imageW, imageH).toFloat());
        // Shrinks the fitted picture to 0.4 and then moves it by 0.3 of the button's size. With an
        // image area filling a button 50 wide, the icon spans 15 to 35, centred on 25.
        const juce::AffineTransform t (fit.mat00 * 0.4f, fit.mat01 * 0.4f, fit.mat02 * 0.4f + 0.3f * (float) w,
                                       fit.mat10 * 0.4f, fit.mat11 * 0.4f, fit.mat12 * 0.4f + 0.3f * (float) h);

        // An opaque overlay would hide the picture completely, so only the tint is drawn. A partly
        // transparent one needs both passes, picture first.
        if (!overlayColour.isOpaque())
        {
            g.setOpacity (imageOpacity);
            g.drawImageTransformed (*image, t, false);
        }

        if (!overlayColour.isTransparent())
        {
            g.setColour (overlayColour);
            // The last argument makes the framework use the picture's alpha as a mask for the
            // current colour, which tints the icon's shape and not its rectangle.
            g.drawImageTransformed (*image, t, true);
        }
    }

    drawHoverHighlight (g, button);
}

//==============================================================================
void Look::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // The rounded corners leave the window's own corners unpainted. That relies on the scheme's
    // background being partly transparent (alpha 0xd9), because the framework makes the menu
    // window opaque when this colour is.
    g.setColour (findColour (juce::PopupMenu::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 6.0f);
}

void Look::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                              bool isHighlighted, bool, bool hasSubMenu, const juce::String& text,
                              const juce::String& shortcutKeyText, const juce::Drawable*,
                              const juce::Colour* textColour)
{
    const auto w = (float) area.getWidth();
    const auto h = (float) area.getHeight();

    // A separator is just a line along its lower edge; nothing else of an item applies to it.
    if (isSeparator)
    {
        g.setColour (Colour (popupSeparator));
        g.drawLine (0.0f, h, w, h);
        return;
    }

    // A short dash at the top centre parts neighbouring items: 80 to 120 in a menu 200 wide. It is
    // drawn before the highlight so that the highlight's fill goes over it.
    g.setColour (Colour (popupItemDash));
    g.drawLine (0.4f * w, 0.0f, 0.6f * w, 0.0f);

    // An item's own colour takes precedence over the scheme's, but the highlight colour below
    // replaces either.
    auto colour = textColour != nullptr ? *textColour : findColour (juce::PopupMenu::textColourId);
    auto r = area.withSize (juce::jmax (0, area.getWidth()), juce::jmax (0, area.getHeight()));

    if (isHighlighted)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (r);
        colour = findColour (juce::PopupMenu::highlightedTextColourId);
    }

    // Has to come before setOpacity(), which changes the alpha of the colour now in use. In the
    // other order, inactive items would be drawn at full strength.
    g.setColour (colour);

    if (!isActive)
        g.setOpacity (0.3f);

    auto itemFont = getPopupMenuFont();
    // The text follows the row's height, so a row 25 high gets 16-high text whatever size the menu
    // font has.
    itemFont.setHeight (0.64f * h);
    itemFont.setBold (false);
    g.setFont (itemFont);

    if (hasSubMenu)
    {
        // Takes a strip off the right for the arrow, so the name is centred in what remains. With
        // a menu font ascent of 20, a is 12: the strip is 12 wide and the arrow in it is 12 high
        // and 7.2 wide.
        const auto a = 0.6f * getPopupMenuFont().getAscent();
        r.removeFromRight (juce::jmin ((int) a, r.getWidth()));
        const auto ax = (float) r.getRight();
        const auto cy = (float) (r.getY() + r.getHeight() / 2);
        juce::Path arrow;
        arrow.addTriangle (ax, cy - 0.5f * a, ax, cy + 0.5f * a, ax + 0.6f * a, cy);
        g.fillPath (arrow);
    }

    g.drawFittedText (text, r, juce::Justification::centred, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        auto shortcutFont = itemFont.withHeight (itemFont.getHeight() * 0.75f);
        shortcutFont.setHorizontalScale (0.95f);
        g.setFont (shortcutFont);
        g.drawText (shortcutKeyText, r, juce::Justification::centred, true);
    }
}

void Look::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                       const juce::String& sectionName)
{
    auto headerFont = getPopupMenuFont();
    headerFont.setBold (true);
    g.setFont (headerFont);
    g.setColour (findColour (juce::PopupMenu::headerTextColourId));
    g.drawFittedText (sectionName, area, juce::Justification::centred, 1);
}

//==============================================================================
void Look::drawComboBox (juce::Graphics& g, int width, int height, bool, int buttonX, int buttonY, int buttonW,
                         int buttonH, juce::ComboBox&)
{
    const auto w = (float) width, h = (float) height;
    // The inset of 2 keeps the outline inside the component: it is 2 thick and centred on the
    // box's edge, so it reaches 1 pixel beyond it.
    const juce::Rectangle<float> box (2.0f, 2.0f, w - 4.0f, h - 4.0f);

    g.setGradientFill (
        juce::ColourGradient (Colour (comboTop), 0.48f * w, 0.0f, Colour (comboBottom), 0.51f * w, h, false));
    g.fillRoundedRectangle (box, 0.4f * h);
    g.setColour (Colour (comboOutline));
    g.drawRoundedRectangle (box, 0.4f * h, 2.0f);

    // The arrow area shows a colon, not an arrow.
    g.setColour (Colour (comboGlyph));
    // The glyph is sized by the width of the arrow area, not by its height.
    g.setFont (g.getCurrentFont().withHeight ((float) buttonW));
    g.drawText (":", buttonX, buttonY, buttonW, buttonH, juce::Justification::left, true);
}

//==============================================================================
void Look::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                             float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                             juce::Slider& slider)
{
    // The base class draws the track and its own thumb first; the tick and the ring picture then
    // go over them.
    LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);

    // The remaining styles, such as those with two or three thumbs, keep the base class's drawing
    // alone.
    if (style != juce::Slider::LinearHorizontal && style != juce::Slider::LinearVertical &&
        style != juce::Slider::LinearBar)
        return;

    const bool vertical = style == juce::Slider::LinearVertical;
    const bool hovered = isHovered (slider);
    const auto& props = slider.getProperties();

    // The thumb's side in pixels. By default it is 1.4 times the slider's extent across its
    // travel, so a horizontal slider 20 high gets a thumb of 28.
    const auto size = (float) (double) props.getWithDefault ("thumbSize", 1.4 * (vertical ? width : height));
    // Without the property, horizontal sliders and bars show the tick and vertical ones do not.
    const bool tick = props.getWithDefault ("centreTick", !vertical);

    if (tick)
    {
        // Marks the middle of the travel, not the middle value: half the length is turned into a
        // value and back into a position, so the tick stays central on a skewed range too. With a
        // thumb of 28 it is about 8 pixels long.
        const auto p = (float) slider.getPositionOfValue (slider.proportionOfLengthToValue (0.5));
        const auto half = size * 0.29f * 0.5f;
        g.setColour (Colour (centreTickColour));

        if (vertical)
        {
            const auto cx = (float) x + 0.5f * (float) width;
            g.drawLine (cx - half, p, cx + half, p, 1.2f);
        }
        else
        {
            const auto cy = (float) y + 0.5f * (float) height;
            g.drawLine (p, cy - half, p, cy + half, 1.2f);
        }
    }

    // The ring is centred on the slider's position: at 100 with a size of 28 it covers 86 to 114.
    // It is drawn last and so hides the tick when the slider is centred.
    const auto& thumb = hovered ? ringLitImage : ringImage;
    const int side = (int) size;

    if (vertical)
        drawWhole (g, thumb, (int) ((float) x + 0.5f * (float) width - 0.5f * size), (int) (sliderPos - 0.5f * size),
                   side, side);
    else
        drawWhole (g, thumb, (int) (sliderPos - 0.5f * size), (int) ((float) y + 0.5f * (float) height - 0.5f * size),
                   side, side);

    // The label is recoloured from inside a paint call. This settles by itself, because setting a
    // colour the component already has triggers no further change or repaint.
    if (!vertical && hoverLabel != nullptr)
        hoverLabel->setColour (juce::Label::textColourId, Colour (hovered ? hoverLabelLit : hoverLabelDim));
}

void Look::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                             float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto w = (float) width;
    // The pointer's reach shrinks with the width as well as the smaller side: 100 by 100 gives 50
    // - 22 = 28.
    const auto radius = (float) juce::jmin (height / 2, width / 2) - 0.22f * w;
    const bool hovered = isHovered (slider);

    // Anchored at the component's left edge and reaching a little above it, like the artwork expects.
    const int knobTop = (int) (-0.1f * w);
    drawWhole (g, knobImage, 0, knobTop, width, width);

    // Maps the position 0 to 1 onto the slider's arc. With angles of 1.2 pi and 2.8 pi, 0.5 gives
    // 2 pi, which is straight up.
    const auto angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    const juce::Point<float> centre ((float) x + 0.5f * w, (float) y + 0.5f * (float) height);

    juce::Path pointer;
    // Built upright around the origin so that the rotation turns it about the knob's centre; the
    // move to that centre must follow. With a radius of 28 the bar runs from 29 down to 12.6 above
    // the centre, leaving the middle of the knob free.
    pointer.addRectangle (-2.0f, -radius - 1.0f, 4.0f, 0.55f * radius + 1.0f);
    pointer.applyTransform (juce::AffineTransform::rotation (angle).translated (centre.x, centre.y - 1.0f));
    g.setColour (Colour (hovered ? knobPointerHover : knobPointer));
    g.fillPath (pointer);

    // Laid over the pointer, in the same rectangle as the knob picture so that the two line up.
    if (hovered)
        drawWhole (g, knobRingsImage, 0, knobTop, width, width);

    // A slider rebuilds its value label when a colour changes, so this also recolours the value.
    slider.setColour (juce::Slider::textBoxTextColourId, Colour (hovered ? valueTextHover : valueText));

    // The plate behind the value is painted by the slider, below the height it was given. The
    // value label is a child component and is painted afterwards, so its text lands on top. A text
    // box of 60 by 20 gets a rim of 60 by 14 and a face of 59 by 14, shifted up and left by one
    // pixel.
    const auto tbw = (float) slider.getTextBoxWidth();
    const auto tbh = (float) slider.getTextBoxHeight();
    const auto corner = 0.05f * (float) height;

    g.setColour (Colour (hovered ? valueRimHover : valueRim));
    g.drawRoundedRectangle (centre.x - 0.5f * tbw, (float) height + 3.0f, tbw, tbh - 6.0f, corner, 2.0f);
    g.setColour (Colour (valueFace));
    g.fillRoundedRectangle (centre.x - 0.5f * tbw - 1.0f, (float) height + 2.0f, tbw - 1.0f, tbh - 6.0f, corner);
}

juce::Label* Look::createSliderTextBox (juce::Slider& slider)
{
    auto* label = LookAndFeel_V2::createSliderTextBox (slider);
    const auto& props = slider.getProperties();

    // The label may be rebuilt while the pointer is on the slider, so the hover colour is chosen
    // here as well.
    auto colour =
        slider.isMouseOver() ? Colour (valueTextHover) : slider.findColour (juce::Slider::textBoxTextColourId);
    label->setFont (font (label->getFont().getHeight() - 2.0f));

    if (props.contains ("valueFontHeight"))
    {
        // The two properties belong together: with only the height set, the missing colour reads
        // as zero and the text is invisible. The colour passes through a 64-bit integer because an
        // opaque ARGB value does not fit a signed 32-bit one. It also overrides the hover colour.
        label->setFont (font ((float) (double) props["valueFontHeight"], juce::Font::bold));
        colour = Colour ((juce::uint32) (juce::int64) props["valueColour"]);
    }

    label->setColour (juce::Label::textColourId, colour);
    // The slider that asked for the label takes ownership of it.
    return label;
}

juce::Slider::SliderLayout Look::getSliderLayout (juce::Slider& slider)
{
    auto layout = LookAndFeel_V2::getSliderLayout (slider);
    const auto& props = slider.getProperties();

    // Shortens the knob's area and leaves the text box where it is. As drawRotarySlider places the
    // value plate by this height, a property of 5 on an area 80 high puts the rim at 78 and not at
    // 83, so the value sits lower on its plate.
    if (props.contains ("textBoxDown"))
        layout.sliderBounds.setHeight (layout.sliderBounds.getHeight() - (int) props["textBoxDown"]);

    return layout;
}

} // namespace torvane
