#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace torvane
{

// Every position and size of the editor, computed from its width and height alone, so the
// tables can be checked without a window. (int) truncation, round-half-even and single
// precision are used where the design asks for them; they decide single pixels.
struct EditorLayout
{
    // Column width and gap stay in double precision; everything else is whole pixels.
    double c = 0, g = 0;
    int t = 0, b = 0, x0 = 0, P = 0, J = 0, R = 0, R2 = 0, s = 0;

    juce::Rectangle<int> presets, previous, next, power, amp;
    juce::Rectangle<int> drive, body, frame, mix, mixLabel;
    // Fader bounds, by row: (fat, gate), (up, tone), (down, out).
    juce::Rectangle<int> fat, gate, up, tone, down, out;
    // Indexed like the Sound parameter: Warp, Fuzz, Mouse, Wooly, Saw, Bassy.
    std::array<juce::Rectangle<int>, 6> triangles;

    int panelLeft = 0, panelTop = 0, panelRight = 0, panelBottom = 0;
    float mixLift = 0; // drawn this far above its bounds

    // Label fonts and what the faders' value boxes get.
    float faderLabelFont = 0, knobLabelFont = 0, mixLabelFont = 0;
    int faderLabelHeight = 0, knobLabelHeight = 0;
    int faderBoxHeight = 0;
    double valueFontHeight = 0, thumbSize = 0, ampFontScale = 0.24;
    static constexpr float minimumTextHeight = 7.0f;
    juce::Rectangle<int> knobBox; // width and height of the two knobs' value boxes

    juce::Rectangle<int> driveLabel() const
    {
        return drive.withY (drive.getY() - knobLabelHeight).withHeight (knobLabelHeight);
    }
    int faderBoxWidth (const juce::Rectangle<int>& fader) const { return (int) ((float) fader.getWidth() * 0.98f); }

    // Height a label attached above its control takes for a font height (the framework's rule,
    // with a label's default one-pixel top and bottom border).
    static int attachedLabelHeight (float fontHeight);

    static EditorLayout compute (int width, int height);

    // Where in a window of this size the editor is drawn: the largest 18 : 7 area that fits,
    // centred. A window within two pixels of that shape is used whole, as the proportional
    // layout fills it without distortion that shows.
    static juce::Rectangle<int> contentArea (int windowWidth, int windowHeight);
};

} // namespace torvane
