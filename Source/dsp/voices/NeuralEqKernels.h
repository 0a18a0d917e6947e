#pragma once

namespace torvane::dsp
{
// The NeuralEq's work for one model sample: per band the same biquad on the input, the
// model output and the excitation (the square below squareBands, else the driven input);
// the band energies of the filtered input; gains and injections smoothed towards their
// targets; and the model output with every band's correction added, band 0 first.
// Plain data only: also compiled into the AVX2 unit.
struct NeuralEqSampleState
{
    static constexpr int numBands = 9;
    static constexpr int squareBands = 3;

    // Filter lanes, four to a register: for bands 0..7 lane kind * 8 + band (kind 0 the
    // input, 1 the model output, 2 the excitation), band 8's three in lanes 24..26.
    static constexpr int numLanes = 28;
    static constexpr int lane (int band, int kind) noexcept { return band < 8 ? kind * 8 + band : 24 + kind; }

    alignas (32) double s1[numLanes]{}, s2[numLanes]{};
    float energy[numBands]{};
    float gain[numBands]{}, injection[numBands]{};
    float targetGain[numBands]{}, targetInjection[numBands]{};
};

// Each lane's band coefficients (b1 = 0, b2 = -b0).
struct NeuralEqLaneCoefficients
{
    alignas (32) double b0[NeuralEqSampleState::numLanes]{}, minusB0[NeuralEqSampleState::numLanes]{};
    alignas (32) double a1[NeuralEqSampleState::numLanes]{}, a2[NeuralEqSampleState::numLanes]{};
};

// Transposed direct form II in double precision, the rest in single; returns y plus the
// bands' corrections.
float neuralEqSample (const NeuralEqLaneCoefficients& c, NeuralEqSampleState& s, float x, float y, float square,
                      float driven) noexcept;

// The same bits with the filters four lanes at a time and the bands' single-precision
// updates eight at a time; defined in NeuralEqAvx2.cpp, only to be called once the
// processor is known to have AVX2.
bool neuralEqAvx2Compiled() noexcept;
float neuralEqSampleAvx2 (const NeuralEqLaneCoefficients& c, NeuralEqSampleState& s, float x, float y, float square,
                          float driven) noexcept;
} // namespace torvane::dsp
