/*
 * Turns the command line into Options, passes them to render and reports the result as the exit
 * code: 0 for success or help, 2 for bad arguments, 1 for a failed render.
 */
#include "Renderer.h"

#include <iostream>

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // Comes before parsing, which would refuse --help as an unknown option.
    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::cout << torvane::render::usage();
        return 0;
    }

    torvane::render::Options options;
    if (auto error = torvane::render::parseArguments (args, options); error.isNotEmpty())
    {
        std::cerr << "torvane-render: " << error << " (--help for usage)\n";
        return 2;
    }

    if (auto error = torvane::render::render (options); error.isNotEmpty())
    {
        std::cerr << "torvane-render: " << error << "\n";
        return 1;
    }
    return 0;
}
