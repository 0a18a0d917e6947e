#include "dsp/common/CpuFeatures.h"

namespace torvane::dsp
{
bool cpuHasAvx2Fma() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    // Asked once: the answer cannot change while the process runs.
    static const bool has = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    return has;
#else
    return false;
#endif
}
} // namespace torvane::dsp
