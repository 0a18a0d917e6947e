// Builds the factory preset files from their readable source. Each section of the source
// is one preset:
//
//   [0Crunch Rhythm]            file name without ".tvz"; the first character is the category
//   about = One line saying what it is for.
//   Sound = Mouse               every parameter but Out, in its own units or item name
//   ...
//
// Usage: torvane-presetc SOURCE OUTPUT_DIRECTORY
#include "processor/ParameterText.h"
#include "processor/Parameters.h"
#include "processor/TorvaneProcessor.h"

#include <iostream>

namespace
{
struct Preset
{
    juce::String name, about;
    // The heading's line in the source, counted from 1, used in build's error messages.
    int line = 0;
    juce::StringPairArray values;
};

// Appends to presets as headings appear and returns at the first error with its line number; an
// empty string means success. Whether parameters are known or complete is left to build.
juce::String parse (const juce::StringArray& lines, std::vector<Preset>& presets)
{
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto line = lines[i].trim();
        const auto where = "line " + juce::String (i + 1) + ": ";
        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;

        if (line.startsWithChar ('[') && line.endsWithChar (']'))
        {
            // Drops the two brackets and keeps the heading's own line number. Key lines that
            // follow go to this last entry.
            presets.push_back ({line.substring (1, line.length() - 1), {}, i + 1, {}});
            if (presets.back().name.isEmpty() || presets.back().name.containsAnyOf ("/\\:*?\"<>|"))
                return where + "a preset needs a file name without path characters";
            continue;
        }

        // A key line before the first heading has no preset to belong to and is refused here.
        if (presets.empty() || !line.containsChar ('='))
            return where + "expected [name] or key = value";

        // Splits at the first equals sign only, so a value may contain further ones.
        const auto key = line.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto value = line.fromFirstOccurrenceOf ("=", false, false).trim();
        auto& preset = presets.back();
        if (key == "about")
            preset.about = value;
        else if (preset.values.containsKey (key))
            return where + key + " is set twice in " + preset.name;
        else
            preset.values.set (key, value);
    }
    return {};
}

// Checks one preset against the plug-in's real parameters and writes it as a binary ValueTree.
// Nothing is written until every value has been converted.
juce::String build (const Preset& preset, const juce::File& directory)
{
    const auto context = preset.name + " (line " + juce::String (preset.line) + "): ";
    if (preset.about.isEmpty())
        return context + "every preset says what it is for (about = ...)";

    // Never processes audio; it supplies the parameter objects whose ranges and text rules convert
    // the values.
    torvane::TorvaneProcessor processor;
    juce::ValueTree tree ("Parameters");

    // Runs before the check for missing parameters, so a misspelt key is reported by the name in
    // the source and not as the absence of the right one.
    for (const auto& key : preset.values.getAllKeys())
        if (!torvane::parameterIDs().contains (key) || key == torvane::ParamID::out)
            return context + "unknown or not presettable parameter " + key;

    for (const auto& id : torvane::parameterIDs())
    {
        if (id == torvane::ParamID::out)
            continue; // loading a preset never changes the output level
        // A preset has to set each parameter except Out; there is no silent fallback to a default.
        if (!preset.values.containsKey (id))
            return context + "missing " + id;

        auto* parameter = processor.parameters.getParameter (id);
        float normalised = 0.0f;
        if (auto error = torvane::normalisedValueFromText (*parameter, preset.values[id], normalised);
            error.isNotEmpty())
            return context + error;

        // The text becomes a 0 to 1 value first and is then mapped back, so the file stores the
        // parameter's own units.
        const auto value = parameter->convertFrom0to1 (normalised);
        tree.appendChild (juce::ValueTree ("PARAM", {{"id", id}, {"value", value}}), nullptr);
    }

    const auto file = directory.getChildFile (preset.name + ".tvz");
    juce::MemoryOutputStream data;
    tree.writeToStream (data);
    if (!file.replaceWithData (data.getData(), data.getDataSize()))
        return "cannot write " + file.getFullPathName();
    return {};
}
} // namespace

int main (int argc, char* argv[])
{
    // Keeps JUCE's message manager alive for as long as the processors built below exist.
    juce::ScopedJuceInitialiser_GUI juce;
    if (argc != 3)
    {
        std::cerr << "usage: torvane-presetc SOURCE OUTPUT_DIRECTORY\n";
        return 2;
    }

    // Relative arguments are resolved against the working directory; getChildFile takes an
    // absolute path as it is.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto source = cwd.getChildFile (argv[1]);
    const auto directory = cwd.getChildFile (argv[2]);

    juce::StringArray lines;
    source.readLines (lines);
    if (!source.existsAsFile() || lines.isEmpty())
    {
        std::cerr << "torvane-presetc: cannot read " << source.getFullPathName() << "\n";
        return 1;
    }

    std::vector<Preset> presets;
    auto error = parse (lines, presets);
    if (error.isEmpty() && presets.empty())
        error = "no presets in " + source.getFullPathName();

    // Two presets with one name would write to the same file, the second replacing the first.
    juce::StringArray names;
    for (const auto& preset : presets)
    {
        if (error.isNotEmpty())
            break;
        if (names.contains (preset.name))
            error = "two presets named " + preset.name;
        names.add (preset.name);
    }

    // Reached only when the source has parsed and the names are unique, so those errors leave the
    // existing folder untouched.
    if (error.isEmpty())
    {
        // Start from an empty folder so a renamed preset leaves no stale file behind.
        directory.deleteRecursively();
        directory.createDirectory();
        for (const auto& preset : presets)
            if ((error = build (preset, directory)).isNotEmpty())
                break;
    }

    if (error.isNotEmpty())
    {
        std::cerr << "torvane-presetc: " << error << "\n";
        return 1;
    }
    std::cout << "torvane-presetc: wrote " << presets.size() << " presets to " << directory.getFullPathName() << "\n";
    return 0;
}
