#pragma once
// The host-facing layer of the AAX deliverable, as a small interface of our own: the AAX SDK
// is not available here and there are no AAX hosts on this platform. The module exports the
// seven ACF entry point names a host looks for, with these plain C signatures; it describes
// the effect in the structures below and processes audio through the plug-in's processor.
// With the real SDK, the framework's AAX client replaces all of it (see README.md beside).
#include <cstdint>

extern "C"
{
    struct TorvaneAaxComponent
    {
        uint32_t inputChannels;
        uint32_t outputChannels;
        uint32_t nativeTypeId;
        uint32_t audioSuiteTypeId;
        int32_t hasSideChain;
    };

    struct TorvaneAaxEffect
    {
        const char* effectId;
        const char* manufacturerName;
        const char* packageNames[2];
        uint32_t packageVersion;
        const char* effectName;
        uint32_t category;
        uint32_t manufacturerId;
        uint32_t productId;
        uint32_t numComponents;
        const char* bypassName;
        const char* bypassId;
        int32_t bypassDefault;
        uint32_t numMidiNodes;
        uint32_t numMeters;
        int32_t hasEditor;
    };

    // One component's factory: instances process non-interleaved float channels in place of
    // nothing else; `bypass` passes the input through unchanged.
    struct TorvaneAaxFactory
    {
        void* (*create) (double sampleRate, int32_t maxBlockSize);
        void (*process) (void* instance, const float* const* inputs, float* const* outputs, int32_t numSamples,
                         int32_t bypass);
        void (*destroy) (void* instance);
    };

    // Result codes: 0 is success, anything else an error.
    typedef int32_t (*TorvaneAcfStartup) (void* host);
    typedef int32_t (*TorvaneAcfShutdown) (void* host);
    typedef int32_t (*TorvaneAcfGetSdkVersion) (uint64_t* version);
    typedef int32_t (*TorvaneAcfRegisterPlugin) (void* host, const TorvaneAaxEffect** effect);
    typedef int32_t (*TorvaneAcfRegisterComponent) (void* host, uint32_t index, const TorvaneAaxComponent** component);
    typedef int32_t (*TorvaneAcfGetClassFactory) (void* host, uint32_t index, TorvaneAaxFactory* factory);
    typedef int32_t (*TorvaneAcfCanUnloadNow) (void);
}
