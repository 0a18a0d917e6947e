// A test-only plug-in that allocates on purpose in every block, one allocation kind after
// another, so the host allocation test can show its counter sees what a loaded plug-in
// module allocates and not only what the test program does itself.
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <new>

namespace
{
class AllocatingProbe final : public juce::AudioProcessor
{
public:
    AllocatingProbe()
        : AudioProcessor (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
    }

    const juce::String getName() const override { return "Allocating Probe"; }
    void prepareToPlay (double, int) override { block = 0; }
    void releaseResources() override {}

    // Block n makes exactly one allocation of kind n modulo the number of kinds.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override
    {
        // volatile: the compiler may not drop an allocation it can see is unused.
        void* volatile p = nullptr;
        switch (block++ % kinds)
        {
            case 0:
                p = ::operator new (24);
                ::operator delete (p);
                break;
            case 1:
                p = ::operator new[] (24);
                ::operator delete[] (p);
                break;
            case 2:
                p = ::operator new (64, std::align_val_t (64));
                ::operator delete (p, std::align_val_t (64));
                break;
            case 3:
                p = std::malloc (24);
                std::free (p);
                break;
            case 4:
                p = std::calloc (3, 8);
                std::free (p);
                break;
            case 5:
                p = std::realloc (nullptr, 24);
                std::free (p);
                break;
            case 6:
                p = std::aligned_alloc (64, 64);
                std::free (p);
                break;
            default:
            {
                void* q = nullptr;
                if (posix_memalign (&q, 64, 64) == 0)
                    p = q;
                std::free (p);
                break;
            }
        }
    }

    static constexpr int kinds = 8;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        return layouts.getMainInputChannelSet() == layouts.getMainOutputChannelSet() &&
               !layouts.getMainOutputChannelSet().isDisabled() && layouts.getMainOutputChannelSet().size() <= 2;
    }

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    int block = 0;
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new AllocatingProbe();
}
