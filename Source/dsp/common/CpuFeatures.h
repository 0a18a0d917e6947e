#pragma once

namespace torvane::dsp
{
// True when the processor runs AVX2 and FMA. A stage's vector path also needs its own
// translation unit to have been built for them, so callers combine this with that unit's
// "compiled" flag.
bool cpuHasAvx2Fma() noexcept;
} // namespace torvane::dsp
