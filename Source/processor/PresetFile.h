#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace torvane
{
/** Preset files (".tvz") hold one value tree in the framework's binary stream
    format: a "Parameters" root with one "PARAM" child per parameter carrying "id"
    and "value". Older files use other IDs and switches; they are upgraded in memory. */

/** Renames legacy IDs, folds the old Warp gate into Gate and drops retired switches. */
void upgradeLegacyState (juce::ValueTree& tree);

/** The child whose "id" equals id exactly, or an invalid tree. */
juce::ValueTree findParameterEntry (const juce::ValueTree& tree, const juce::String& id);

/** Largest preset file read; real presets are a few hundred bytes. */
inline constexpr juce::int64 maxPresetFileBytes = 64 * 1024;

/** Checks that bytes are one complete value tree as the framework writes it, with
    every count and length inside the data and nesting kept shallow, so that reading
    it can neither run away with memory nor recurse without end. */
bool isWellFormedValueTree (const void* data, size_t numBytes);

/** Reads a preset file. An empty file gives an empty "Parameters" tree (a preset
    without entries); false when the file cannot be opened or is not a well-formed tree. */
bool readPresetTree (const juce::File& file, juce::ValueTree& result);
} // namespace torvane
