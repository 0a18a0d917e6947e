// The block-time benchmark's varied run, block by block: what happened in each block (the
// material's section, a parameter change, the voice, the silence skip) beside its thread CPU
// time in each of several passes from a new instance, as CSV. The passes are the same work,
// so a block that is slow in every pass is slow of its own; one slow pass is the machine.
//
// Under callgrind (--instr-atstart=no, so the blocks between run at a plain valgrind's pace) it
// runs one pass and dumps the instruction counts of each block named in --blocks, so a slow
// block's cost can be read per function and compared with ordinary blocks without any clock.
// Valgrind does not flush denormals to zero, so blocks of denormal-range input count what an
// unflushed run would do.
//
// To replay one situation instead (valgrind is far too slow for the whole ten minutes):
// --set [B:]ID=value (a plain value before block B, the first by default; repeatable), --hold
// (no random changes) and --section k (one kind of material, numbered as VariedRun::Section).
//
//   torvane-block-trace [--seconds 600] [--passes 4] [--out trace.csv] [--blocks list.txt|all]
//                       [--set [B:]ID=value ...] [--hold] [--section k]
#include "../VariedRun.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else // no valgrind here: never counted
#define RUNNING_ON_VALGRIND 0
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#define CALLGRIND_DUMP_STATS_AT(name) (void) (name)
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace
{
using torvane::bench::threadSeconds;
using torvane::bench::VariedRun;

constexpr const char* parameterIds[] = {"Drive", "Out",   "Mix",  "Down", "Up",    "Fat", "Body",
                                        "Sound", "Wah", "Gate", "Tone", "OnOff", "Amp"};

struct BlockEvents
{
    int section = 0;
    bool sectionStarted = false;
    const char* change = nullptr;
    float changedValue = 0.0f;
    int activeSoundBefore = 0, activeSoundAfter = 0;
    int silentBefore = 0, silentAfter = 0;
    float values[std::size (parameterIds)]{}; // every parameter's plain value in the block
};

int usage()
{
    std::fprintf (stderr, "usage: torvane-block-trace [--seconds S] [--passes N] [--out file.csv] [--blocks list|all]\n"
                          "                           [--set [B:]ID=value ...] [--hold] [--section k]\n");
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    double seconds = 600.0;
    int passes = 4;
    std::string outPath = "-", blocksPath;
    struct Setting
    {
        int block;
        std::string id;
        float value;
    };
    std::vector<Setting> settings;
    auto hold = false;
    int section = -1;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--hold")
        {
            hold = true;
            continue;
        }
        if (i + 1 >= argc)
            return usage();
        if (arg == "--seconds")
            seconds = std::atof (argv[++i]);
        else if (arg == "--passes")
            passes = std::atoi (argv[++i]);
        else if (arg == "--out")
            outPath = argv[++i];
        else if (arg == "--blocks")
            blocksPath = argv[++i];
        else if (arg == "--section")
            section = std::atoi (argv[++i]);
        else if (arg == "--set")
        {
            const std::string setting = argv[++i];
            const auto colon = setting.find (':');
            const auto start = colon == std::string::npos ? 0 : colon + 1;
            const auto equals = setting.find ('=', start);
            if (equals == std::string::npos)
                return usage();
            settings.push_back ({start == 0 ? 0 : std::atoi (setting.c_str()), setting.substr (start, equals - start),
                                 (float) std::atof (setting.c_str() + equals + 1)});
        }
        else
            return usage();
    }

    std::set<int> dumped;
    const auto dumpAll = blocksPath == "all";
    if (!blocksPath.empty() && !dumpAll)
    {
        std::ifstream list (blocksPath);
        for (int b; list >> b;)
            dumped.insert (b);
    }
    const auto underValgrind = RUNNING_ON_VALGRIND != 0;
    if (underValgrind)
        passes = 1;
    if (seconds <= 0.0 || passes < 1)
        return usage();

    juce::ScopedJuceInitialiser_GUI juce;
    const auto blocks = VariedRun::blocksFor (seconds);
    std::vector<BlockEvents> events ((size_t) blocks);
    std::vector<std::vector<double>> cpu ((size_t) passes, std::vector<double> ((size_t) blocks));

    for (int pass = 0; pass < passes; ++pass)
    {
        VariedRun run;
        const auto& chain = run.processor.getChain();
        if (hold)
            run.holdSettings();
        if (section >= 0)
            run.playOnly ((VariedRun::Section) section);
        for (const auto& setting : settings)
            if (run.processor.parameters.getParameter (setting.id) == nullptr)
            {
                std::fprintf (stderr, "no parameter %s\n", setting.id.c_str());
                return 2;
            }
        for (int b = 0; b < blocks; ++b)
        {
            auto& e = events[(size_t) b];
            for (const auto& setting : settings)
            {
                if (setting.block != b)
                    continue;
                auto* parameter = run.processor.parameters.getParameter (setting.id);
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (setting.value));
            }
            e.change = run.nextBlock();
            if (e.change != nullptr)
                e.changedValue = run.processor.parameters.getParameter (e.change)->getValue();
            e.section = run.section();
            e.sectionStarted = run.sectionStarted();
            for (size_t k = 0; k < std::size (parameterIds); ++k)
                e.values[k] = run.processor.parameters.getRawParameterValue (parameterIds[k])->load();
            e.activeSoundBefore = chain.getActiveSound();
            e.silentBefore = chain.getSilentSamples();

            const auto counted = underValgrind && (dumpAll || dumped.count (b) != 0);
            if (counted)
                CALLGRIND_START_INSTRUMENTATION;
            const auto c0 = threadSeconds();
            run.process();
            const auto c1 = threadSeconds();
            if (counted)
            {
                CALLGRIND_STOP_INSTRUMENTATION;
                CALLGRIND_DUMP_STATS_AT (("block " + std::to_string (b)).c_str());
            }

            e.activeSoundAfter = chain.getActiveSound();
            e.silentAfter = chain.getSilentSamples();
            cpu[(size_t) pass][(size_t) b] = c1 - c0;
        }
    }

    auto* out = outPath == "-" ? stdout : std::fopen (outPath.c_str(), "w");
    if (out == nullptr)
    {
        std::fprintf (stderr, "cannot write %s\n", outPath.c_str());
        return 1;
    }
    std::fprintf (out, "block,section,section_started,change,value,sound_before,sound_after,silent_before,silent_after");
    for (const auto* id : parameterIds)
        std::fprintf (out, ",%s", id);
    for (int pass = 0; pass < passes; ++pass)
        std::fprintf (out, ",cpu_us_%d", pass);
    std::fprintf (out, "\n");
    for (int b = 0; b < blocks; ++b)
    {
        const auto& e = events[(size_t) b];
        std::fprintf (out, "%d,%d,%d,%s,%.6f,%d,%d,%d,%d", b, e.section, e.sectionStarted ? 1 : 0,
                      e.change != nullptr ? e.change : "", (double) e.changedValue, e.activeSoundBefore,
                      e.activeSoundAfter, e.silentBefore, e.silentAfter);
        for (const auto v : e.values)
            std::fprintf (out, ",%g", (double) v);
        for (int pass = 0; pass < passes; ++pass)
            std::fprintf (out, ",%.3f", 1.0e6 * cpu[(size_t) pass][(size_t) b]);
        std::fprintf (out, "\n");
    }
    if (out != stdout)
        std::fclose (out);
    return 0;
}
