#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <utility>
#include <vector>

namespace torvane::render
{
struct Options
{
    juce::File input, output;
    juce::File preset;                                           // loaded before the --set values, when given
    std::vector<std::pair<juce::String, juce::String>> settings; // parameter ID, value text
    int blockSize = 512;
    bool randomBlocks = false;
    juce::int64 seed = 1;
};

/** Parses the command line (without the program name). Returns an error text on failure. */
juce::String parseArguments (const juce::StringArray& args, Options& options);

/** Runs the processor over the input file as a host would and writes a float WAV.
    Never leaves a partial output behind. Returns an error text on failure. */
juce::String render (const Options& options);

juce::String usage();
} // namespace torvane::render
