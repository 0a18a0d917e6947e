// The host tests look only at what this build made: they run in a private home, and a
// plug-in loaded from anywhere else is reported.
#include "host/BuiltPlugins.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
TEST (BuiltPlugins, TheProgramRunsInAnEmptyPrivateHome)
{
    const auto home = torvane::test::privateHome();
    ASSERT_TRUE (home.isDirectory());
    EXPECT_EQ (juce::String (std::getenv ("HOME")), home.getFullPathName());
    EXPECT_EQ (juce::File::getSpecialLocation (juce::File::userHomeDirectory), home);
    if (const auto* account = getpwuid (getuid()))
    {
        EXPECT_NE (home, juce::File (account->pw_dir));
    }
    // Where the formats' hosts look in a user's home: ~/.vst3 and ~/.lv2.
    EXPECT_FALSE (home.getChildFile (".vst3").exists());
    EXPECT_FALSE (home.getChildFile (".lv2").exists());
}

TEST (BuiltPlugins, AModuleFromOutsideTheBuildIsReported)
{
    const torvane::test::BuiltPlugin plugin{"LV2", "/build/TorvaneDemo.lv2", "/build/TorvaneDemo.lv2/TorvaneDemo.so",
                                            "https://bellwick.example/plugins/torvane-demo"};
    const std::string built = "7f00-7f10 r-xp 00000000 08:01 42 /build/TorvaneDemo.lv2/TorvaneDemo.so\n";
    const std::string installed = "7e00-7e10 r-xp 00000000 08:01 43 /home/u/.lv2/TorvaneDemo.lv2/TorvaneDemo.so\n";
    const std::string other = "7d00-7d10 r-xp 00000000 08:01 44 /usr/lib/lv2/other.lv2/Other.so\n"
                              "7c00-7c10 rw-p 00000000 00:00 0 [heap]\n";

    const struct
    {
        const char* what;
        std::string maps;
        std::vector<std::string> complaints; // parts of the report; none means no report
    } cases[] = {
        {"the build's module and another host's", built + other, {}},
        {"an installed copy only", installed + other, {"is not loaded", "/home/u/.lv2/TorvaneDemo.lv2/TorvaneDemo.so"}},
        {"the build's module and an installed copy", built + installed, {"outside the build", "/home/u/.lv2/"}},
        {"nothing of the plug-in's", other, {"/build/TorvaneDemo.lv2/TorvaneDemo.so is not loaded"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto report = torvane::test::checkMappedModules (plugin, c.maps, "/build");
        if (c.complaints.empty())
        {
            EXPECT_EQ (report, "");
        }
        for (const auto& part : c.complaints)
            EXPECT_NE (report.find (part), std::string::npos) << report;
    }
}
} // namespace
