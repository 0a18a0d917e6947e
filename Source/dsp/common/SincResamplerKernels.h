#pragma once

namespace torvane::dsp
{
// SincResampler's two hot loops in AVX2, defined in SincResamplerAvx2.cpp; only to be
// called once the processor is known to have AVX2. Both give the baseline code's bits.
bool sincAvx2Compiled() noexcept;

// x . w over numTaps (a multiple of four) values.
float sincDotAvx2 (const float* x, const float* w, int numTaps) noexcept;

// x . w and y . w, each as sincDotAvx2 sums it.
void sincDotPairAvx2 (const float* x, const float* y, const float* w, int numTaps, float& a, float& b) noexcept;

// One kernel row: the interpolated table at each tap's distance from the phase.
void sincFillRowAvx2 (float* row, int numTaps, int halfWidth, int phase, double cutoff, const float* table,
                      double tableEnd, double pointsPerCrossing, double numPhases) noexcept;
} // namespace torvane::dsp
