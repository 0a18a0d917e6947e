/*
 * Sits between the host and the signal chain. Each audio block is cleaned of non-finite samples,
 * run through the chain in pieces no longer than the prepared size, and checked again on the way
 * out. The chain gets its settings from a fresh snapshot of the parameters, limited to their legal
 * ranges. Presets and host sessions both pass through the legacy upgrade before they replace the
 * parameter tree. prepareToPlay must come before audio: until then the prepared block size is 0
 * and processBlock leaves the buffer as it came.
 */
#include "TorvaneProcessor.h"
#include "editor/TorvaneProcessorEditor.h"

#include "Parameters.h"
#include "PresetFile.h"
#include "dsp/voice/VoiceLibrary.h"

#include <iostream>

#include <cstring>

namespace torvane
{
namespace
{
    // Infinity and every NaN have all eight exponent bits set.
    inline bool isNonFinite (float x) noexcept
    {
        std::uint32_t bits;
        // Copying the bytes reads the bit pattern without the aliasing violation a pointer cast
        // would be.
        std::memcpy (&bits, &x, sizeof bits);
        // 1.0f is 0x3f800000, which the mask leaves different from 0x7f800000, so it passes as
        // finite; infinity is exactly 0x7f800000.
        return (bits & 0x7f800000u) == 0x7f800000u;
    }

    void scrubNonFinite (float* samples, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            if (isNonFinite (samples[i]))
                samples[i] = 0.0f;
    }

    bool containsNonFinite (const float* samples, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            if (isNonFinite (samples[i]))
                return true;
        return false;
    }

    // Out-of-range and non-finite values become the nearest legal one, a NaN the default.
    inline float legal (float x, float low, float high, float fallback) noexcept
    {
        // The NaN test has to come first: comparisons with a NaN are false, so jlimit would hand
        // it straight through.
        return std::isnan (x) ? fallback : juce::jlimit (low, high, x);
    }
} // namespace

float TorvaneProcessor::RawValue::load() const noexcept
{
    return legal (value->load (std::memory_order_relaxed), low, high, fallback);
}

TorvaneProcessor::RawValue TorvaneProcessor::rawValue (juce::AudioProcessorValueTreeState& state, const char* id)
{
    auto* parameter = state.getParameter (id);
    jassert (parameter != nullptr);
    const auto& range = parameter->getNormalisableRange();
    // Limits and fallback are in the parameter's own units, like the stored value; getDefaultValue
    // is normalised, hence the conversion. The pointer belongs to the state, which must outlive
    // the result.
    return {state.getRawParameterValue (id), range.start, range.end,
            parameter->convertFrom0to1 (parameter->getDefaultValue())};
}

// The initialisers rely on the declaration order in the class: parameters first, then what is
// looked up in it. raw is filled by position with thirteen entries of one type, so a swapped pair
// would still compile. driveDefault goes to real units and back so that it carries the same
// snapping to the range's step as a stored value.
TorvaneProcessor::TorvaneProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, "Parameters", createParameters())
    , raw{rawValue (parameters, ParamID::mix),   rawValue (parameters, ParamID::drive),
          rawValue (parameters, ParamID::tone),  rawValue (parameters, ParamID::out),
          rawValue (parameters, ParamID::down),  rawValue (parameters, ParamID::up),
          rawValue (parameters, ParamID::fat),   rawValue (parameters, ParamID::onOff),
          rawValue (parameters, ParamID::sound), rawValue (parameters, ParamID::body),
          rawValue (parameters, ParamID::amp),   rawValue (parameters, ParamID::wah),
          rawValue (parameters, ParamID::gate)}
    , driveParameter (parameters.getParameter (ParamID::drive))
    , driveDefault (driveParameter->convertTo0to1 (driveParameter->convertFrom0to1 (driveParameter->getDefaultValue())))
    , chain (driveParameter->getNormalisableRange())
{
    for (int voice = 1; voice <= 5; ++voice)
        chain.setVoiceWeights (voice, dsp::VoiceLibrary::embedded().weightsFor (voice));
}

TorvaneProcessor::~TorvaneProcessor() = default;

juce::AudioProcessorValueTreeState::ParameterLayout TorvaneProcessor::createParameters()
{
    return createParameterLayout();
}

const juce::String TorvaneProcessor::getName() const
{
    return "Torvane Demo";
}

void TorvaneProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    preparedSampleRate = sampleRate;
    // At least 1, because processBlock does nothing at a prepared size of 0 and steps through long
    // blocks by this amount.
    preparedBlockSize = std::max (1, maximumExpectedSamplesPerBlock);

    // Skipped when the size is unchanged, so the restart from processBlock does not reallocate
    // this buffer on the audio thread.
    if (sliceBuffer.getNumChannels() != 2 || sliceBuffer.getNumSamples() != preparedBlockSize)
        sliceBuffer.setSize (2, preparedBlockSize);

    chain.prepare (sampleRate, maximumExpectedSamplesPerBlock, raw.out.load());
}

void TorvaneProcessor::releaseResources() {}

dsp::ChainParameters TorvaneProcessor::readParameters() const noexcept
{
    dsp::ChainParameters p;
    p.mix = raw.mix.load();
    p.drive = raw.drive.load();
    // The raw store holds Drive in its own units, so the 0..1 position is read from the parameter
    // itself, with its own guard against illegal values.
    p.driveNormalised = legal (driveParameter->getValue(), 0.0f, 1.0f, driveDefault);
    p.tone = raw.tone.load();
    p.out = raw.out.load();
    p.down = raw.down.load();
    p.up = raw.up.load();
    p.fat = raw.fat.load();
    p.onOff = raw.onOff.load();
    p.sound = raw.sound.load();
    p.body = raw.body.load();
    p.amp = raw.amp.load();
    p.wah = raw.wah.load();
    p.gate = raw.gate.load();
    return p;
}

void TorvaneProcessor::processChain (juce::AudioBuffer<float>& buffer, bool identicalChannels) noexcept
{
    // Parameters are read on each call, so a block cut into slices can pick up a change between
    // two slices.
    chain.process (buffer, readParameters(), identicalChannels);
}

void TorvaneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto n = buffer.getNumSamples();
    // Channels beyond the second are neither read nor processed.
    const auto c = std::min (2, buffer.getNumChannels());
    if (n <= 0 || c <= 0 || preparedBlockSize <= 0)
        return;

    for (int ch = 0; ch < c; ++ch)
        scrubNonFinite (buffer.getWritePointer (ch), n);

    if (c == 2 && n <= preparedBlockSize)
    {
        processChain (buffer);
    }
    else
    {
        // Mono feeds both chain channels; long blocks go through in prepared-size slices.
        for (int start = 0; start < n; start += preparedBlockSize)
        {
            // With a prepared size of 512, a block of 1200 goes through as 512, 512 and 176.
            const auto length = std::min (preparedBlockSize, n - start);
            sliceBuffer.copyFrom (0, 0, buffer, 0, start, length);
            // The source channel is 0 for mono and 1 for stereo.
            sliceBuffer.copyFrom (1, 0, buffer, std::min (1, c - 1), start, length);

            // This buffer only refers to sliceBuffer's memory, cut to the slice's length, so the
            // chain's result lands in sliceBuffer.
            juce::AudioBuffer<float> slice (sliceBuffer.getArrayOfWritePointers(), 2, length);
            processChain (slice, c == 1);

            if (c == 2)
            {
                buffer.copyFrom (0, start, sliceBuffer, 0, 0, length);
                buffer.copyFrom (1, start, sliceBuffer, 1, 0, length);
            }
            else
            {
                // The halves keep the level: two equal channels at 0.4 give 0.4 again.
                auto* out = buffer.getWritePointer (0, start);
                const auto* left = sliceBuffer.getReadPointer (0);
                const auto* right = sliceBuffer.getReadPointer (1);
                for (int i = 0; i < length; ++i)
                    out[i] = 0.5f * left[i] + 0.5f * right[i];
            }
        }
    }

    for (int ch = 0; ch < c; ++ch)
    {
        if (containsNonFinite (buffer.getReadPointer (ch), n))
        {
            // A stage blew up: hand the host silence and restart every stage from scratch.
            buffer.clear();
            prepareToPlay (preparedSampleRate, preparedBlockSize);
            // The clear silenced every channel, so nothing is left to check.
            break;
        }
    }
}

double TorvaneProcessor::getTailLengthSeconds() const
{
    return 0.0;
}
bool TorvaneProcessor::acceptsMidi() const
{
    return false;
}
bool TorvaneProcessor::producesMidi() const
{
    return false;
}

juce::AudioProcessorEditor* TorvaneProcessor::createEditor()
{
    // The caller takes ownership and deletes the editor.
    return new TorvaneProcessorEditor (*this, parameters);
}

bool TorvaneProcessor::hasEditor() const
{
    return true;
}

int TorvaneProcessor::getNumPrograms()
{
    return 1;
}
int TorvaneProcessor::getCurrentProgram()
{
    return 0;
}
void TorvaneProcessor::setCurrentProgram (int) {}

// Hosts and validators treat an unnamed program as an error, so the single program has a name.
const juce::String TorvaneProcessor::getProgramName (int)
{
    return "Default";
}
void TorvaneProcessor::changeProgramName (int, const juce::String&) {}

void TorvaneProcessor::loadPresetFile (const juce::File& file)
{
    juce::ValueTree tree;
    if (!readPresetTree (file, tree))
    {
        std::cout << "LOAD PRESET ERROR\n" << std::flush;
        return;
    }

    // Must precede the lookups below, which match current IDs exactly and would miss an entry
    // under a legacy name.
    upgradeLegacyState (tree);
    // Noted before replaceState, which adds entries for parameters the tree lacks.
    const auto hadSound = findParameterEntry (tree, ParamID::sound).isValid();

    // A preset never changes the output level.
    const auto currentOut = raw.out.load();
    // A handle into tree, not a copy, so setting its value edits what replaceState receives. If
    // invalid, it stays so afterwards and still tells that the preset had no Out.
    auto outEntry = findParameterEntry (tree, ParamID::out);
    if (outEntry.isValid())
        outEntry.setProperty ("value", currentOut, nullptr);

    parameters.replaceState (tree);

    if (!outEntry.isValid())
    {
        auto* out = parameters.getParameter (ParamID::out);
        // Without an entry, replaceState has reset Out to its default of 0. A previous -6 is put
        // back here, converted to the normalised form the call expects.
        out->setValueNotifyingHost (out->convertTo0to1 (out->getNormalisableRange().snapToLegalValue (currentOut)));
    }

    // Tell the host and the editor about Sound again even though it went back to its default.
    if (!hadSound)
    {
        auto* sound = parameters.getParameter (ParamID::sound);
        // Sets the value it already has; the listeners are notified all the same.
        sound->setValueNotifyingHost (sound->getValue());
    }
}

// The host's project keeps the settings as a preset file holds them: without this a reopened
// session came back at the defaults, since VST3 and LV2 hosts restore a plug-in through its state.
void TorvaneProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // false replaces whatever destData held instead of appending to it. The block gets its final
    // size when the stream is destroyed.
    juce::MemoryOutputStream stream (destData, false);
    // copyState first brings the tree up to date with the parameters, then returns a separate copy
    // to write.
    parameters.copyState().writeToStream (stream);
}

void TorvaneProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Projects saved while the plug-in stored nothing hand back an empty block; that, and
    // anything that is not a well-formed tree, leaves the current settings as they are.
    if (data == nullptr || sizeInBytes <= 0 || !isWellFormedValueTree (data, (size_t) sizeInBytes))
        return;

    auto tree = juce::ValueTree::readFromData (data, (size_t) sizeInBytes);
    if (!tree.isValid())
        return;

    // Unlike a preset, a session restores Out as it was stored.
    upgradeLegacyState (tree);
    parameters.replaceState (tree);
}

bool TorvaneProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto& output = layouts.getMainOutputChannelSet();
    const auto& input = layouts.getMainInputChannelSet();

    // Input and output must match, so mono into stereo is refused and a one-channel buffer in
    // processBlock means mono both ways.
    if (output == juce::AudioChannelSet::mono())
        return input == juce::AudioChannelSet::mono();
    if (output == juce::AudioChannelSet::stereo())
        return input == juce::AudioChannelSet::stereo();
    return false;
}
} // namespace torvane

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The plug-in wrapper calls this for each instance and owns the result.
    return new torvane::TorvaneProcessor();
}
