// libFuzzer target for preset reading: the bytes of a preset file go through the same
// steps as TorvaneProcessor::loadPresetFile up to the state swap. Built with
// TORVANE_FUZZ_UNGUARDED it feeds the framework's reader directly, which is how the
// malformed files kept in tests/data/presets/malformed were found.
#include "processor/PresetFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > (std::size_t) torvane::maxPresetFileBytes)
        return 0;

#if !TORVANE_FUZZ_UNGUARDED
    if (!torvane::isWellFormedValueTree (data, size))
        return 0;
#endif

    auto tree = juce::ValueTree::readFromData (data, size);
    torvane::upgradeLegacyState (tree);
    for (const char* id : {"Out", "Sound", "Gate"})
        torvane::findParameterEntry (tree, id).getProperty ("value");
    return 0;
}
