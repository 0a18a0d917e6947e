#pragma once
// Offscreen drawing and pixel comparison for look-and-feel and widget tests.
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace torvane::test
{

inline juce::Image draw (int width, int height, const std::function<void (juce::Graphics&)>& paint, float scale = 1.0f)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) width * scale),
                       juce::roundToInt ((float) height * scale), true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    paint (g);
    return image;
}

// Largest difference of any channel of any pixel; images of other sizes differ by 256.
inline int maxDifference (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return 256;

    int worst = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            worst = juce::jmax (worst, std::abs (p.getAlpha() - q.getAlpha()), std::abs (p.getRed() - q.getRed()));
            worst = juce::jmax (worst, std::abs (p.getGreen() - q.getGreen()), std::abs (p.getBlue() - q.getBlue()));
        }
    return worst;
}

inline bool isBlank (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

inline int maxAlpha (const juce::Image& image)
{
    int most = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            most = juce::jmax (most, (int) image.getPixelAt (x, y).getAlpha());
    return most;
}

// Puts a component on the desktop as its own window (needs an X display) and moves the
// main mouse over it or away from it, as a user's pointer would.
class DesktopPointer
{
public:
    explicit DesktopPointer (juce::Component& c)
        : component (c)
    {
        component.addToDesktop (0);
        component.setVisible (true);
    }

    ~DesktopPointer()
    {
        moveTo ({-100.0f, -100.0f});
        component.removeFromDesktop();
    }

    // The framework reads the live pointer for hover, so the real pointer moves too; tests
    // that use this share one display's pointer and must not run at the same time.
    void moveTo (juce::Point<float> local)
    {
        juce::Desktop::setMousePosition (component.localPointToGlobal (local).roundToInt());

        if (auto* peer = component.getPeer())
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, local, {},
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    juce::Time::currentTimeMillis());
    }

    void hover() { moveTo (component.getLocalBounds().getCentre().toFloat()); }
    void leave() { moveTo ({-100.0f, -100.0f}); }

private:
    juce::Component& component;
};

} // namespace torvane::test
