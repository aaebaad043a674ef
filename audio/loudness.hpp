#pragma once
// Loudness by ITU-R BS.1770 for one channel: K-weighting, mean square over
// gated blocks of 400 ms every 100 ms, an absolute gate at -70 LUFS and a
// relative gate 10 LU below the level of the blocks that pass it. The true
// peak is the largest magnitude of the signal oversampled to at least
// 384 kHz (eight times at 48 kHz: twice what BS.1770 asks, so that a peak
// between the points is missed by at most 0.3 dB at 20 kHz and 0.04 dB at
// a quarter of the rate) through a windowed-sinc interpolator. Pure:
// samples in, figures out.
#include <cstdint>
#include <span>
#include <vector>

namespace audio {

class LoudnessMeter {
public:
    explicit LoudnessMeter(double sampleRate);

    void Add(std::span<const float> samples);

    // Integrated loudness in LUFS; -infinity when no block passes the gates
    // (silence, or less than 400 ms of sound).
    double integratedLufs() const;
    // dBTP and dBFS; -infinity for silence.
    double truePeakDb() const;
    double samplePeakDb() const;
    std::uint64_t samples() const { return count_; }

private:
    struct Biquad {
        double b0, b1, b2, a1, a2;
        double z1 = 0, z2 = 0;
        double Process(double x) {
            const double y = b0 * x + z1;
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            return y;
        }
    };
    void AddOne(float x);

    Biquad shelf_, highPass_;
    std::uint64_t stepSamples_;  // 100 ms
    double stepSum_ = 0;         // K-weighted squares in the current 100 ms
    std::uint64_t inStep_ = 0;
    std::vector<double> steps_;  // mean squares of each whole 100 ms
    std::uint64_t count_ = 0;

    // True peak: a polyphase interpolator over the last taps of input.
    int factor_;
    int halfTaps_;
    std::vector<float> kernel_;   // factor_ rows of 2 * halfTaps_
    std::vector<float> history_;  // twice the window, so a window is always contiguous
    std::size_t at_ = 0;
    float truePeak_ = 0, samplePeak_ = 0;
};

}  // namespace audio
