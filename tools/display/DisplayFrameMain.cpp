// One frame of the band display in a fixed state, drawn over the editor's own background, for
// before/after pictures of the display's drawing: the same settings and seed always give the
// same frame.
#include "common/PictureTool.h"
#include "look/SpectrumAnalyzer.h"
#include "processor/ParameterText.h"
#include "processor/TorvaneProcessor.h"

#include "TorvaneArt.h"

#include <iostream>

namespace torvane
{
// Hands out a reference to the display's own state, not a copy, so the seed and the steps that
// drawFrame applies are what it later renders.
struct SpectrumAnalyzerAccess
{
    static ArcState& state (SpectrumAnalyzer& a) { return a.state; }
};
} // namespace torvane

namespace
{
const char* const usageText =
    "usage: torvane-display-frame OUT.png [--width W] [--scale K] [--drive D] [--level L] [--ticks N] [--seed S]\n"
    "  --width W   editor width in logical pixels, 450 to 1800 (default 900; the display is 27.8 % of it)\n"
    "  --scale K   display scale factor, 1 or 2 (default 1)\n"
    "  --drive D   normalised Drive, 0 to 1 (default 1: full Drive)\n"
    "  --level L   every band's level, 0 to 1 (default 1)\n"
    "  --ticks N   animation steps before the frame (default 12)\n"
    "  --seed S    seed of the phase jitter (default 1)\n";

// The defaults apply to whatever the command line leaves out and have to agree with the usage
// text. The output has no default; parse sets it last, once the rest has been accepted.
struct Options
{
    juce::File output;
    int width = 900, ticks = 12;
    juce::int64 seed = 1;
    double scale = 1.0, drive = 1.0, level = 1.0;
};

// Returns the reason for the first bad argument, or an empty string on success. Options and the
// output name may come in any order, and a repeated option keeps its last value.
juce::String parse (const juce::StringArray& args, Options& o)
{
    juce::StringArray positional;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // False for the last argument, so an option at the end without its value matches none of
        // the branches below and is reported as unknown or missing its value.
        const bool hasValue = i + 1 < args.size();
        juce::int64 whole = 0;
        if (arg == "--width" && hasValue)
        {
            if (!torvane::parseWholeNumber (args[++i], whole) || whole < 450 || whole > 1800)
                return "--width needs a whole number from 450 to 1800";
            o.width = (int) whole;
        }
        else if (arg == "--ticks" && hasValue)
        {
            if (!torvane::parseWholeNumber (args[++i], whole) || whole < 1 || whole > 10000)
                return "--ticks needs a whole number from 1 to 10000";
            o.ticks = (int) whole;
        }
        else if (arg == "--seed" && hasValue)
        {
            if (!torvane::parseWholeNumber (args[++i], o.seed))
                return "--seed needs a whole number";
        }
        else if ((arg == "--scale" || arg == "--drive" || arg == "--level") && hasValue)
        {
            double value = 0.0;
            // The three fractional options share this branch: the scale may run from 0.5 to 4, the
            // other two from 0 to 1. The same flag picks the limits, the error text and the field
            // that is set.
            const bool isScale = arg == "--scale";
            if (!torvane::parseNumber (args[++i], value) || value < (isScale ? 0.5 : 0.0) ||
                value > (isScale ? 4.0 : 1.0))
                return arg + (isScale ? " needs a number from 0.5 to 4" : " needs a number from 0 to 1");
            (isScale ? o.scale : arg == "--drive" ? o.drive : o.level) = value;
        }
        else if (arg.startsWith ("--"))
            return "unknown option or missing value: " + arg;
        else
            positional.add (arg);
    }
    if (positional.size() != 1)
        return "expected one output file";
    // A relative name is taken from the working directory; an absolute path is kept as it is.
    o.output = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]);
    return {};
}

// Builds a real editor, sets the display's state by hand, steps it and renders it into an image.
// Returns the reason it failed, or an empty string.
juce::String drawFrame (const Options& o)
{
    torvane::TorvaneProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    // Multiplies before dividing, since 7 / 18 alone is 0 in whole numbers: a width of 900 gives
    // 350, and 450 gives 175. Setting the size also lays out the children, which gives the display
    // its bounds.
    editor->setSize (o.width, o.width * 7 / 18);

    // Looks exactly two levels below the editor. If the display is moved to another depth, this
    // search has to follow it.
    torvane::SpectrumAnalyzer* analyser = nullptr;
    for (auto* child : editor->getChildren())
        for (auto* grandChild : child->getChildren())
            if (auto* a = dynamic_cast<torvane::SpectrumAnalyzer*> (grandChild))
                analyser = a;
    if (analyser == nullptr)
        return "the editor has no band display";

    auto& state = torvane::SpectrumAnalyzerAccess::state (*analyser);
    // Seeded before the first step, because the steps draw on this generator; seeding later would
    // let the jitter differ between runs.
    state.random.setSeed (o.seed);
    const auto drive = (float) o.drive;
    // Zero up to a Drive of 0.32, then rising in a straight line to 1 at full Drive: 0.66 gives
    // 0.34 / 0.68 = 0.5.
    const float overdrive = juce::jlimit (0.0f, 1.0f, (drive - 0.32f) / 0.68f);
    std::array<float, torvane::ArcState::numBands> levels;
    levels.fill ((float) o.level);
    // Advances the state directly and not by a timer, so the frame depends on the number of steps
    // and not on elapsed time.
    for (int i = 0; i < o.ticks; ++i)
        state.advance (levels, overdrive, drive);

    const auto bounds = analyser->getLocalBounds().toFloat();
    const std::array<juce::Image, 3> triangles{
        juce::ImageCache::getFromMemory (TorvaneArt::band_triangle_0_png, TorvaneArt::band_triangle_0_pngSize),
        juce::ImageCache::getFromMemory (TorvaneArt::band_triangle_1_png, TorvaneArt::band_triangle_1_pngSize),
        juce::ImageCache::getFromMemory (TorvaneArt::band_triangle_2_png, TorvaneArt::band_triangle_2_pngSize)};
    const auto scale = (float) o.scale;
    juce::Image image (juce::Image::ARGB, (int) (bounds.getWidth() * scale), (int) (bounds.getHeight() * scale),
                       true);
    {
        // Scoped so that drawing has finished before the image is written. The transform lets
        // render work in logical coordinates whatever the scale.
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        state.render (g, bounds, analyser->backgroundPainter, triangles);
    }
    // A JUCE editor must be deleted before its processor. The analyser pointer dangles from here
    // on, so nothing below may use it.
    editor.reset();

    return torvane::tools::writePicture (image, o.output);
}
} // namespace

int main (int argc, char* argv[])
{
    // Options has to be named because the template cannot deduce it from the arguments.
    return torvane::tools::runPictureTool<Options> (argc, argv, "torvane-display-frame", usageText, parse, drawFrame);
}
