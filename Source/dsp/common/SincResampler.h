#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace torvane::dsp
{
// Windowed-sinc interpolator that reads a ring of past samples at a fractional position.
// The Kaiser kernel (beta 8, eight zero crossings, 512 points per crossing) is one table
// for the whole process; kernel rows for the 256 fractional phases are filled lazily for
// the current cutoff and kept until the cutoff changes.
class SincResampler
{
public:
    static constexpr int zeroCrossings = 8;
    static constexpr int pointsPerCrossing = 512;
    static constexpr int kernelTableSize = zeroCrossings * pointsPerCrossing + 2;
    static constexpr int numPhases = 256;

    // Rings the resampler reads: ringSize samples stored twice back to back, so any run
    // of taps starting inside the first copy reads contiguously.
    static constexpr int ringSize = 2048;
    static constexpr int ringMask = ringSize - 1;

    // The process-wide kernel table, built on the first call (thread-safe); prepare()
    // calls it so the audio thread never builds it.
    static const float* kernelTable() noexcept;

    // Allocates the phase cache for any cutoff down to minimumCutoff (a fraction of the
    // ring's Nyquist frequency).
    void prepare (double minimumCutoff);

    // Sets the cutoff, never below the minimum; changes smaller than 0.2 % are ignored so
    // a slowly moving ratio does not keep throwing the cached rows away.
    void configure (double requestedCutoff) noexcept;

    // Takes the cutoff of another resampler prepared the same way, without hysteresis.
    void copyConfigurationFrom (const SincResampler& other) noexcept;

    // Interpolated value of the ring at `position` (in ring samples, counted from the
    // first sample ever written); `ring` points at the doubled ring.
    float evaluate (const float* ring, double position) noexcept;

    // The same position read from two rings at once (two channels at one rate): the same
    // values as two evaluate() calls, with one kernel row for both.
    void evaluatePair (const float* ringA, const float* ringB, double position, float& a, float& b) noexcept;

    int getHalfWidth() const noexcept { return halfWidth; }
    int getNumTaps() const noexcept { return numTaps; }
    double getCutoff() const noexcept { return cutoff; }
    double getMinimumCutoff() const noexcept { return minimumCutoff; }

private:
    void setCutoff (double newCutoff) noexcept;
    void fillRow (int phase) noexcept;
    // The ring offset of the first tap and the row for a position, filled if it was not.
    const float* rowFor (double position, std::int64_t& first) noexcept;

    double minimumCutoff = 1.0;
    double cutoff = 0.0;
    int halfWidth = 0;
    int numTaps = 0;
    int allocatedTaps = 0;
    std::vector<float> rows; // numPhases rows of numTaps for the current cutoff (room for allocatedTaps)
    std::array<bool, numPhases> rowValid{};
};
} // namespace torvane::dsp
