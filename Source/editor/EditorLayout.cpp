#include "editor/EditorLayout.h"

namespace torvane
{

int EditorLayout::attachedLabelHeight (float fontHeight)
{
    return 2 + 6 + juce::roundToInt (fontHeight + 0.5f);
}

juce::Rectangle<int> EditorLayout::contentArea (int W, int H)
{
    W = juce::jmax (0, W);
    H = juce::jmax (0, H);
    int w = W, h = H;
    if ((juce::int64) W * 7 > (juce::int64) H * 18)
        w = juce::jmin (W, juce::roundToInt (H * 18.0 / 7.0));
    else
        h = juce::jmin (H, juce::roundToInt (W * 7.0 / 18.0));

    if (W - w <= 2 && H - h <= 2)
        return {W, H};
    return {(W - w) / 2, (H - h) / 2, w, h};
}

EditorLayout EditorLayout::compute (int W, int H)
{
    using juce::roundToInt;
    EditorLayout l;

    l.c = (double) (W / 8) * 0.8;
    l.g = (W - 8.0 * l.c) / 9.0;
    l.t = (int) (H * 0.245);
    l.b = (int) (l.c * 0.37);
    l.x0 = (int) (l.g * 2.6);
    l.P = roundToInt (W * 1.5 / 1800.0);
    l.J = (int) (2.0 * l.g + 2.0 * l.c);
    l.R = (int) ((float) l.J * 0.78f);
    l.R2 = (int) ((float) l.J * 0.78f * 0.8f);
    l.s = roundToInt (2.0 * W / 1800.0);

    const double c = l.c, g = l.g;
    const int t = l.t, b = l.b, ci = (int) c, c2 = (int) (2.0 * c);

    // Text scales with the window. Where there is room it stops shrinking at the smallest sizes;
    // the fader columns have none, so their labels keep scaling.
    l.faderLabelFont = (float) W * 0.011f;
    l.knobLabelFont = juce::jmax (minimumTextHeight, (float) W * 0.013f);
    l.mixLabelFont = juce::jmax (minimumTextHeight, (float) W * 0.014f);
    l.faderLabelHeight = attachedLabelHeight (l.faderLabelFont);
    l.knobLabelHeight = attachedLabelHeight (l.knobLabelFont);

    // Preset bar and power switch.
    l.presets = {(int) (W * 0.5 - W * 0.125), (int) (t * 0.08 - b * 0.1 - l.s), (int) (W * 0.25), (int) (b * 1.2)};
    const int barY = (int) (t * 0.08 - l.s);
    // At least a pixel wider than high, so they never get the dark square skin that hides their dark text.
    const int stepWidth = juce::jmax ((int) (b * 1.06), b + 1);
    l.previous = {(int) (l.presets.getX() - b * 1.106), barY, stepWidth, b};
    l.next = {(int) (l.presets.getRight() + b * 0.106), barY, stepWidth, b};
    l.power = {(int) (W * 0.92), barY, b, b};

    // The knobs hang from the top of the UP fader's label as it first sits at the row top.
    const int uy = t - l.faderLabelHeight;
    l.drive = {(int) (g * 0.5 + (l.x0 + ci)), (int) (uy + c * 0.6), c2, c2};

    const int fw = roundToInt (W * 0.278);
    l.frame = {(W - fw) / 2, (int) (H * 0.267), fw, (int) (H * 0.576)};

    const int k = (int) (l.drive.getRight() + g * 1.5) + c2;
    l.body = {(int) (k + g * 1.5), (int) (uy + c * 0.6), c2, c2};

    // Faders in two groups of three.
    const int I = l.body.getRight() + (int) (g * 0.5);
    const int K = l.x0 - (int) (c * 0.23);
    const int M = (l.x0 + ci + (int) (c * 0.27) - K) / 3;
    const int L = I - (int) (c * 0.27);
    const int N = (I + (int) (c * 1.23) - L) / 3;

    const auto fader = [&] (int x, int width, int hh)
    { return juce::Rectangle<int> (x, t + (l.J - hh) / 2, width, l.P + hh); };
    l.fat = fader (K, M, l.R2);
    l.up = fader (K + M, M, l.R);
    l.down = fader (K + 2 * M, M, l.R);
    l.gate = fader (L, N, l.R);
    l.tone = fader (L + N, N, l.R);
    l.out = fader (L + 2 * N, N, l.R2);

    l.valueFontHeight = (double) ((float) W * 0.011f);
    l.ampFontScale = juce::jmax (0.24, 6.0 / b); // "AMP" still fits the small disc at 6 pixels
    l.faderBoxHeight = (int) (c * 0.2);
    l.thumbSize = (double) ((float) b * 0.9f * 0.8f * 1.4f);

    l.panelLeft = l.x0;
    l.panelTop = t;
    l.panelRight = ci + I;
    l.panelBottom = l.J + t;

    // Sound triangles: four above, two below, symmetric about the centre line.
    const int tw = (int) (W * 0.0778) | 1;
    const int th = (int) (tw * 304.0 / 347.0);
    const int cx = W / 2, hw = tw / 2;
    const int y1 = (int) (H * 0.1743), y2 = (int) (H * 0.3743);
    const int a = (int) (W * 0.1415), d = (int) (W * 0.0555), e = (int) (W * 0.1);
    l.triangles = {juce::Rectangle<int> (cx - hw - d, y1, tw, th),  // Warp
                   juce::Rectangle<int> (cx + e - hw, y2, tw, th),  // Fuzz
                   juce::Rectangle<int> (cx - hw - a, y1, tw, th),  // Mouse
                   juce::Rectangle<int> (cx - hw - e, y2, tw, th),  // Wooly
                   juce::Rectangle<int> (cx + d - hw, y1, tw, th),  // Saw
                   juce::Rectangle<int> (cx + a - hw, y1, tw, th)}; // Bassy

    const int mw = (int) ((float) W * 0.12f);
    const int b9 = (int) ((float) b * 0.9f);
    const int mh = (int) ((float) b9 * 0.8f);
    l.mix = {cx - mw / 2, (int) (c * 0.18 + l.panelBottom - 2 * W / 900) + (b9 - mh) / 2, mw, mh};
    l.mixLift = (float) W * 0.5f / 900.0f;
    l.mixLabel = {l.mix.getRight(), l.mix.getY(), (int) (W * 0.08), mh};

    l.knobBox = {0, 0, (int) (c * 0.85), (int) (c * 0.4)};

    // AMP sits over the FAT fader, half-way between the panel's top edge and the DRIVE label.
    const int e2 = (int) (l.panelLeft * 0.174);
    const int ty = t - 2 * e2 - l.knobLabelHeight;
    l.amp = {l.fat.getX() + l.fat.getWidth() / 2 - b / 2,
             (l.driveLabel().getY() + ty) / 2 + roundToInt (11.0 * W / 1800.0) - b / 2, b, b};

    return l;
}

} // namespace torvane
