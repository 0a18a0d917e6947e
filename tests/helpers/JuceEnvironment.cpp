// Every test binary that touches the parameter store or the editor needs the framework running.
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "helpers/QuietX11.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

namespace
{
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // The framework loads FFTW for each transform the tests measure with and unloads it
        // with the transform; FFTW's planner keeps memory for the life of the process, which
        // the leak checker then finds unreachable. Kept loaded, the library still holds it.
        dlopen ("libfftw3f.so", RTLD_LAZY | RTLD_NODELETE);
        torvane::test::ignoreX11Errors();
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override { initialiser.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

const auto* const juceEnvironment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);
} // namespace
