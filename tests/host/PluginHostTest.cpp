// Loads the built VST3 and LV2 bundles through the framework's hosting of each format, as a
// DAW would, and checks what the host sees. Nothing of the plug-in is linked in here, and
// nothing installed on the machine is looked at (host/BuiltPlugins.h).
#include "host/BuiltPlugins.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <thread>

namespace
{
// What differs between the formats; everything else a host sees must be the same. LV2 has
// fixed ports (stereo only here), names parameters by URI (the framework's host lists them,
// bypass first, in its own order) and carries no value texts.
struct Format
{
    const char* name;
    // SetUp() calls this once per test, so building the table below runs no lookup of its own.
    torvane::test::BuiltPlugin (*plugin)();
    const char* category;
    const char* version;
    // Picks the branch in the parameter test: true compares index by index along with the value
    // texts, false compares sorted names.
    bool hostKeepsOrderAndTexts;
    bool acceptsMono;
};

// Vst3Editor takes formats[0] by position, so the VST3 row has to stay first. The name does double
// duty: it is the suffix of the test's name, where GoogleTest takes letters, digits and
// underscores, and it is also compared with the format name the host reports.
const Format formats[] = {
    {"VST3", torvane::test::torvaneVst3, "Fx|Distortion", "1.0.0", true, true},
    {"LV2", torvane::test::torvaneLv2, "Distortion Plugin", "", false, false},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as
// Format; without it, failures would print the struct as raw bytes.
void PrintTo (const Format& f, std::ostream* os)
{
    *os << f.name;
}

class PluginHost : public ::testing::TestWithParam<Format>
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, which is why the tests can use
    // types[0] without checking it.
    void SetUp() override
    {
        // As a host scans the folder holding the bundle, picking the plug-in by its identity.
        plugin = GetParam().plugin();
        format = torvane::test::makeFormat (plugin);
        auto found = torvane::test::findBuiltPlugin (*format, plugin);
        ASSERT_NE (found, nullptr);
        // The array takes over the released pointer and deletes the description with the fixture.
        types.add (found.release());
    }

    // The checks are EXPECT because ASSERT needs a function returning void. A failed load
    // therefore still returns null, and each caller has to assert on the result before using it.
    std::unique_ptr<juce::AudioPluginInstance> instantiate (double rate = 44100.0, int block = 512)
    {
        juce::String error;
        auto instance = format->createInstanceFromDescription (*types[0], rate, block, error);
        EXPECT_NE (instance, nullptr) << error;
        EXPECT_EQ (torvane::test::checkLoadedModule (plugin), "");
        return instance;
    }

    static juce::AudioProcessor::BusesLayout layout (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
    {
        juce::AudioProcessor::BusesLayout result;
        result.inputBuses.add (in);
        result.outputBuses.add (out);
        return result;
    }

    // A stereo pair of different tones, or one tone for mono.
    static juce::AudioBuffer<float> tones (int channels, int samples, double rate)
    {
        // The buffer starts uninitialised; the loops write every sample. Channel 0 gets 220 Hz and
        // channel 1 gets 440 Hz, both with a peak of 0.5. Phase starts at zero on each call, so
        // calling this once per block repeats the same block and does not continue the tone.
        juce::AudioBuffer<float> buffer (channels, samples);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < samples; ++i)
                buffer.setSample (
                    ch, i,
                    0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 * (ch + 1)) * i / rate));
        return buffer;
    }

    // False on the first NaN or infinity. It uses no test macros, so the audio thread of the
    // editor test can call it too.
    static bool allFinite (const juce::AudioBuffer<float>& buffer)
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (!std::isfinite (buffer.getSample (ch, i)))
                    return false;
        return true;
    }

    torvane::test::BuiltPlugin plugin;
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::OwnedArray<juce::PluginDescription> types;
};

INSTANTIATE_TEST_SUITE_P (Formats, PluginHost, ::testing::ValuesIn (formats),
                          [] (const auto& p) { return std::string (p.param.name); });

TEST_P (PluginHost, DescribesItselfAsADistortionEffect)
{
    const auto& d = *types[0];
    EXPECT_EQ (d.name, "Torvane Demo");
    EXPECT_EQ (d.descriptiveName, "Torvane Demo");
    EXPECT_EQ (d.manufacturerName, "Bellwick");
    EXPECT_EQ (d.category, GetParam().category);
    EXPECT_EQ (d.version, GetParam().version);
    EXPECT_EQ (d.pluginFormatName, GetParam().name);
    EXPECT_FALSE (d.isInstrument);

    // Channel counts from the instance: a description scanned from a bundle's module
    // information (JUCE 8) does not carry them.
    auto instance = instantiate();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
}

TEST_P (PluginHost, ShowsThirteenParametersInOrderThenTheBypass)
{
    auto instance = instantiate();
    ASSERT_NE (instance, nullptr);

    struct Expected
    {
        const char* name;
        const char* defaultText;
    };
    const Expected expected[] = {
        {"Drive", "32 %"}, {"Out", "0.0"},  {"Mix", "100"},     {"Down", "0.0"}, {"Up", "0.0"},
        {"Fat", "0.0"},    {"Body", "OFF"}, {"Sound", "Wooly"}, {"Wah", "50.0"}, {"Gate", "0.0"},
        {"On/Off", "On"},  {"Amp", "Off"},  {"Tone", "50.0"},
    };

    const auto& params = instance->getParameters();
    // Thirteen entries plus the bypass make 14. Fatal, because the loop below dereferences
    // params[i] for 0 to 12 unchecked.
    ASSERT_EQ (params.size(), (int) std::size (expected) + 1);
    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (100), "Bypass");
    EXPECT_EQ (bypass->getValue(), 0.0f);

    if (GetParam().hostKeepsOrderAndTexts)
    {
        // Compares pointers: the bypass has to be the very object that ends the list, not merely
        // one with the same name.
        EXPECT_EQ (bypass, params.getLast());
        for (int i = 0; i < (int) std::size (expected); ++i)
        {
            SCOPED_TRACE (expected[i].name);
            EXPECT_EQ (params[i]->getName (100), expected[i].name);
            // Nothing has been set on this fresh instance, so the current text is the text of the
            // default.
            EXPECT_EQ (params[i]->getCurrentValueAsText(), expected[i].defaultText);
            EXPECT_TRUE (params[i]->isAutomatable());
        }
    }
    else
    {
        // Sorting both lists by the same rule removes the host's order from the comparison, and
        // joining them lets a failure show both lists whole.
        juce::StringArray names, shown;
        for (const auto& e : expected)
            names.add (e.name);
        for (auto* p : params)
            if (p != bypass)
                shown.add (p->getName (100));
        names.sort (false);
        shown.sort (false);
        EXPECT_EQ (shown.joinIntoString (","), names.joinIntoString (","));
    }
}

// A host saves its project through the plug-in's state and opens it in a fresh instance.
TEST_P (PluginHost, AReopenedProjectComesBackWithItsSettings)
{
    // Both instances exist before anything is changed, and the state block is the one thing passed
    // between them.
    auto saved = instantiate();
    auto reopened = instantiate();
    ASSERT_NE (saved, nullptr);
    ASSERT_NE (reopened, nullptr);

    // Four silent blocks, 2048 samples, give parameter changes made from outside some processing
    // in which to reach the plug-in before its state or values are read.
    const auto run = [] (juce::AudioPluginInstance& p)
    {
        p.prepareToPlay (44100.0, 512);
        juce::AudioBuffer<float> io (2, 512);
        juce::MidiBuffer midi;
        for (int i = 0; i < 4; ++i)
        {
            // A new AudioBuffer holds undefined samples and processBlock() writes its output over
            // the input, so each pass starts from silence again.
            io.clear();
            p.processBlock (io, midi);
        }
        p.releaseResources();
    };
    const auto byName = [] (juce::AudioPluginInstance& p, const juce::String& name) -> juce::AudioProcessorParameter*
    {
        for (auto* param : p.getParameters())
            if (param->getName (100) == name)
                return param;
        return nullptr;
    };

    // Normalised values away from every default.
    const std::pair<const char*, float> moved[] = {{"Drive", 0.5f}, {"Mix", 0.32f}, {"Sound", 0.2f}, {"Tone", 0.44f},
                                                   {"Amp", 1.0f}};
    for (const auto& [name, value] : moved)
    {
        auto* param = byName (*saved, name);
        ASSERT_NE (param, nullptr) << name;
        param->setValueNotifyingHost (value);
    }
    run (*saved);

    juce::MemoryBlock state;
    saved->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);

    reopened->setStateInformation (state.getData(), (int) state.getSize());
    run (*reopened);
    // Two comparisons, because equality with the saved instance would also hold if both had stayed
    // at their defaults. The second ties the value to what was requested, with room for rounding:
    // Mix at 0.32 passes between 0.31 and 0.33.
    for (const auto& [name, value] : moved)
    {
        auto* param = byName (*reopened, name);
        ASSERT_NE (param, nullptr) << name;
        EXPECT_NEAR (param->getValue(), byName (*saved, name)->getValue(), 1e-4f) << name;
        EXPECT_NEAR (param->getValue(), value, 0.01f) << name;
    }
}

TEST_P (PluginHost, AcceptsMonoAndStereoOnly)
{
    auto instance = instantiate();
    ASSERT_NE (instance, nullptr);

    using Set = juce::AudioChannelSet;
    const struct
    {
        Set in, out;
        bool supported;
    } cases[] = {
        {Set::mono(), Set::mono(), GetParam().acceptsMono},
        {Set::stereo(), Set::stereo(), true},
        {Set::mono(), Set::stereo(), false},
        {Set::stereo(), Set::mono(), false},
        {Set::create5point1(), Set::create5point1(), false},
        {Set::quadraphonic(), Set::quadraphonic(), false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.in.getDescription() + " -> " + c.out.getDescription()).toStdString());
        // This just asks about the layout and leaves the instance's own unchanged, so the cases
        // don't affect one another.
        EXPECT_EQ (instance->checkBusesLayoutSupported (layout (c.in, c.out)), c.supported);
    }
}

TEST_P (PluginHost, HasNoMidiNoLatencyNoTailAndAnEditor)
{
    auto instance = instantiate();
    ASSERT_NE (instance, nullptr);
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_FALSE (instance->isMidiEffect());
    EXPECT_EQ (instance->getLatencySamples(), 0);
    EXPECT_EQ (instance->getTailLengthSeconds(), 0.0);
    // Asks without creating an editor, so this test needs no window.
    EXPECT_TRUE (instance->hasEditor());
}

TEST_P (PluginHost, ProcessesStereoAndMonoToFiniteAudio)
{
    for (const auto& set : {juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono()})
    {
        if (set == juce::AudioChannelSet::mono() && !GetParam().acceptsMono)
            continue;
        SCOPED_TRACE (set.getDescription().toStdString());
        auto instance = instantiate();
        ASSERT_NE (instance, nullptr);
        // The layout has to be set before prepareToPlay(), as JUCE expects bus changes while the
        // processor is not prepared.
        ASSERT_TRUE (instance->setBusesLayout (layout (set, set)));

        instance->prepareToPlay (48000.0, 256);
        auto buffer = tones (set.size(), 256, 48000.0);
        // About 0.5, so the limits below come to roughly 0.005 and 4.0.
        const auto inputLevel = buffer.getMagnitude (0, 256);
        juce::MidiBuffer midi;

        float outputLevel = 0.0f;
        // Forty blocks of 256 samples are about 0.21 s at 48 kHz. Keeping the highest peak means a
        // quiet start doesn't fail the lower limit, while one loud block is enough to fail the
        // upper one.
        for (int block = 0; block < 40; ++block)
        {
            auto io = tones (set.size(), 256, 48000.0);
            instance->processBlock (io, midi);
            ASSERT_TRUE (allFinite (io));
            outputLevel = std::max (outputLevel, io.getMagnitude (0, 256));
        }
        instance->releaseResources();

        // Signal goes through: neither silenced nor blown up.
        EXPECT_GT (outputLevel, 0.01f * inputLevel);
        EXPECT_LT (outputLevel, 8.0f * inputLevel);
    }
}
// Resident memory of this process in kilobytes.
long residentKilobytes()
{
    // The first two fields of statm are total and resident size, both in pages; with 4096-byte
    // pages, 1000 resident pages give 4000. If the file can't be read, the result is 0.
    long pages = 0, resident = 0;
    std::ifstream ("/proc/self/statm") >> pages >> resident;
    return resident * (long) (sysconf (_SC_PAGESIZE) / 1024);
}

// A host opens, resizes and closes the editor in a real top-level window, again and again,
// while its audio thread keeps processing.
// The editor in a real window: through the VST3 interface, which embeds it as hosts on this platform do.
class Vst3Editor : public PluginHost
{
};
// Tests written for PluginHost are not repeated for this derived fixture; it runs just the ones
// declared with its own name.
INSTANTIATE_TEST_SUITE_P (Formats, Vst3Editor, ::testing::Values (formats[0]),
                          [] (const auto& p) { return std::string (p.param.name); });

TEST_P (Vst3Editor, EditorOpensResizesAndClosesInARealWindowWhileAudioRuns)
{
    auto instance = instantiate (48000.0, 256);
    ASSERT_NE (instance, nullptr);
    ASSERT_TRUE (instance->setBusesLayout (layout (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo())));
    // Done before the thread starts, and matched by releaseResources() after it has joined, so
    // neither call overlaps processBlock().
    instance->prepareToPlay (48000.0, 256);

    // Shared between the two threads, hence atomic. The audio thread only ever clears finite, so
    // one bad block is remembered until the check at the end.
    std::atomic<bool> stop{false}, finite{true};
    std::atomic<int> blocks{0};
    std::thread audio (
        [&]
        {
            juce::MidiBuffer midi;
            while (!stop)
            {
                auto io = tones (2, 256, 48000.0);
                instance->processBlock (io, midi);
                if (!allFinite (io))
                    finite = false;
                ++blocks;
                // Shorter than the 5.3 ms a block lasts at 48 kHz, so blocks come faster than in
                // real time.
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });

    // Window and editor messages are delivered while this loop runs, so each step that depends on
    // them is followed by a pump.
    const auto pump = [] (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); };
    const struct
    {
        int w, h;
    } requests[] = {{900, 350}, {1800, 700}, {300, 100}, {2400, 1000}, {1260, 490}, {1000, 300}};

    long memoryAfterWarmUp = 0;
    for (int round = 0; round < 50; ++round)
    {
        // The caller owns the returned editor. It must be gone before the next round, since JUCE
        // hands back the active editor while one exists.
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr) << "round " << round;

        juce::DocumentWindow window ("Torvane Demo", juce::Colours::black, 0, true);
        window.setContentNonOwned (editor.get(), true);
        window.setVisible (true);
        pump (5);
        ASSERT_NE (window.getPeer(), nullptr);

        // Cycles through the six sizes. 900 x 350 already has the ratio 2.571; 300 x 100 is too
        // small, 2400 x 1000 too wide, and 1000 x 300 has a width within limits but a ratio of
        // 3.33.
        const auto& r = requests[(size_t) round % std::size (requests)];
        editor->setSize (r.w, r.h);
        pump (5);

        // The plug-in's constrainer answers through the host interface: limits and 18:7 hold.
        EXPECT_GE (editor->getWidth(), 449) << r.w << " x " << r.h;
        EXPECT_LE (editor->getWidth(), 1801) << r.w << " x " << r.h;
        EXPECT_NEAR ((double) editor->getWidth() / editor->getHeight(), 18.0 / 7.0, 0.02) << r.w << " x " << r.h;

        window.setVisible (false);
        // The window doesn't own its content, so the editor is detached before it is deleted;
        // otherwise the window would still refer to it.
        window.clearContentComponent();
        editor.reset();
        pump (2);

        // Round 9 is the tenth, by which time one-off caches and fonts have had a chance to load
        // and don't count as growth.
        if (round == 9)
            memoryAfterWarmUp = residentKilobytes();
    }

    // The thread has to finish before the resources it processes with are released.
    stop = true;
    audio.join();
    instance->releaseResources();

    EXPECT_TRUE (finite);
    // Shows that audio really ran alongside the editor; with no blocks processed, finite would
    // still be true.
    EXPECT_GT (blocks.load(), 50);
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), 0);
    // Forty more open-close rounds must not keep memory: a leaked editor holds megabytes of pictures.
    EXPECT_LT (residentKilobytes() - memoryAfterWarmUp, 16 * 1024);
}
} // namespace
