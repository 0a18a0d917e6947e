/*
 * Paints a picture button from copies cached at the screen's physical pixel size and takes clicks
 * inside a downward triangle.
 */
#include "editor/TriangleButton.h"

#include "look/Look.h"

namespace torvane
{

TriangleButton::TriangleButton()
    : juce::TextButton (juce::String())
{
}

bool TriangleButton::hitTest (int x, int y)
{
    const float half = (float) getWidth() * 0.5f;
    // The allowed distance from the centre line shrinks from half the width at the top to zero at
    // the bottom: at 100 by 80, y = 40 allows less than 25 either side.
    return (1.0f - (float) y / (float) getHeight()) * half > std::abs ((float) x - half);
}

void TriangleButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool)
{
    // An empty isLit counts as not lit.
    const bool lit = isLit && isLit();
    const float k = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int pw = (int) ((float) getWidth() * k);
    const int ph = (int) ((float) getHeight() * k);

    // Both copies are rebuilt together, so the off picture's size speaks for both.
    if (pw > 0 && ph > 0 &&
        (scaledOffImage.isNull() || scaledOffImage.getWidth() != pw || scaledOffImage.getHeight() != ph))
    {
        scaledOffImage = offImage.rescaled (pw, ph, juce::Graphics::highResamplingQuality);
        scaledOnImage = onImage.rescaled (pw, ph, juce::Graphics::highResamplingQuality);
    }

    // At k = 2 a 100 wide button draws its 200 cached pixels at scale 0.5, one to one, so cheap
    // resampling is enough.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);
    const auto& picture = lit ? scaledOnImage : scaledOffImage;

    if (picture.isValid() && !g.getClipBounds().isEmpty())
        g.drawImageTransformed (picture, juce::AffineTransform::scale (1.0f / k));

    g.setFont (Look::font ((float) getHeight() * 0.165f));
    g.setColour (juce::Colour (lit ? 0xff2fd6ba : shouldDrawButtonAsHighlighted ? 0xffe1e4e4 : 0xffb2b6b6));
    g.drawText (getButtonText(), 0, 0, getWidth(), juce::jmax (0, (int) ((float) getHeight() * 0.56f)),
                juce::Justification::centred, true);
}

} // namespace torvane
