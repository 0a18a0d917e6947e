#pragma once

// What the picture tools (torvane-snapshot, torvane-display-frame) share: how they write a
// picture and how their command line behaves.
#include "helpers/QuietX11.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace torvane::tools
{
/** Writes a PNG beside the target and moves it into place only when complete, so a run that
    fails leaves the previous picture as it was. Returns the reason it failed, or empty. */
inline juce::String writePicture (const juce::Image& image, const juce::File& output)
{
    juce::TemporaryFile temporary (output);
    {
        juce::FileOutputStream stream (temporary.getFile());
        if (!stream.openedOk() || !juce::PNGImageFormat().writeImageToStream (image, stream))
            return "cannot write " + output.getFullPathName();
    }
    if (!temporary.overwriteTargetFileWithTemporary())
        return "cannot move the picture to " + output.getFullPathName();

    std::cout << "wrote " << output.getFullPathName() << " (" << image.getWidth() << " x " << image.getHeight()
              << ")\n";
    return {};
}

/** --help prints the usage; a bad command line exits 2 and a failed run 1, each with a
    one-line reason on stderr. parse (args, options) and run (options) return that reason. */
template <typename Options, typename Parse, typename Run>
int runPictureTool (int argc, char* argv[], const char* name, const char* usage, Parse parse, Run run)
{
    torvane::test::ignoreX11Errors();
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << usage;
        return 0;
    }

    Options options;
    if (auto error = parse (args, options); error.isNotEmpty())
    {
        std::cerr << name << ": " << error << " (--help for usage)\n";
        return 2;
    }
    if (auto error = run (options); error.isNotEmpty())
    {
        std::cerr << name << ": " << error << "\n";
        return 1;
    }
    return 0;
}
} // namespace torvane::tools
