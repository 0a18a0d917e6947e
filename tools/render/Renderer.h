#pragma once

#include "common/AudioInput.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace torvane
{
class TorvaneProcessor;
}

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

/** Takes --set, --preset, --block, --seed or --random-blocks at args[i] (advancing i past its
    value) and returns true, with error set when its value is wrong; false for any other argument. */
bool parseProcessingOption (const juce::StringArray& args, int& i, Options& options, juce::String& error);

/** Parses the command line (without the program name). Returns an error text on failure. */
juce::String parseArguments (const juce::StringArray& args, Options& options);

/** Runs the processor over the input file as a host would and writes a float WAV.
    Never leaves a partial output behind. Returns an error text on failure. */
juce::String render (const Options& options);

juce::String usage();

/** Loads the options' preset, then applies their --set values. Returns an error text on failure. */
juce::String applySettings (TorvaneProcessor& processor, const Options& options);

/** Prepares the processor for the audio's layout and rate and runs it over the audio in place,
    in the options' block sizes, as a host would, calling afterBlock after each block.
    Returns an error text on failure. */
juce::String processThrough (TorvaneProcessor& processor, juce::AudioBuffer<float>& audio, double sampleRate,
                             const Options& options, const std::function<void (int samplesDone)>& afterBlock = {});
} // namespace torvane::render
