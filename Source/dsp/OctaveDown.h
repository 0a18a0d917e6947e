#pragma once

#include <array>
#include <cstddef>

namespace torvane::dsp
{
// "Down": a sub-octave generator. A bank of complex resonators at a decimated
// model rate follows the strongest partials; each carries a unit vector that
// turns at half its band's phase speed, and the bands that stand out from
// their neighbours sum those vectors into a tone an octave below.
class OctaveDown
{
public:
    static constexpr int numBands = 65;

    OctaveDown();

    void prepare (double sampleRate);

    // One host sample in (the mono sum), the smoothed generator output back.
    float step (float x) noexcept;

    // The chain's saturation of the generator output for a "Down" value v (0..100).
    static float shape (float smoothed, float v) noexcept;

    int getDecimation() const noexcept { return decimation; }
    double getModelRate() const noexcept { return modelRate; }

private:
    struct Biquad
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float s1 = 0.0f, s2 = 0.0f;

        float process (float x) noexcept
        {
            const float y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };

    float generate (float a) noexcept;
    void updateResonators (double input) noexcept;

    // The bank is padded to an even count so it runs two bands per vector
    // step; the spare band has no gain and stays silent.
    static constexpr std::size_t paddedBands = numBands + 1;

    double hostRate = 44100.0;
    int decimation = 3;
    double modelRate = 14700.0;
    Biquad antiAlias[2];

    // Band state as parallel arrays so the inner loops run over contiguous data.
    std::array<double, paddedBands> poleRe{}, poleIm{}, gain{};
    std::array<double, paddedBands> z1Re{}, z1Im{}, z2Re{}, z2Im{};
    std::array<double, paddedBands> halfRe{}, halfIm{}, magnitude{};
    std::array<float, numBands + 2> envelope{}; // band k at k + 1, zero at both ends
    std::array<float, numBands> weight{};

    float envelopeCoefficient = 0.0f;
    float weightCoefficient = 0.0f;
    float dcCoefficient = 0.0f;
    float outputCoefficient = 0.0f;

    int counter = 0;
    float previous = 0.0f, current = 0.0f;
    float dcState = 0.0f, smooth1 = 0.0f, smooth2 = 0.0f;
};
} // namespace torvane::dsp
