#pragma once

namespace torvane::dsp
{
// True when the processor runs AVX2 and FMA. A stage's vector path also needs its own
// translation unit to have been built for them, so callers combine this with that unit's
// "compiled" flag.
bool cpuHasAvx2Fma() noexcept;

// True when the processor (and the system, which must save the wider registers) runs
// AVX-512 F, VL and DQ as well as AVX2 and FMA.
bool cpuHasAvx512Fma() noexcept;
} // namespace torvane::dsp
