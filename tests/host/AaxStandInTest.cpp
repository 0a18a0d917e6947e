// A host for the AAX stand-in module: it loads the built module with dlopen, calls the
// entry points in the order a host would and checks what it is told. Nothing of the
// plug-in is linked in; the header only gives the structures' layout.
#include "formats/aax/AaxStandIn.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Packs four characters into one number, first character highest: "jcbb" becomes 0x6A636262. The
// cast through uint8_t keeps a character above 127 from sign-extending over its neighbours. The
// argument must have at least four readable characters.
uint32_t fourCC (const char* c)
{
    return ((uint32_t) (uint8_t) c[0] << 24) | ((uint32_t) (uint8_t) c[1] << 16) | ((uint32_t) (uint8_t) c[2] << 8) |
           (uint32_t) (uint8_t) c[3];
}

// Loads the module afresh for each test and brackets the body with startup and shutdown, so a test
// starts with its entry points resolved and must destroy the instances it creates.
class AaxHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // RTLD_NOW resolves the module's undefined functions at load, so a missing one fails here
        // and not at its first call. RTLD_LOCAL keeps its symbols out of the lookups of modules
        // loaded later.
        module = dlopen (TORVANE_AAX_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE (module, nullptr) << dlerror();
        for (const char* name : {"ACFRegisterPlugin", "ACFRegisterComponent", "ACFGetClassFactory", "ACFCanUnloadNow",
                                 "ACFStartup", "ACFShutdown", "ACFGetSDKVersion"})
            ASSERT_NE (dlsym (module, name), nullptr) << name << " is not exported";

        startup = entry<TorvaneAcfStartup> ("ACFStartup");
        shutdown = entry<TorvaneAcfShutdown> ("ACFShutdown");
        registerPlugin = entry<TorvaneAcfRegisterPlugin> ("ACFRegisterPlugin");
        registerComponent = entry<TorvaneAcfRegisterComponent> ("ACFRegisterComponent");
        getClassFactory = entry<TorvaneAcfGetClassFactory> ("ACFGetClassFactory");
        canUnloadNow = entry<TorvaneAcfCanUnloadNow> ("ACFCanUnloadNow");
        ASSERT_EQ (startup (nullptr), 0);
    }

    void TearDown() override
    {
        if (module != nullptr)
        {
            // Zero means that the module may be unloaded. It has to be asked before dlclose, after
            // which every function pointer here dangles.
            EXPECT_EQ (canUnloadNow(), 0);
            EXPECT_EQ (shutdown (nullptr), 0);
            dlclose (module);
        }
    }

    // The caller names the function type and nothing checks it against the module, so it must
    // match the exported signature.
    template <typename Function>
    Function entry (const char* name)
    {
        return reinterpret_cast<Function> (dlsym (module, name));
    }

    void* module = nullptr;
    TorvaneAcfStartup startup = nullptr;
    TorvaneAcfShutdown shutdown = nullptr;
    TorvaneAcfRegisterPlugin registerPlugin = nullptr;
    TorvaneAcfRegisterComponent registerComponent = nullptr;
    TorvaneAcfGetClassFactory getClassFactory = nullptr;
    TorvaneAcfCanUnloadNow canUnloadNow = nullptr;
};

TEST_F (AaxHost, DescribesTheEffect)
{
    const TorvaneAaxEffect* effect = nullptr;
    ASSERT_EQ (registerPlugin (nullptr, &effect), 0);
    ASSERT_NE (effect, nullptr);

    // The build's identity, the values its format wrappers carry.
    EXPECT_STREQ (effect->effectId, TORVANE_AAX_IDENTIFIER);
    EXPECT_STREQ (effect->manufacturerName, TORVANE_COMPANY_NAME);
    EXPECT_STREQ (effect->packageNames[0], TORVANE_DESCRIPTION);
    EXPECT_STREQ (effect->packageNames[1], TORVANE_PLUGIN_NAME);
    EXPECT_EQ (effect->packageVersion, (uint32_t) TORVANE_VERSION_CODE);
    EXPECT_STREQ (effect->effectName, TORVANE_PLUGIN_NAME);
    EXPECT_EQ (effect->category, (uint32_t) TORVANE_AAX_CATEGORY);
    EXPECT_EQ (effect->manufacturerId, fourCC (TORVANE_MANUFACTURER_CODE));
    EXPECT_EQ (effect->productId, fourCC (TORVANE_PLUGIN_CODE));
    // The SDK's harmonic category, which a build without its category would register as None (0).
    EXPECT_EQ (effect->category, 64u);
    EXPECT_STREQ (effect->bypassName, "Master Bypass");
    EXPECT_STREQ (effect->bypassId, "MasterBypassID");
    EXPECT_EQ (effect->bypassDefault, 0);
    EXPECT_EQ (effect->numMidiNodes, 0u);
    EXPECT_EQ (effect->numMeters, 0u);
    EXPECT_EQ (effect->hasEditor, 1);

    // Two configurations, mono and stereo, none with a side-chain; nothing past them.
    ASSERT_EQ (effect->numComponents, 2u);
    // Type IDs: the framework's defaults for the stem formats ('jc'/'jy' and a letter per
    // format of each main bus: b mono, c stereo).
    const struct
    {
        uint32_t channels;
        const char* nativeTypeId;
        const char* audioSuiteTypeId;
    } expected[] = {{1, "jcbb", "jybb"}, {2, "jccc", "jycc"}};
    // The index picks both the component and its expected row, so the order of registration is
    // part of the check: index 1 is stereo, with 'jccc' as 0x6A636363.
    for (uint32_t i = 0; i < 2; ++i)
    {
        const TorvaneAaxComponent* c = nullptr;
        ASSERT_EQ (registerComponent (nullptr, i, &c), 0);
        EXPECT_EQ (c->inputChannels, expected[i].channels);
        EXPECT_EQ (c->outputChannels, expected[i].channels);
        EXPECT_EQ (c->hasSideChain, 0);
        EXPECT_EQ (c->nativeTypeId, fourCC (expected[i].nativeTypeId));
        EXPECT_EQ (c->audioSuiteTypeId, fourCC (expected[i].audioSuiteTypeId));
    }
    const TorvaneAaxComponent* none = nullptr;
    // Index 2 is the first one past the two components and must be refused with a non-zero result.
    EXPECT_NE (registerComponent (nullptr, 2, &none), 0);
}

// Runs each component through its whole life: create, 20 calls with the bypass argument 0, one
// with 1, destroy. The same instance serves all the calls, so the bypass is tested on one that
// already holds signal.
TEST_F (AaxHost, BothComponentsProcessAndBypassPassesTheInputBitExact)
{
    const TorvaneAaxEffect* effect = nullptr;
    ASSERT_EQ (registerPlugin (nullptr, &effect), 0);

    for (uint32_t i = 0; i < effect->numComponents; ++i)
    {
        const TorvaneAaxComponent* component = nullptr;
        ASSERT_EQ (registerComponent (nullptr, i, &component), 0);
        TorvaneAaxFactory factory{};
        // Fills the caller's structure with the create, process and destroy functions; the pointer
        // that create returns is the handle for the other two.
        ASSERT_EQ (getClassFactory (nullptr, i, &factory), 0);

        void* instance = factory.create (48000.0, 256);
        ASSERT_NE (instance, nullptr);
        EXPECT_NE (canUnloadNow(), 0) << "an instance is alive";

        // The instance was created for 256 samples, so 700 is two full blocks and a remainder of
        // 188.
        const int channels = (int) component->inputChannels, n = 700; // more than one prepared block
        std::vector<std::vector<float>> in ((size_t) channels, std::vector<float> (n)),
            out ((size_t) channels, std::vector<float> (n));
        // The second channel has twice the first one's frequency, so swapped channels would show
        // in the bypass comparison. The ramp adds 1e-7 a sample, a few times the float step near
        // 0.4 (about 3e-8), which puts detail into the lowest bits too.
        for (int ch = 0; ch < channels; ++ch)
            for (int s = 0; s < n; ++s)
                in[(size_t) ch][(size_t) s] =
                    0.4f * std::sin (0.05f * (float) s * (float) (ch + 1)) + 1.0e-7f * (float) s;
        // These point into the vectors above, which must not be resized while the pointers are in
        // use.
        std::vector<const float*> inputs;
        std::vector<float*> outputs;
        for (int ch = 0; ch < channels; ++ch)
        {
            inputs.push_back (in[(size_t) ch].data());
            outputs.push_back (out[(size_t) ch].data());
        }

        float peak = 0.0f;
        // 20 calls of 700 samples are 14000 samples, about 0.29 s at 48 kHz. The peak is taken
        // over all of them, so an output that starts quietly still counts.
        for (int block = 0; block < 20; ++block)
        {
            factory.process (instance, inputs.data(), outputs.data(), n, 0);
            for (const auto& channel : out)
                for (const auto v : channel)
                {
                    // Has to come before the peak: std::max keeps the old peak when the new value
                    // is NaN, so a NaN would otherwise pass unnoticed.
                    ASSERT_TRUE (std::isfinite (v));
                    peak = std::max (peak, std::abs (v));
                }
        }
        // The input peaks near 0.4, so this asks for only about a fortieth of it: signal present,
        // not a certain level.
        EXPECT_GT (peak, 0.01f) << channels << " channels: the signal goes through";

        // The output still holds the last processed block, so a bypass that wrote nothing would be
        // compared on stale samples. memcmp compares bits and tells even -0 from 0.
        factory.process (instance, inputs.data(), outputs.data(), n, 1);
        for (int ch = 0; ch < channels; ++ch)
            EXPECT_EQ (std::memcmp (in[(size_t) ch].data(), out[(size_t) ch].data(), sizeof (float) * (size_t) n), 0)
                << "bypass, channel " << ch;

        // Must happen before TearDown, which expects the module to report that it can be unloaded.
        factory.destroy (instance);
    }
}

// dlsym on a module's handle searches its dependencies as well, so a null result means that none
// of them exports the name either.
TEST_F (AaxHost, ExportsOnlyTheEntryPoints)
{
    // The framework and the processor stay inside the module.
    EXPECT_EQ (dlsym (module, "createPluginFilter"), nullptr);
    EXPECT_EQ (dlsym (module, "GetPluginFactory"), nullptr);
    // Starts at zero so that a call which returns success without writing the version fails the
    // last check.
    uint64_t version = 0;
    EXPECT_EQ (entry<TorvaneAcfGetSdkVersion> ("ACFGetSDKVersion") (&version), 0);
    EXPECT_NE (version, 0u);
}

} // namespace
