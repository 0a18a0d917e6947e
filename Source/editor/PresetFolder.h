#pragma once

#include <juce_core/juce_core.h>

namespace torvane
{

// Factory presets live in a folder beside the plug-in's own module file (the shared library
// the host loaded). The first character of a preset's file name is its category.
namespace presets
{
    // The six category sub-menus, by first character "0" to "5".
    inline const char* const categories[] = {"Guitar", "Bass", "Synth", "Drums", "Keys", "Destroy"};

    // The first of the places a bundle or an install may keep them that exists; none gives an empty path.
    juce::File findFolder (const juce::File& moduleFile);

    // Every "*.tvz" entry of the folder that is not hidden, sorted by full path, case-sensitively.
    juce::Array<juce::File> scan (const juce::File& folder);

    // The file name without its extension and without its category character.
    juce::String presetDisplayName (const juce::File& file);

    // 0 to 5, or -1 for a name that starts with no category character.
    int category (const juce::File& file);
} // namespace presets

} // namespace torvane
