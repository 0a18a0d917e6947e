// The band display's cost on the message thread: one frame (a tick and a repaint) at the
// editor's default and largest sizes, at display scale 1 and 2, in the worst case (full
// drive, every band at 1: four strands per arc, sparks) and a common one (middle drive,
// moving levels), and the cost of rendering one backdrop. share_of_core is the part of one
// core the display takes at its 20 frames a second.
#include "editor/TorvaneProcessorEditor.h"
#include "look/SpectrumAnalyzer.h"
#include "processor/TorvaneProcessor.h"

#include "TorvaneArt.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace torvane
{
struct SpectrumAnalyzerAccess
{
    static ArcState& state (SpectrumAnalyzer& a) { return a.state; }
};
} // namespace torvane

namespace
{
using namespace torvane;

// The editor's own display, with the editor's background painter.
struct Fixture
{
    Fixture()
    {
        editor.reset (processor.createEditorIfNeeded());
        for (auto* child : editor->getChildren())
            for (auto* grandChild : child->getChildren())
                if (auto* a = dynamic_cast<SpectrumAnalyzer*> (grandChild))
                    analyser = a;
        triangles = {
            juce::ImageCache::getFromMemory (TorvaneArt::band_triangle_0_png, TorvaneArt::band_triangle_0_pngSize),
            juce::ImageCache::getFromMemory (TorvaneArt::band_triangle_1_png, TorvaneArt::band_triangle_1_pngSize),
            juce::ImageCache::getFromMemory (TorvaneArt::band_triangle_2_png, TorvaneArt::band_triangle_2_pngSize)};
    }

    void setEditorWidth (int width) { editor->setSize (width, width * 7 / 18); }

    juce::ScopedJuceInitialiser_GUI juce;
    TorvaneProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    SpectrumAnalyzer* analyser = nullptr;
    std::array<juce::Image, 3> triangles;
};

void reportShare (benchmark::State& state)
{
    // Inverted rate: seconds per (iterations / 20) = the share of a core at 20 frames a second.
    state.counters["share_of_core"] = benchmark::Counter ((double) state.iterations() / 20.0,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Args: editor width, display scale x 10, worst case (1) or common case (0).
void displayFrame (benchmark::State& state)
{
    Fixture f;
    f.setEditorWidth ((int) state.range (0));
    const float scale = (float) state.range (1) / 10.0f;
    const bool worst = state.range (2) != 0;

    auto& arcs = SpectrumAnalyzerAccess::state (*f.analyser);
    const auto bounds = f.analyser->getLocalBounds().toFloat();
    juce::Image target (juce::Image::ARGB, (int) (bounds.getWidth() * scale), (int) (bounds.getHeight() * scale), true);

    int tick = 0;
    const auto frame = [&]
    {
        std::array<float, ArcState::numBands> levels;
        for (int i = 0; i < ArcState::numBands; ++i)
            levels[(size_t) i] = worst ? 1.0f : 0.55f + 0.35f * std::sin (0.37f * (float) tick + (float) i);
        arcs.advance (levels, worst ? 1.0f : 0.26f, worst ? 1.0f : 0.5f);
        ++tick;

        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (scale));
        arcs.render (g, bounds, f.analyser->backgroundPainter, f.triangles);
        benchmark::DoNotOptimize (target.getPixelData());
    };

    // Every backdrop these levels reach is rendered once per size (displayBackdrop's cost), not
    // per frame: rendered here first, or a run's figure would carry a share of them that
    // depends on how many frames it ran.
    for (int i = 0; i < 200; ++i)
        frame();
    tick = 0;
    const int rendersBefore = arcs.cache->renders;

    for (auto _ : state)
        frame();
    reportShare (state);
    state.counters["backdrop_renders"] = (double) (arcs.cache->renders - rendersBefore);
}

// Args: editor width, display scale x 10.
void displayBackdrop (benchmark::State& state)
{
    Fixture f;
    f.setEditorWidth ((int) state.range (0));
    const float scale = (float) state.range (1) / 10.0f;

    auto& arcs = SpectrumAnalyzerAccess::state (*f.analyser);
    arcs.backdropIndex = 6; // a blend of two pictures, the usual case
    const auto bounds = f.analyser->getLocalBounds().toFloat();
    juce::Image target (juce::Image::ARGB, (int) (bounds.getWidth() * scale), (int) (bounds.getHeight() * scale), true);

    for (auto _ : state)
    {
        arcs.cache->pixelWidth = 0; // forget the cache, so the frame renders its backdrop again
        juce::Graphics g (target);
        g.addTransform (juce::AffineTransform::scale (scale));
        arcs.render (g, bounds, f.analyser->backgroundPainter, f.triangles);
    }
}

} // namespace

BENCHMARK (displayFrame)
    ->ArgNames ({"width", "scale10", "worst"})
    ->Args ({900, 10, 1})
    ->Args ({900, 10, 0})
    ->Args ({900, 20, 1})
    ->Args ({900, 20, 0})
    ->Args ({1800, 10, 1})
    ->Args ({1800, 10, 0})
    ->Args ({1800, 20, 1})
    ->Args ({1800, 20, 0})
    ->Unit (benchmark::kMillisecond);

BENCHMARK (displayBackdrop)
    ->ArgNames ({"width", "scale10"})
    ->Args ({900, 10})
    ->Args ({900, 20})
    ->Args ({1800, 10})
    ->Args ({1800, 20})
    ->Unit (benchmark::kMillisecond);
