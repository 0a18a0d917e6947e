/*
 * Gives the host tests the plug-ins to load and the means to check which file was loaded. A static
 * object replaces HOME before main, and the functions at the end describe each plug-in by bundle,
 * module and identifier. A test passes such a description to makeFormat, then to findBuiltPlugin,
 * which scans the bundle's parent folder and returns the match to instantiate. Once the instance
 * exists, checkLoadedModule compares the process's memory map with the build tree; called earlier,
 * it would report the module as not loaded.
 */
#include "host/BuiltPlugins.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace torvane::test
{
namespace
{
    // Before main, so no format object has read HOME yet: the framework's VST3 host looks in
    // ~/.vst3 and its LV2 host loads ~/.lv2 as soon as it is made.
    class PrivateHome
    {
    public:
        PrivateHome()
        {
            std::string name = (std::filesystem::temp_directory_path() / "torvane-host-home-XXXXXX").string();
            // mkdtemp writes the chosen name over the X's in place, hence the mutable buffer. If
            // it fails, path stays empty, HOME is left alone and the destructor removes nothing.
            if (mkdtemp (name.data()) != nullptr)
            {
                path = name;
                // The display's authority file is found through HOME unless named.
                if (const char* realHome = std::getenv ("HOME");
                    realHome != nullptr && std::getenv ("XAUTHORITY") == nullptr)
                    setenv ("XAUTHORITY", (std::string (realHome) + "/.Xauthority").c_str(), 1);
                // Comes after the XAUTHORITY step, which still needs the real HOME.
                setenv ("HOME", path.c_str(), 1);
            }
            // The LV2 library's own search path, should anything fall back to it.
            unsetenv ("LV2_PATH");
        }

        ~PrivateHome()
        {
            if (!path.empty())
            {
                // Takes the overload that reports through an error code, so a failed removal does
                // not throw out of a destructor.
                std::error_code ignored;
                std::filesystem::remove_all (path, ignored);
            }
        }

        std::string path;
    };

    PrivateHome home;

    // Resolves symbolic links, because the memory map lists resolved paths. A path that does not
    // exist comes back unchanged, which lets checkMappedModules work on made-up paths.
    std::string canonical (const std::string& file)
    {
        std::error_code error;
        const auto result = std::filesystem::canonical (file, error);
        return error ? file : result.string();
    }
} // namespace

juce::File privateHome()
{
    return juce::File (home.path);
}

int vst3ClassHash (uint32_t word1, uint32_t word2, const char* manufacturerCode, const char* pluginCode)
{
    const auto code = [] (const char* c)
    {
        return ((uint32_t) (uint8_t) c[0] << 24) | ((uint32_t) (uint8_t) c[1] << 16) |
               ((uint32_t) (uint8_t) c[2] << 8) | (uint32_t) (uint8_t) c[3];
    };
    // Each step multiplies by 31 and adds a word, wrapping at 32 bits: words 1, 2, 3, 4 give 1,
    // 33, 1026, 31810. The order of the words therefore matters, and the signed result may be
    // negative.
    uint32_t hash = 0;
    for (const auto word : {word1, word2, code (manufacturerCode), code (pluginCode)})
        hash = hash * 31 + word;
    return (int) hash;
}

std::unique_ptr<juce::AudioPluginFormat> makeFormat (const BuiltPlugin& plugin)
{
    if (juce::String (plugin.formatName) == "VST3")
        return std::make_unique<juce::VST3PluginFormat>();
    return std::make_unique<juce::LV2PluginFormat>();
}

std::unique_ptr<juce::PluginDescription> findBuiltPlugin (juce::AudioPluginFormat& format, const BuiltPlugin& plugin)
{
    const juce::File bundle (plugin.bundle);
    const juce::FileSearchPath path (bundle.getParentDirectory().getFullPathName());

    std::unique_ptr<juce::PluginDescription> match;
    juce::StringArray seen;
    // The search does not descend into subfolders. Other bundles may lie beside the wanted one, so
    // each result is still matched by identifier.
    for (const auto& found : format.searchPathsForPlugins (path, false, false))
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, found);
        for (auto* type : types)
        {
            const bool vst3 = juce::String (plugin.formatName) == "VST3";
            // A VST3 description carries its identity as a number, compared here as decimal text,
            // and its file is compared with the bundle separately. For LV2 the URI itself is in
            // fileOrIdentifier.
            const auto identifier = vst3 ? juce::String (type->uniqueId) : type->fileOrIdentifier;
            seen.add (type->name + " " + identifier + " (" + found + ")");
            if (identifier == plugin.identifier && (!vst3 || juce::File (type->fileOrIdentifier) == bundle))
            {
                // A second match fails the test but does not stop the search; the later
                // description replaces the earlier one.
                EXPECT_EQ (match, nullptr) << "two plug-ins with the identifier " << plugin.identifier;
                // Copied because the array deletes its descriptions at the end of each pass.
                match = std::make_unique<juce::PluginDescription> (*type);
            }
        }
    }
    EXPECT_NE (match, nullptr) << "no " << plugin.formatName << " plug-in " << plugin.identifier << " in "
                               << path.toString() << "; found: " << seen.joinIntoString ("; ");
    return match;
}

std::string checkMappedModules (const BuiltPlugin& plugin, const std::string& maps, const std::string& buildTree)
{
    const auto expected = canonical (plugin.module);
    // The trailing slash keeps a sibling folder from counting as the build: /build/ is no prefix
    // of /build-old/x.so.
    const auto tree = canonical (buildTree) + "/";
    const auto moduleName = std::filesystem::path (expected).filename().string();

    std::set<std::string> mapped;
    std::istringstream lines (maps);
    for (std::string line; std::getline (lines, line);)
    {
        // The fields before the path contain no slash, so the first one starts the path. Lines
        // without a file, such as [heap], are skipped.
        const auto slash = line.find ('/');
        if (slash == std::string::npos)
            continue;
        const auto file = line.substr (slash);
        // A module is usually mapped in several segments, one line each; the set reduces them to
        // one entry.
        if (std::filesystem::path (file).filename() == moduleName)
            mapped.insert (file);
    }

    std::ostringstream problems;
    if (mapped.count (expected) == 0)
        problems << expected << " is not loaded. ";
    for (const auto& file : mapped)
        if (file.rfind (tree, 0) != 0)
            problems << "a module from outside the build is loaded: " << file << ". ";
    return problems.str();
}

std::string checkLoadedModule (const BuiltPlugin& plugin)
{
    // If the file cannot be read the text is empty, and the module is reported as not loaded.
    std::ifstream file ("/proc/self/maps");
    std::ostringstream maps;
    maps << file.rdbuf();
    return checkMappedModules (plugin, maps.str(), TORVANE_BUILD_TREE);
}
} // namespace torvane::test

namespace torvane::test
{
// The two fixed words of the framework wrapper's component class ID.
constexpr uint32_t vst3ComponentWord1 = 0xABCDEF01, vst3ComponentWord2 = 0x9182FAEB;

BuiltPlugin torvaneVst3()
{
    return {"VST3", TORVANE_VST3_BUNDLE, TORVANE_VST3_MODULE,
            juce::String (vst3ClassHash (vst3ComponentWord1, vst3ComponentWord2, TORVANE_MANUFACTURER_CODE,
                                         TORVANE_PLUGIN_CODE))};
}

BuiltPlugin torvaneLv2()
{
    return {"LV2", TORVANE_LV2_BUNDLE, TORVANE_LV2_MODULE, TORVANE_LV2_URI};
}

// Differs from torvaneVst3 only in the last word hashed, which is added unmultiplied, so two
// different plug-in codes give two different identifiers.
BuiltPlugin probeVst3()
{
    return {"VST3", TORVANE_PROBE_VST3_BUNDLE, TORVANE_PROBE_VST3_MODULE,
            juce::String (
                vst3ClassHash (vst3ComponentWord1, vst3ComponentWord2, TORVANE_MANUFACTURER_CODE, TORVANE_PROBE_CODE))};
}

BuiltPlugin probeLv2()
{
    return {"LV2", TORVANE_PROBE_LV2_BUNDLE, TORVANE_PROBE_LV2_MODULE, TORVANE_PROBE_LV2_URI};
}
} // namespace torvane::test
