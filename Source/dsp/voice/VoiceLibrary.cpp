/*
 * Builds the weight sets for voices 1 to 5 from named memory blocks and hands them out as raw
 * pointers. The constructor runs load for each file, then drops a model whose kind or equaliser
 * does not fit its voice and notes the reason in problems. embedded makes one shared library from
 * the resources in the binary. The library keeps ownership, so it must outlive what weightsFor
 * returns.
 */
#include "dsp/voice/VoiceLibrary.h"

#if TORVANE_EMBEDDED_VOICES
#include <TorvaneVoiceData.h>
#endif

namespace torvane::dsp
{
namespace
{
    template <typename Weights>
    std::unique_ptr<Weights> load (const VoiceLibrary::Lookup& lookup, const char* name, juce::StringArray& problems)
    {
        size_t size = 0;
        const auto* data = lookup (name, size);
        // A missing block adds no entry to problems, so a build without embedded voices gives
        // empty voices and an empty list.
        if (data == nullptr)
            return {};

        auto weights = std::make_unique<Weights>();
        if (const auto result = Weights::loadFromMemory (data, size, *weights); result.failed())
        {
            problems.add (juce::String (name) + ": " + result.getErrorMessage());
            return {};
        }
        return weights;
    }
} // namespace

VoiceLibrary::VoiceLibrary (const Lookup& lookup)
{
    for (int voice = 1; voice <= 5; ++voice)
    {
        models[(size_t) voice] = load<VoiceModelWeights> (lookup, modelFiles[voice], problems);
        if (eqFiles[voice] != nullptr)
            eqs[(size_t) voice] = load<NeuralEqWeights> (lookup, eqFiles[voice], problems);

        // Only voices with an equaliser file take a features model: fuzz.tvw of that kind is
        // rejected, and so is saw.tvw of another kind.
        const auto wantsFeatures = eqFiles[voice] != nullptr;
        if (auto& model = models[(size_t) voice];
            model != nullptr && (model->kind == VoiceModelWeights::Kind::features) != wantsFeatures)
        {
            problems.add (juce::String (modelFiles[voice]) + ": wrong kind of model for this voice");
            model.reset();
        }
        if (wantsFeatures && models[(size_t) voice] != nullptr && eqs[(size_t) voice] == nullptr)
        {
            problems.add (juce::String (modelFiles[voice]) + ": no equaliser set beside it");
            models[(size_t) voice].reset();
        }
    }
}

VoiceEngine::Weights VoiceLibrary::weightsFor (int voice) const noexcept
{
    if (voice < 1 || voice > 5)
        return {};
    return {models[(size_t) voice].get(), eqs[(size_t) voice].get()};
}

const VoiceLibrary& VoiceLibrary::embedded()
{
    // Built on the first call, thread-safely, so that caller pays for the parsing.
    static const VoiceLibrary library (
        [] (const char* fileName, size_t& size) -> const void*
        {
#if TORVANE_EMBEDDED_VOICES
            // Resource names are file names with the dot made an underscore.
            const auto resource = juce::String (fileName).replaceCharacter ('.', '_');
            int bytes = 0;
            const auto* data = TorvaneVoiceData::getNamedResource (resource.toRawUTF8(), bytes);
            size = (size_t) bytes;
            return data;
#else
            juce::ignoreUnused (fileName, size);
            return nullptr;
#endif
        });
    return library;
}
} // namespace torvane::dsp
