#pragma once

#include <juce_core/juce_core.h>

namespace torvane::test
{
/** A fresh directory that is deleted with everything in it when the guard goes. */
class TemporaryDirectory
{
public:
    // A unique name, not the first free one: tests run in parallel processes, and two that
    // picked the same free name would share, and delete, each other's files.
    TemporaryDirectory()
        : directory (juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("torvane-test-" + juce::Uuid().toString()))
    {
        directory.createDirectory();
    }

    ~TemporaryDirectory() { directory.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return directory.getChildFile (name); }
    const juce::File& path() const { return directory; }

private:
    juce::File directory;
};
} // namespace torvane::test
