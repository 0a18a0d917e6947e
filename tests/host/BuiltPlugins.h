#pragma once

// Finds and loads the plug-ins this build made, and nothing else a machine has installed:
// the test program runs with a private, empty home (so ~/.vst3 and ~/.lv2 are empty), each
// format searches only the build's own folder, a plug-in is picked by its identifier, and
// the module that ends up mapped into the process must be the build's file.
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>
#include <string>

namespace torvane::test
{
/** One of the build's plug-ins in one format, as a host identifies it. */
struct BuiltPlugin
{
    const char* formatName;  // "VST3" or "LV2"
    std::string bundle;      // the bundle folder the build made
    std::string module;      // the shared object inside it that must be loaded
    juce::String identifier; // VST3: the class identity's hash; LV2: the plug-in's URI
};

/** The VST3 host's identity of a plug-in class: a hash of the four 32-bit words of the
    component's class ID, which the framework's wrapper builds from two fixed words and the
    manufacturer and plug-in codes. */
int vst3ClassHash (uint32_t word1, uint32_t word2, const char* manufacturerCode, const char* pluginCode);

/** A new host object for the plug-in's format. */
std::unique_ptr<juce::AudioPluginFormat> makeFormat (const BuiltPlugin& plugin);

/** Searches only the folder holding the plug-in's bundle and returns the one description
    whose identifier matches, or nullptr after reporting what was found instead. */
std::unique_ptr<juce::PluginDescription> findBuiltPlugin (juce::AudioPluginFormat& format, const BuiltPlugin& plugin);

/** Empty when every module named like the plug-in's in `maps` (the text of /proc/<pid>/maps)
    lies in `buildTree` and the plug-in's own module is among them; otherwise what is wrong. */
std::string checkMappedModules (const BuiltPlugin& plugin, const std::string& maps, const std::string& buildTree);

/** checkMappedModules for this process and this build. */
std::string checkLoadedModule (const BuiltPlugin& plugin);

/** The private home the test program runs with. */
juce::File privateHome();
} // namespace torvane::test

namespace torvane::test
{
/** The plug-in this build made, and the test-only probe that allocates in every block. */
BuiltPlugin torvaneVst3();
BuiltPlugin torvaneLv2();
BuiltPlugin probeVst3();
BuiltPlugin probeLv2();
} // namespace torvane::test
