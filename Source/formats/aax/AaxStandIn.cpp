/*
 * Serves the plug-in's processor to a host through seven exported C functions. ACFStartup brings
 * up the framework, ACFRegisterPlugin then fills the static effect description and component
 * table, and the component and factory calls read that table by index. A factory's create makes an
 * Instance with its own processor and scratch buffer, which process and destroy get back as an
 * opaque pointer. Live instances are counted, and shutdown is refused until the last is gone.
 * Pointers handed to the host refer to static storage that a further registration rewrites.
 */
#include "formats/aax/AaxStandIn.h"

#include "processor/TorvaneProcessor.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The framework's AAX type ID for a stem format, asked for as its AAX client asks; by default
// 'jcbb'/'jccc' (native) and 'jybb'/'jycc' (AudioSuite) for mono and stereo.
uint32_t aaxTypeId (juce::AudioProcessor& processor, const juce::AudioChannelSet& set, bool audioSuite)
{
#if JUCE_VERSION >= 0x70006
    return (uint32_t) processor.getAAXClientExtensions().getPluginIDForMainBusConfig (set, set, audioSuite);
#else
    return (uint32_t) processor.getAAXPluginIDForMainBusConfig (set, set, audioSuite);
#endif
}

// Mono -> mono and stereo -> stereo.
TorvaneAaxComponent components[2]{};
TorvaneAaxEffect effect{};
// Holds the characters effect.effectName points at, so it must live as long as effect, and the
// pointer has to be taken again after each assignment.
std::string effectName;
// Zero until describe() has run, which makes the component and factory calls refuse every index
// before registration.
uint32_t numComponents = 0;

std::atomic<int> liveInstances{0};
std::unique_ptr<juce::ScopedJuceInitialiser_GUI> framework;

// Asks a temporary, never prepared processor what it is, as the real wrapper does.
void describe()
{
    torvane::TorvaneProcessor probe;
    effectName = probe.getName().toStdString();

    numComponents = 0;
    for (const auto& set : {juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo()})
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        // Entries are packed: if mono were refused, stereo would take index 0, so an index says
        // nothing about channel count. The bound keeps writes inside the two-element table.
        if (probe.checkBusesLayoutSupported (layout) && numComponents < 2)
        {
            const auto channels = (uint32_t) set.size();
            components[numComponents++] = {channels, channels, aaxTypeId (probe, set, false),
                                           aaxTypeId (probe, set, true), 0};
        }
    }

    // The build's identity, as the framework's wrappers get it.
    effect.effectId = JUCE_STRINGIFY (JucePlugin_AAXIdentifier);
    effect.manufacturerName = JucePlugin_Manufacturer;
    effect.packageNames[0] = JucePlugin_Desc;
    effect.packageNames[1] = JucePlugin_Name;
    effect.packageVersion = JucePlugin_VersionCode;
    effect.effectName = effectName.c_str();
    effect.category = JucePlugin_AAXCategory;
    effect.manufacturerId = JucePlugin_AAXManufacturerCode;
    effect.productId = JucePlugin_AAXProductId;
    effect.numComponents = numComponents;
    // The processor has no bypass parameter of its own, so the wrapper adds one.
    effect.bypassName = "Master Bypass";
    effect.bypassId = "MasterBypassID";
    effect.bypassDefault = 0;
    effect.numMidiNodes = (probe.acceptsMidi() ? 1u : 0u) + (probe.producesMidi() ? 1u : 0u);
    effect.numMeters = 0;
    effect.hasEditor = probe.hasEditor() ? 1 : 0;
}

struct Instance
{
    // The layout is set before prepareToPlay so that the processor prepares for the right channel
    // count. The buffer gets its full size here, which spares process() from resizing it.
    Instance (int channels, double sampleRate, int maxBlock)
        : buffer (channels, maxBlock)
    {
        juce::AudioProcessor::BusesLayout layout;
        const auto set = juce::AudioChannelSet::canonicalChannelSet (channels);
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        processor.setBusesLayout (layout);
        processor.setRateAndBufferSizeDetails (sampleRate, maxBlock);
        processor.prepareToPlay (sampleRate, maxBlock);
    }

    ~Instance() { processor.releaseResources(); }

    torvane::TorvaneProcessor processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

// The factory's create signature has no channel argument, so the count is baked into the function
// pointer.
template <int Channels>
void* create (double sampleRate, int32_t maxBlock)
{
    if (sampleRate <= 0.0 || maxBlock <= 0)
        return nullptr;
    // Counted before construction, so shutdown is already refused while the processor is being
    // built.
    ++liveInstances;
    return new Instance (Channels, sampleRate, maxBlock);
}

void process (void* opaque, const float* const* inputs, float* const* outputs, int32_t numSamples, int32_t bypass)
{
    auto& instance = *static_cast<Instance*> (opaque);
    const int channels = instance.buffer.getNumChannels();

    // A host may call with more samples than prepared: take them in prepared-size pieces.
    for (int start = 0; start < numSamples;)
    {
        // Prepared for 512 samples, a call with 1200 runs as pieces of 512, 512 and 176.
        const int n = juce::jmin (numSamples - start, instance.buffer.getNumSamples());
        // Each piece of every input is copied before an output is written, so a host may pass the
        // same memory for both.
        for (int ch = 0; ch < channels; ++ch)
            instance.buffer.copyFrom (ch, 0, inputs[ch] + start, n);

        // Refers to the scratch buffer's channels without copying samples, cut to n so the
        // processor sees the piece's true length. Under bypass it stays untouched and the input
        // goes straight to the output.
        juce::AudioBuffer<float> block (instance.buffer.getArrayOfWritePointers(), channels, n);
        if (bypass == 0)
            instance.processor.processBlock (block, instance.midi);

        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::copy (outputs[ch] + start, block.getReadPointer (ch), n);
        start += n;
    }
}

void destroy (void* opaque)
{
    // The count drops only after the processor is gone, so a shutdown cannot remove the framework
    // during its destructor.
    delete static_cast<Instance*> (opaque);
    --liveInstances;
}
} // namespace

extern "C"
{
    __attribute__ ((visibility ("default"))) int32_t ACFStartup (void*)
    {
        // A repeated startup keeps the existing initialiser, so one shutdown undoes any number of
        // startups.
        if (framework == nullptr)
            framework = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        return 0;
    }

    __attribute__ ((visibility ("default"))) int32_t ACFShutdown (void*)
    {
        if (liveInstances.load() != 0)
            return 1;
        framework.reset();
        return 0;
    }

    // Our own interface's version, not an SDK's: 1.0.
    __attribute__ ((visibility ("default"))) int32_t ACFGetSDKVersion (uint64_t* version)
    {
        if (version == nullptr)
            return 1;
        *version = 0x0001000000000000ull;
        return 0;
    }

    __attribute__ ((visibility ("default"))) int32_t ACFRegisterPlugin (void*, const TorvaneAaxEffect** out)
    {
        // describe() constructs a processor, which needs the framework running, so startup has to
        // come first.
        if (out == nullptr || framework == nullptr)
            return 1;
        describe();
        *out = &effect;
        return 0;
    }

    __attribute__ ((visibility ("default"))) int32_t ACFRegisterComponent (void*, uint32_t index,
                                                                           const TorvaneAaxComponent** out)
    {
        if (out == nullptr || index >= numComponents)
            return 1;
        *out = &components[index];
        return 0;
    }

    __attribute__ ((visibility ("default"))) int32_t ACFGetClassFactory (void*, uint32_t index, TorvaneAaxFactory* out)
    {
        if (out == nullptr || index >= numComponents)
            return 1;
        // The channel count comes from the table entry, not from the index, because entries are
        // packed.
        out->create = components[index].inputChannels == 1 ? &create<1> : &create<2>;
        out->process = &process;
        out->destroy = &destroy;
        return 0;
    }

    __attribute__ ((visibility ("default"))) int32_t ACFCanUnloadNow()
    {
        return liveInstances.load() == 0 ? 0 : 1;
    }
}
