#pragma once

namespace torvane::dsp
{
/** The block loops of a per-sample filter in place: `Filter` provides `float step (float)`.
    The pair form runs two channels in one loop, so their chains of dependent steps overlap. */
template <typename Filter>
struct SampleFilterLoops
{
    void process (float* x, int n) noexcept
    {
        auto& filter = static_cast<Filter&> (*this);
        for (int i = 0; i < n; ++i)
            x[i] = filter.step (x[i]);
    }

    static void processPair (Filter& a, Filter& b, float* xa, float* xb, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            xa[i] = a.step (xa[i]);
            xb[i] = b.step (xb[i]);
        }
    }
};
} // namespace torvane::dsp
