// A host's audio thread drives the built plug-in through the framework's VST3 and LV2 hosting
// and counts every heap allocation made on that thread while it does: the plug-in's own, its
// format wrapper's and the host side's, after the thread's first block. The program exports its allocation functions,
// so a loaded plug-in module allocates through them too; the probe plug-in shows the count sees that. A wrapper that
// allocates per block fails here even when processBlock does not.
#include "helpers/AllocationCounter.h"
#include "host/BuiltPlugins.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace
{
using torvane::test::BuiltPlugin;

constexpr int maxBlock = 512;
// Host block sizes from one sample to the prepared maximum, in an order no wrapper can predict.
constexpr int blockSizes[] = {512, 1, 17, 64, 333, 511, 7, 128, 256, 480, 2, 512, 100, 31};

struct HostRun
{
    juce::AudioChannelSet layout;
    double sampleRate;
};

std::unique_ptr<juce::AudioPluginInstance> load (juce::AudioPluginFormat& format, const BuiltPlugin& plugin,
                                                 double sampleRate)
{
    auto description = torvane::test::findBuiltPlugin (format, plugin);
    if (description == nullptr)
        return nullptr;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*description, sampleRate, maxBlock, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& set)
{
    juce::AudioProcessor::BusesLayout result;
    result.inputBuses.add (set);
    result.outputBuses.add (set);
    return result;
}

// One block of the host's schedule, everything it needs made before the audio thread starts.
struct Block
{
    int samples;
    juce::AudioProcessorParameter* changed; // set on the audio thread just before the block, or null
    float value;
    std::size_t allocations = 0;
};

/** A host's audio thread: one long-lived thread that runs what it is given, one job at a time.
    A host's own first block sizes its buffers, and the loader gives a module its thread-local
    storage the first time the module runs on a thread; both happen once, not per block. */
class AudioThread
{
public:
    AudioThread()
        : worker ([this] { loop(); })
    {
    }

    ~AudioThread()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            stopping = true;
        }
        wake.notify_all();
        worker.join();
    }

    /** Runs the job on the audio thread and returns when it is done. */
    void run (const std::function<void()>& job)
    {
        std::unique_lock<std::mutex> lock (mutex);
        pending = &job;
        wake.notify_all();
        wake.wait (lock, [this] { return pending == nullptr; });
    }

private:
    void loop()
    {
        std::unique_lock<std::mutex> lock (mutex);
        for (;;)
        {
            wake.wait (lock, [this] { return stopping || pending != nullptr; });
            if (pending == nullptr)
                return;
            (*pending)();
            pending = nullptr;
            wake.notify_all();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    const std::function<void()>* pending = nullptr;
    bool stopping = false;
    std::thread worker; // last: it starts once everything above exists
};

/** Prepares the instance and processes the blocks on the audio thread, counting each block's
    allocations there, its parameter change included. The thread's first two blocks are not
    counted: they switch the host's bypass on and off, which sets up the host's buffers and the
    module's thread-local storage (the framework's VST3 wrapper keeps a thread-local flag while
    it applies a host's parameter change) without touching the sound's parameters. Then the
    host prepares again, and every counted block follows that fresh prepare. */
void processOnAudioThread (juce::AudioPluginInstance& instance, const HostRun& run, std::vector<Block>& blocks)
{
    const int channels = run.layout.size();
    juce::AudioBuffer<float> input (channels, maxBlock), io (channels, maxBlock);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < maxBlock; ++i)
            input.setSample (ch, i, 0.4f * (float) std::sin (0.02 * (ch + 1) * i) + (i % 97 == 0 ? 0.5f : 0.0f));
    std::vector<juce::AudioBuffer<float>> views;
    views.reserve (blocks.size());
    for (const auto& b : blocks)
        views.emplace_back (io.getArrayOfWritePointers(), channels, b.samples);
    juce::MidiBuffer midi;

    AudioThread audio;
    instance.prepareToPlay (run.sampleRate, maxBlock);
    auto* bypass = instance.getBypassParameter();
    audio.run (
        [&]
        {
            for (const float value : {1.0f, 0.0f})
            {
                if (bypass != nullptr)
                    bypass->setValue (value);
                io.makeCopyOf (input, true);
                instance.processBlock (io, midi);
            }
        });
    instance.releaseResources();
    instance.prepareToPlay (run.sampleRate, maxBlock);

    audio.run (
        [&]
        {
            for (std::size_t i = 0; i < blocks.size(); ++i)
            {
                for (int ch = 0; ch < channels; ++ch)
                    io.copyFrom (ch, 0, input, ch, 0, blocks[i].samples);
                torvane::test::AllocationCounter counter;
                if (blocks[i].changed != nullptr)
                    blocks[i].changed->setValue (blocks[i].value);
                instance.processBlock (views[i], midi);
                blocks[i].allocations = counter.count();
            }
        });
    instance.releaseResources();
}

std::string describe (const std::vector<Block>& blocks)
{
    std::ostringstream text;
    int shown = 0;
    for (std::size_t i = 0; i < blocks.size() && shown < 8; ++i)
        if (blocks[i].allocations > 0)
        {
            ++shown;
            text << "\n  block " << i << " (" << blocks[i].samples << " samples"
                 << (blocks[i].changed != nullptr ? ", " + blocks[i].changed->getName (40).toStdString() + " changed"
                                                  : std::string())
                 << "): " << blocks[i].allocations << " allocations";
        }
    return text.str();
}

std::size_t total (const std::vector<Block>& blocks)
{
    std::size_t sum = 0;
    for (const auto& b : blocks)
        sum += b.allocations;
    return sum;
}

struct Target
{
    BuiltPlugin (*plugin)();
    std::vector<HostRun> runs;
};

void PrintTo (const Target& t, std::ostream* os)
{
    *os << t.plugin().formatName;
}

class HostAllocation : public ::testing::TestWithParam<Target>
{
};

INSTANTIATE_TEST_SUITE_P (Formats, HostAllocation,
                          ::testing::Values (
                              // LV2 ports are fixed at stereo, and its host takes the rate at instantiation.
                              Target{torvane::test::torvaneVst3,
                                     {{juce::AudioChannelSet::stereo(), 48000.0},
                                      {juce::AudioChannelSet::mono(), 44100.0},
                                      {juce::AudioChannelSet::stereo(), 96000.0}}},
                              Target{torvane::test::torvaneLv2,
                                     {{juce::AudioChannelSet::stereo(), 48000.0},
                                      {juce::AudioChannelSet::stereo(), 96000.0}}}),
                          [] (const auto& p) { return std::string (p.param.plugin().formatName); });

TEST_P (HostAllocation, NothingAllocatesOnTheAudioThreadThroughTheHost)
{
    const auto plugin = GetParam().plugin();
    for (const auto& run : GetParam().runs)
    {
        SCOPED_TRACE (run.layout.getDescription().toStdString() + " at " + std::to_string ((int) run.sampleRate));
        auto format = torvane::test::makeFormat (plugin);
        auto instance = load (*format, plugin, run.sampleRate);
        ASSERT_NE (instance, nullptr);
        ASSERT_TRUE (instance->setBusesLayout (layoutOf (run.layout)));
        EXPECT_EQ (torvane::test::checkLoadedModule (plugin), "");

        // Every parameter moves, the host's bypass too, through 0, 0.2, ... 1 of its range,
        // which selects every voice and switches every stage on and off; every third block
        // changes nothing.
        const auto sizeOfBlock = [] (std::size_t i) { return blockSizes[i % std::size (blockSizes)]; };
        std::vector<Block> blocks;
        for (int step = 0; step <= 5; ++step)
            for (auto* parameter : instance->getParameters())
            {
                blocks.push_back ({sizeOfBlock (blocks.size()), parameter, (float) step / 5.0f});
                if (blocks.size() % 3 == 2)
                    blocks.push_back ({sizeOfBlock (blocks.size()), nullptr, 0.0f});
            }
        ASSERT_NE (instance->getBypassParameter(), nullptr);
        processOnAudioThread (*instance, run, blocks);

        const auto allocating =
            std::count_if (blocks.begin(), blocks.end(), [] (const Block& b) { return b.allocations > 0; });
        EXPECT_EQ (total (blocks), 0u) << "allocations on the audio thread in " << allocating << " of " << blocks.size()
                                       << " blocks, first ones:" << describe (blocks);
    }
}

// The probe allocates once per block, each block with the next of its eight kinds (operator
// new, new[], aligned new, malloc, calloc, realloc, aligned_alloc, posix_memalign): each
// must be seen, once, in the probe's module loaded through each format's host.
class HostAllocationProbe : public ::testing::TestWithParam<BuiltPlugin (*)()>
{
};

INSTANTIATE_TEST_SUITE_P (Formats, HostAllocationProbe,
                          ::testing::Values (torvane::test::probeVst3, torvane::test::probeLv2),
                          [] (const auto& p) { return std::string (p.param().formatName); });

TEST_P (HostAllocationProbe, CountSeesEachKindOfAllocationInALoadedModule)
{
    const auto plugin = GetParam()();
    const HostRun run{juce::AudioChannelSet::stereo(), 48000.0};
    auto format = torvane::test::makeFormat (plugin);
    auto instance = load (*format, plugin, run.sampleRate);
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (torvane::test::checkLoadedModule (plugin), "");

    std::vector<Block> blocks;
    for (int i = 0; i < 3 * 8; ++i)
        blocks.push_back ({blockSizes[(std::size_t) i % std::size (blockSizes)], nullptr, 0.0f});
    processOnAudioThread (*instance, run, blocks);

    for (std::size_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ (blocks[i].allocations, 1u) << "block " << i << ", allocation kind " << i % 8;
}
} // namespace
