#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

namespace torvane
{
class TorvaneProcessor;

// Rendered backdrops (the owner's background under the display plus the blended triangle
// pictures), one per brightness level, at one physical size at a time, shared by every
// display of the process.
struct BackdropCache
{
    int pixelWidth = 0, pixelHeight = 0;
    std::array<juce::Image, 9> backdrops;
    int renders = 0; // backdrops drawn since the cache was made, for checks that frames only copy them
};

// The display's animation state and its drawing.
class ArcState
{
public:
    static constexpr int numBands = 5;

    // 0 at -54 dBFS (band 0) rising to 1 at -6 dBFS; higher bands are offset down to -74 ... -26 dBFS.
    static float bandLevel (float peak, int band) noexcept;
    // The pseudo-noise the arcs wander with: smooth in both position and time, within -1 ... 1.
    static float noise (float x, float t) noexcept;

    // One 50 ms step: smoothing, arc levels, backdrop level, phase. True when something must be redrawn.
    bool advance (const std::array<float, numBands>& levels, float overdrive, float drive);

    // Draws the backdrop (rendering it into the cache when needed), the arcs and the central glow.
    void render (juce::Graphics&, juce::Rectangle<float> bounds, const std::function<void (juce::Graphics&)>& painter,
                 const std::array<juce::Image, 3>& triangles);

    // The inner triangle: the display's outline triangle moved inward by the frame margin.
    static juce::Path innerTriangle (juce::Rectangle<float> bounds);
    static juce::Rectangle<int> innerTriangleBox (float width, float height);

    void clearForBypass() noexcept;

    juce::Colour colour{0xff7fe7e3};
    juce::SharedResourcePointer<BackdropCache> cache;
    juce::Random random;
    std::array<float, numBands> smoothed{};
    std::array<float, 3> arcLevel{};
    float overdrive = 0, phase = 0, peak = 0;
    int backdropIndex = 0;

private:
    // One jittering line of an arc, ready to stroke.
    struct Strand
    {
        juce::Path path, spark; // no spark this frame when empty
        float bright = 0;
        juce::Colour glow, hot, core;
    };

    void traceArc (std::vector<Strand>&, juce::Point<float> from, juce::Point<float> to, float level, float s,
                   int index) const;
    void drawGlow (juce::Graphics&, juce::Rectangle<float> bounds, float scale, float s);
    void upsample (const juce::Image& from, juce::Image& to, juce::Rectangle<int> box, int factor);

    // Kept from frame to frame, so a frame reuses their memory.
    std::vector<Strand> strandScratch;
    std::vector<juce::uint16> upsampleScratch;
    juce::Image glowLayer, glowFull;
};

// The animated neon triangle: arcs crawl along its tubes with five band levels of the output,
// the backdrop brightens with the loudest band, and Drive sets colour, jitter and strands.
// It only takes the levels the processor's band meter left; it analyses nothing itself.
class SpectrumAnalyzer : public juce::Component, private juce::Timer
{
public:
    explicit SpectrumAnalyzer (TorvaneProcessor&);
    ~SpectrumAnalyzer() override;

    void paint (juce::Graphics&) override;

    // Paints what lies behind the display, in the display's coordinates; set before the first paint.
    std::function<void (juce::Graphics&)> backgroundPainter;

private:
    friend struct SpectrumAnalyzerAccess;

    void timerCallback() override;

    TorvaneProcessor& processor;
    ArcState state;
    std::array<juce::Image, 3> triangleImages;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumAnalyzer)
};

} // namespace torvane
