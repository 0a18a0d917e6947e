// The audio thread must never allocate: every configuration a host can put the
// processor in is driven here with an allocation counter around processBlock.
#include "helpers/AllocationCounter.h"
#include "helpers/ProcessorHarness.h"
#include "helpers/Signals.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <vector>

namespace torvane
{
namespace
{
    // Keeps the optimiser from removing an allocation nobody reads.
    template <typename T>
    T* kept (T* p)
    {
        // The empty asm statement takes the pointer as an input and declares memory as clobbered,
        // so the compiler has to assume the block is used and cannot drop the allocation together
        // with its release.
        asm volatile ("" : : "r"(p) : "memory");
        return p;
    }

    // Checks the counter itself: if it missed one of these routes, a count of zero in the tests
    // below would prove nothing about that route.
    TEST (AllocationCounter, SeesEveryKindOfHeapAllocation)
    {
        const struct
        {
            const char* kind;
            // The lambdas capture nothing and so convert to a plain function pointer; the call
            // itself adds no allocation to the count, which a std::function wrapper might.
            void (*allocate)();
        } kinds[] = {
            {"new", [] { delete kept (new int (3)); }},
            {"new[]", [] { delete[] kept (new float[100]); }},
            {"aligned new", [] { ::operator delete (kept (::operator new (64, std::align_val_t (64))), std::align_val_t (64)); }},
            {"std::vector", [] { kept (std::vector<float> (100).data()); }},
            {"juce::String", [] { kept (juce::String ("a string long enough to need the heap").toRawUTF8()); }},
            {"malloc", [] { std::free (kept (std::malloc (64))); }},
            {"calloc", [] { std::free (kept (std::calloc (8, 8))); }},
            {"realloc", [] { std::free (kept (std::realloc (nullptr, 4096))); }},
            {"aligned_alloc", [] { std::free (kept (std::aligned_alloc (64, 256))); }},
            {"posix_memalign", []
             {
                 void* p = nullptr;
                 // A return of 0 means success, and only then does p hold a block that may be
                 // freed.
                 if (posix_memalign (&p, 64, 256) == 0)
                     std::free (kept (p));
             }},
            {"memalign", [] { std::free (kept (memalign (64, 256))); }},
        };
        for (const auto& k : kinds)
        {
            test::AllocationCounter counter;
            k.allocate();
            // At least one, not exactly one, as a route may allocate more than once.
            EXPECT_GE (counter.count(), 1u) << k.kind;
        }
    }

    struct Configuration
    {
        // Becomes the suffix of the test name, so it must be unique and made of letters and
        // digits.
        const char* name;
        bool mono;
        int preparedBlock;
        // Must not be empty: the test takes its largest element and uses the first for the silent
        // blocks. Lengths may exceed preparedBlock.
        std::vector<int> hostBlocks; // cycled
        double rate = 48000.0;
    };

    class RealtimeSafety : public ::testing::TestWithParam<Configuration>
    {
    };

    // Parameter changes and buffer set-up happen before each counter is created, so the counts
    // cover processBlock and not the work around it.
    TEST_P (RealtimeSafety, ProcessBlockNeverAllocates)
    {
        const auto& config = GetParam();
        const auto rate = config.rate;
        auto processor = test::makeProcessor (rate, config.preparedBlock, config.mono);
        processor->prepareToPlay (rate, config.preparedBlock);
        // Switched on so that the work it enables runs under the counter too.
        processor->meterEnabled() = true;

        const auto channels = config.mono ? 1 : 2;
        // io is sized once for the largest host block; the shorter blocks are views of its start.
        const auto maxBlock = *std::max_element (config.hostBlocks.begin(), config.hostBlocks.end());
        juce::AudioBuffer<float> io (channels, maxBlock);
        juce::MidiBuffer midi;
        juce::Random random (42);
        auto phase = 0.0;

        // Each step changes settings the way automation and the editor would, then runs several blocks.
        struct Step
        {
            const char* id;
            float value;
        };
        std::vector<Step> steps;
        // Whole numbers are exact in a float, so the loop does reach 5 and gives six steps. With
        // the 25 below that makes 31 steps of 12 blocks, 372 in all.
        for (float sound = 0.0f; sound <= 5.0f; sound += 1.0f)
            steps.push_back ({"Sound", sound});
        const Step others[] = {{"Amp", 1.0f},   {"OnOff", 0.0f}, {"Drive", 45.0f}, {"OnOff", 1.0f}, {"Up", 60.0f},
                               {"Down", 70.0f}, {"Fat", 80.0f},  {"Body", -10.0f}, {"Gate", 50.0f}, {"Tone", 5.0f},
                               {"Wah", 90.0f},  {"Mix", 40.0f},  {"Drive", 50.0f}, {"Sound", 1.0f}, {"Sound", 0.0f},
                               {"Sound", 4.0f}, {"Sound", 3.0f}, {"Out", -12.0f},  {"Amp", 0.0f},   {"Drive", -10.0f},
                               {"Tone", 95.0f}, {"Gate", 10.0f}, {"Body", -40.0f}, {"Sound", 2.0f}, {"OnOff", 0.0f}};
        steps.insert (steps.end(), std::begin (others), std::end (others));

        size_t blockIndex = 0;
        for (const auto& step : steps)
        {
            test::setParameter (*processor, step.id, step.value);
            for (int b = 0; b < 12; ++b)
            {
                // The index runs on across steps. With {64, 127, 1} the lengths repeat every third
                // block, so each step sees the cycle four times.
                const auto n = config.hostBlocks[blockIndex++ % config.hostBlocks.size()];
                for (int ch = 0; ch < channels; ++ch)
                    for (int i = 0; i < n; ++i)
                        io.setSample (ch, i,
                                      0.4f * (float) std::sin (phase + 0.002 * i * (ch + 1)) +
                                          0.05f * (random.nextFloat() - 0.5f));
                phase += 0.002 * n;

                // Built before the counter, so that whatever its constructor does is not charged
                // to processBlock.
                juce::AudioBuffer<float> block (io.getArrayOfWritePointers(), channels, n);
                test::AllocationCounter counter;
                processor->processBlock (block, midi);
                ASSERT_EQ (counter.count(), 0u) << "after " << step.id << " = " << step.value << ", block of " << n;
            }
        }

        // Silence until the skip engages (on, so that it can; the stages are put back to rest in
        // that block), and a blown-up block that forces a re-prepare.
        test::setParameter (*processor, "OnOff", 1.0f);
        io.clear();
        const auto& chain = processor->getChain();
        int silentBlocks = 0;
        // The second condition is a way out if the skip never comes: it stops after ten seconds of
        // audio, which for blocks of 512 at 48 kHz is 480,000 samples or 938 rounds.
        while (chain.getSilentSamples() < chain.getSilenceLimit() && silentBlocks * config.hostBlocks[0] < 10 * (int) rate)
        {
            juce::AudioBuffer<float> block (io.getArrayOfWritePointers(), channels, config.hostBlocks[0]);
            test::AllocationCounter counter;
            processor->processBlock (block, midi);
            ASSERT_EQ (counter.count(), 0u) << "silent block " << silentBlocks;
            ++silentBlocks;
        }
        // The loop can end in two ways; this tells the skip engaging from the time running out.
        ASSERT_GE (chain.getSilentSamples(), chain.getSilenceLimit()) << "the silence skip never engaged";
        // 3.0e38 still fits in a float, whose maximum is about 3.4e38; the raised output level is
        // there to push it past that.
        test::setParameter (*processor, "Out", 6.0f);
        for (int ch = 0; ch < channels; ++ch)
            juce::FloatVectorOperations::fill (io.getWritePointer (ch), 3.0e38f, maxBlock);
        {
            juce::AudioBuffer<float> block (io.getArrayOfWritePointers(), channels, config.hostBlocks[0]);
            test::AllocationCounter counter;
            processor->processBlock (block, midi);
            EXPECT_EQ (counter.count(), 0u) << "re-prepare after a non-finite output";
        }
    }

    // The entries put host blocks at, below and above the prepared size. A block of 1300 on a
    // processor prepared for 512, for example, needs slices of 512, 512 and 276. A new host set-up
    // needs just another entry here.
    INSTANTIATE_TEST_SUITE_P (Hosts, RealtimeSafety,
                              ::testing::Values (Configuration{"StereoAtPrepared", false, 512, {512}},
                                                 Configuration{"StereoBelowPrepared", false, 512, {64, 127, 1}},
                                                 Configuration{"StereoAbovePrepared", false, 256, {700, 256, 1000}},
                                                 Configuration{"MonoMixed", true, 512, {512, 100, 1300}},
                                                 Configuration{"TinyPrepared", false, 1, {1, 3}},
                                                 Configuration{"StereoAt44k", false, 512, {512, 37}, 44100.0},
                                                 Configuration{"StereoAt96k", false, 512, {512, 37}, 96000.0}),
                              [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });
} // namespace
} // namespace torvane
