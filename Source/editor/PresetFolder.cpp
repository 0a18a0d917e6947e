/*
 * Finds the factory presets near a module file, lists them in path order, and reads each one's
 * display name and category from its file name alone, without opening the preset.
 */
#include "editor/PresetFolder.h"

namespace torvane::presets
{

juce::File findFolder (const juce::File& moduleFile)
{
    const auto parent = moduleFile.getParentDirectory();
    // For a module at /a/T/Contents/bin/T.so the first candidate is
    // /a/T/Contents/Resources/Presets.
    const juce::File candidates[] = {
        parent.getParentDirectory().getParentDirectory().getChildFile ("Contents/Resources/Presets"),
        parent.getChildFile ("Resources/Presets"), parent.getParentDirectory().getChildFile ("Resources/Presets"),
        parent.getChildFile ("Contents/Resources/Presets")};

    for (const auto& folder : candidates)
        if (folder.isDirectory())
            return folder;
    return {};
}

juce::Array<juce::File> scan (const juce::File& folder)
{
    juce::Array<juce::File> files;
    // findFolder's empty path means no presets, so it gives an empty list.
    if (folder == juce::File())
        return files;

    for (const auto& entry : juce::RangedDirectoryIterator (
             folder, false, "*.tvz", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
        files.add (entry.getFile());

    // The framework's file order compares full paths by character code.
    files.sort();
    return files;
}

juce::String presetDisplayName (const juce::File& file)
{
    // "0Crunch.tvz" is shown as "Crunch" and falls in category 0.
    return file.getFileNameWithoutExtension().substring (1);
}

int category (const juce::File& file)
{
    const auto name = file.getFileNameWithoutExtension();
    for (int i = 0; i < 6; ++i)
        if (name.startsWith (juce::String (i)))
            return i;
    return -1;
}

} // namespace torvane::presets
