// Draws a sheet of controls in the plug-in's skin, at scale 1 and 2, so anyone can see
// what the look does without a host. Hovered states need a pointer, so run it with a
// display (xvfb-run works): torvane-look-gallery docs/images/look-gallery.png
#include "editor/TriangleButton.h"
#include "helpers/Pictures.h"
#include "helpers/QuietX11.h"
#include "look/Look.h"

#include "TorvaneArt.h"

#include <iostream>

namespace
{
using torvane::Look;

// JUCE's image cache keeps the decoded picture for a while, so drawing the second sheet need not
// decode it again.
juce::Image art (const char* data, int size)
{
    return juce::ImageCache::getFromMemory (data, size);
}

struct Tile
{
    juce::String caption;
    juce::Image picture; // at the sheet's scale
};

// A control's picture, optionally with the pointer resting on it.
juce::Image snapshot (juce::Component& c, bool hovered, float scale)
{
    // Declared outside the if, so the pointer is still resting on the control when the picture is
    // taken.
    std::unique_ptr<torvane::test::DesktopPointer> pointer;
    if (hovered)
    {
        pointer = std::make_unique<torvane::test::DesktopPointer> (c);
        // 30 per cent down rather than the middle: on the knob, 214 high with a 35 high text box
        // at the bottom, that is about 64, well inside the dial.
        pointer->moveTo (c.getLocalBounds().toFloat().getCentre().withY ((float) c.getHeight() * 0.3f));
    }
    return c.createComponentSnapshot (c.getLocalBounds(), true, scale);
}

// Sets up one of two faders: with tick, a value of 50 in the exact middle of the range and no
// suffix; without it, 62 with a percent sign.
void setUpFader (juce::Slider& s, bool tick)
{
    s.setSliderStyle (juce::Slider::LinearVertical);
    s.setRange (0.0, 100.0, 0.1);
    s.setValue (tick ? 50.0 : 62.0);
    s.setColour (juce::Slider::backgroundColourId, juce::Colour (0xff080808));
    s.setColour (juce::Slider::trackColourId, juce::Colour (0xff080808));
    s.setTextValueSuffix (tick ? "" : "%");
    // Properties are looked up by name at run time, so a misspelt one here compiles and simply has
    // no effect.
    s.getProperties().set ("centreTick", tick);
    s.getProperties().set ("textBoxDown", 1);
    s.getProperties().set ("valueFontHeight", 9.9);
    // The value is too large for a signed 32-bit int and juce::var has no unsigned constructor,
    // hence the 64-bit cast.
    s.getProperties().set ("valueColour", (juce::int64) 0xffd2d3d3);
    s.getProperties().set ("thumbSize", 33.0 * 0.9 * 0.8 * 1.4);
    s.setTextBoxStyle (juce::Slider::TextBoxBelow, true, 43, 17);
    s.setSize (44, 190);
    // Setting a property does not tell the slider anything. This makes it rebuild its text box and
    // layout through the look, so it has to come after the properties above.
    s.sendLookAndFeelChange();
}

// A popup menu as the look draws it: header, items, a sub-menu, an inactive item, a separator.
juce::Image popupMenu (Look& look, float scale)
{
    const int w = 200, itemH = 24;
    // The states come from this table, not from a real menu: no window is opened and the
    // highlighted row needs no pointer.
    const struct
    {
        const char* text;
        bool header, separator, active, highlighted, subMenu;
    } rows[] = {{"FACTORY", true, false, true, false, false},
                {"Guitar", false, false, true, false, true},
                {"Bass", false, false, true, true, true},
                {"Keys", false, false, false, false, true},
                {"", false, true, true, false, false},
                {"Crunch Rhythm", false, false, true, false, false},
                {"Version: 1.0.0", true, false, true, false, false}};
    // Counts each row at full height: 7 times 24 plus 8 is 176. The separator takes only 8 when
    // drawn, so the rows end at 156.
    const int h = (int) std::size (rows) * itemH + 8;

    return torvane::test::draw (
        w, h,
        [&] (juce::Graphics& g)
        {
            look.drawPopupMenuBackground (g, w, h);
            int y = 4;
            for (const auto& r : rows)
            {
                // setOrigin adds to the current origin, so it must be undone after each row.
                // Otherwise the second row, meant for 28, would land at 32.
                juce::Graphics::ScopedSaveState state (g);
                g.setOrigin (0, y);
                const juce::Rectangle<int> area (0, 0, w, r.separator ? 8 : itemH);
                if (r.header)
                    look.drawPopupMenuSectionHeader (g, area, r.text);
                else
                    look.drawPopupMenuItem (g, area, r.separator, r.active, r.highlighted, false, r.subMenu, r.text, {},
                                            nullptr, nullptr);
                y += area.getHeight();
            }
        },
        scale);
}

// Builds each control, pictures it and lets it go; only the images are kept. The order of the
// calls here is the order of the tiles on the sheet.
std::vector<Tile> tiles (Look& look, float scale)
{
    std::vector<Tile> out;

    for (const bool hovered : {false, true})
    {
        juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
        knob.setRange (-10.0, 50.0, 0.1);
        // 20 is halfway between -10 and 50, so the knob is shown at the middle of its travel.
        knob.setValue (20.0);
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, true, 76, 35);
        knob.setSize (179, 214);
        out.push_back ({hovered ? "knob, hovered" : "knob", snapshot (knob, hovered, scale)});
    }

    for (const bool tick : {false, true})
    {
        juce::Slider fader;
        setUpFader (fader, tick);
        out.push_back ({tick ? "fader, centreTick" : "fader", snapshot (fader, false, scale)});
    }
    {
        juce::Slider fader;
        setUpFader (fader, false);
        out.push_back ({"fader, hovered", snapshot (fader, true, scale)});
    }

    const struct
    {
        const char* caption;
        const char* text;
        int w, h;
    } buttons[] = {
        {"disc", "AMP", 33, 33}, {"pill 2:1", "ON", 66, 33}, {"wide", "PRESETS", 225, 39}, {"narrow", "<", 46, 33}};

    for (const auto& b : buttons)
        for (const bool on : {false, true})
        {
            juce::TextButton button (b.text);
            button.setSize (b.w, b.h);
            button.setToggleState (on, juce::dontSendNotification);
            // Only the 225 by 39 button qualifies. The pill is exactly twice as wide as high, and
            // 66 is not more than 66, so it keeps the default text colours.
            if (b.w > 2 * b.h)
            {
                button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff191a1a));
                button.setColour (juce::TextButton::textColourOnId, juce::Colour (0xffd2d3d3));
            }
            // Square buttons only, which here means the disc.
            if (b.w == b.h)
                button.getProperties().set ("fontScale", 0.24);
            out.push_back ({juce::String (b.caption) + (on ? ", on" : ", off"), snapshot (button, false, scale)});
        }

    // Both pictures are cut with the same rectangle, so the triangle does not shift between lit
    // and unlit. At 347 by 304 the cut has nearly the proportions of the 71 by 62 button.
    const auto lit =
        art (TorvaneArt::triangle_lit_png, TorvaneArt::triangle_lit_pngSize).getClippedImage ({26, 22, 347, 304});
    const auto unlit =
        art (TorvaneArt::triangle_unlit_png, TorvaneArt::triangle_unlit_pngSize).getClippedImage ({26, 22, 347, 304});
    const struct
    {
        const char* caption;
        bool lit, hovered;
    } triangles[] = {
        {"triangle, lit", true, false}, {"triangle, unlit", false, false}, {"triangle, hovered", false, true}};

    for (const auto& t : triangles)
    {
        torvane::TriangleButton button;
        button.setButtonText ("WOOLY");
        button.offImage = unlit;
        button.onImage = lit;
        // The button asks a callback for its state, so the flag is copied into the closure.
        const bool isLit = t.lit;
        button.isLit = [isLit] { return isLit; };
        button.setSize (71, 62);
        out.push_back ({t.caption, snapshot (button, t.hovered, scale)});
    }

    out.push_back ({"popup menu", popupMenu (look, scale)});
    return out;
}

// One panel of tiles in rows, on the editor's dark panel colour, with captions.
juce::Image sheet (Look& look, float scale)
{
    // Works in two passes: the first only places the tiles, the second paints them at places[i],
    // so both must go through all in the same order.
    const auto all = tiles (look, scale);
    // Each measure is multiplied by scale and the pictures already come scaled, so the sheet keeps
    // its proportions: at scale 2 it is 2360 wide with margins of 32.
    const int width = juce::roundToInt (1180 * scale), pad = juce::roundToInt (16 * scale);
    const int caption = juce::roundToInt (16 * scale);

    // Lay out first to know the height.
    std::vector<juce::Point<int>> places;
    int x = pad, y = pad, rowHeight = 0;
    for (const auto& t : all)
    {
        // Only the picture has to fit before the right margin. On a wrap the next row starts below
        // the tallest picture of this one, its caption and a gap.
        if (x + t.picture.getWidth() > width - pad)
        {
            x = pad;
            y += rowHeight + caption + pad;
            rowHeight = 0;
        }
        places.push_back ({x, y});
        // A narrow tile still takes 110, to leave its caption some room: at scale 1 a disc 33 wide
        // moves x on by 126, a knob 179 wide by 195.
        x += juce::jmax (t.picture.getWidth(), juce::roundToInt (110 * scale)) + pad;
        rowHeight = juce::jmax (rowHeight, t.picture.getHeight());
    }
    // The last row never reaches the wrap above, so its height is added here.
    const int height = y + rowHeight + caption + pad;

    juce::Image out (juce::Image::RGB, width, height, true);
    juce::Graphics g (out);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a4042), 0.0f, 0.0f, juce::Colour (0xff191a1a), 0.0f,
                                             (float) height, false));
    g.fillAll();
    g.setFont (Look::font (11.0f * scale));

    for (size_t i = 0; i < all.size(); ++i)
    {
        g.drawImageAt (all[i].picture, places[i].x, places[i].y);
        g.setColour (juce::Colour (0xffaaacb1));
        // The caption hangs just under its own picture, not under the row, and is shortened with
        // an ellipsis if it is wider than 200.
        g.drawText (all[i].caption, places[i].x,
                    places[i].y + all[i].picture.getHeight() + juce::roundToInt (2 * scale),
                    juce::roundToInt (200 * scale), caption, juce::Justification::topLeft, true);
    }
    return out;
}

} // namespace

// Exits with 2 for wrong usage, 1 when the picture cannot be written and 0 on success.
int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: torvane-look-gallery OUT.png   (needs a display for the hovered states)\n";
        return 2;
    }

    torvane::test::ignoreX11Errors();
    // JUCE has to be running before any look, font or control is made, and must outlive them.
    // Being declared before look, it is destroyed after it.
    juce::ScopedJuceInitialiser_GUI juce;
    Look look;

    const auto one = sheet (look, 1.0f);
    const auto two = sheet (look, 2.0f);

    // Scale 1 beside its caption, scale 2 below: the same controls, drawn for a 2x display.
    const int heading = 40;
    // The wider sheet sets the width, and each sheet has a heading strip of 40 above it.
    juce::Image out (juce::Image::RGB, two.getWidth(), heading * 2 + one.getHeight() + two.getHeight(), true);
    {
        // The block ends the Graphics before the image is encoded, so all drawing has reached the
        // image by then.
        juce::Graphics g (out);
        g.fillAll (juce::Colour (0xff111212));
        g.setColour (juce::Colour (0xffd2d3d3));
        g.setFont (Look::font (22.0f));
        g.drawText ("Scale 1", 16, 0, 400, heading, juce::Justification::centredLeft);
        g.drawImageAt (one, 0, heading);
        g.drawText ("Scale 2", 16, heading + one.getHeight(), 400, heading, juce::Justification::centredLeft);
        g.drawImageAt (two, 0, heading * 2 + one.getHeight());
    }

    // A relative path is taken from the working directory; an absolute one is used as it is.
    juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));
    // The stream below would append to an existing file, leaving the old picture's bytes in front
    // of the new one.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    if (!stream.openedOk() || !juce::PNGImageFormat().writeImageToStream (out, stream))
    {
        std::cerr << "torvane-look-gallery: cannot write " << argv[1] << "\n";
        return 1;
    }
    std::cout << "wrote " << file.getFullPathName() << " (" << out.getWidth() << " x " << out.getHeight() << ")\n";
    return 0;
}
