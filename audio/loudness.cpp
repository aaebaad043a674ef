/*
 * Takes one channel sample by sample and turns the running state into figures only when asked.
 * AddOne feeds each sample to two independent paths: the weighting filters, whose squared output
 * is averaged into 100 ms steps, and a ring of recent input from which points between the samples
 * are interpolated. The constructor derives filters, step length and kernel from the rate, so a
 * meter serves one rate. Filter and ring state carry over between calls of Add, so the way a
 * stream is cut into spans does not change the result.
 */
#include "audio/loudness.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>

#include "audio/blep_kernel.hpp"

namespace audio {
namespace {

// The K-weighting's two stages as analog prototypes, from which the
// filters at any rate follow by the bilinear transform (at 48 kHz they give
// the coefficients BS.1770 tables).
constexpr double ShelfHz = 1681.974450955533;
constexpr double ShelfGainDb = 3.999843853973347;
constexpr double ShelfQ = 0.7071752369554196;
constexpr double HighPassHz = 38.13547087602444;
constexpr double HighPassQ = 0.5003270373238773;

constexpr double AbsoluteGate = -70;  // LUFS
constexpr double RelativeGate = -10;  // LU below the blocks over the absolute gate
constexpr int StepsPerBlock = 4;      // 400 ms blocks every 100 ms

double Lufs(double meanSquare) { return -0.691 + 10 * std::log10(meanSquare); }

double Db(float magnitude) {
    return magnitude > 0 ? 20 * std::log10(double(magnitude)) : -std::numeric_limits<double>::infinity();
}

}  // namespace

LoudnessMeter::LoudnessMeter(double sampleRate) {
    // The negated comparison turns away NaN as well as zero and negative rates.
    if (!(sampleRate > 0) || !std::isfinite(sampleRate)) throw std::invalid_argument("LoudnessMeter: a bad rate");
    {
        const double k = std::tan(std::numbers::pi * ShelfHz / sampleRate);
        const double vh = std::pow(10.0, ShelfGainDb / 20);
        const double vb = std::pow(vh, 0.4996667741545416);
        const double a0 = 1 + k / ShelfQ + k * k;
        shelf_ = {(vh + vb * k / ShelfQ + k * k) / a0, 2 * (k * k - vh) / a0, (vh - vb * k / ShelfQ + k * k) / a0,
                  2 * (k * k - 1) / a0, (1 - k / ShelfQ + k * k) / a0};
    }
    {
        const double k = std::tan(std::numbers::pi * HighPassHz / sampleRate);
        const double a0 = 1 + k / HighPassQ + k * k;
        // The numerator is not divided by a0, as in the coefficients the standard tables. Its sum,
        // 1 - 2 + 1 = 0, blocks a constant level.
        highPass_ = {1, -2, 1, 2 * (k * k - 1) / a0, (1 - k / HighPassQ + k * k) / a0};
    }
    // At least 1, because AddOne counts up before it compares and would never meet a step length
    // of 0.
    stepSamples_ = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(sampleRate / 10)));

    // 48000 gives 8 phases and 44100 gives 9 (8.7 rounded up). The small subtraction keeps a
    // rounding error just above a whole number from adding a phase. From 384000 up there is one
    // phase, and AddOne interpolates nothing.
    factor_ = std::max(1, static_cast<int>(std::ceil(384000 / sampleRate - 1e-9)));
    halfTaps_ = 12;
    const int width = 2 * halfTaps_;
    constexpr double Beta = 8;
    kernel_.resize(static_cast<std::size_t>(factor_ * width));
    for (int p = 0; p < factor_; ++p) {
        std::vector<double> row(static_cast<std::size_t>(width));
        double sum = 0;
        for (int j = 0; j < width; ++j) {
            // The distance in samples from tap j to the point wanted, which lies p / factor_ after
            // tap 11. Halfway, taps 11 and 12 stand at 0.5 and -0.5.
            const double u = (halfTaps_ - 1 - j) + double(p) / factor_;
            const double sinc = u == 0 ? 1 : std::sin(std::numbers::pi * u) / (std::numbers::pi * u);
            const double r = u / halfTaps_;
            const double window = std::abs(r) >= 1 ? 0 : BesselI0(Beta * std::sqrt(1 - r * r)) / BesselI0(Beta);
            row[static_cast<std::size_t>(j)] = sinc * window;
            sum += sinc * window;
        }
        // Each phase passes a constant level unchanged.
        for (int j = 0; j < width; ++j)
            kernel_[static_cast<std::size_t>(p * width + j)] = static_cast<float>(row[static_cast<std::size_t>(j)] / sum);
    }
    history_.assign(static_cast<std::size_t>(2 * width), 0.0f);
}

void LoudnessMeter::Add(std::span<const float> samples) {
    for (float x : samples) AddOne(x);
}

void LoudnessMeter::AddOne(float x) {
    ++count_;
    const double k = highPass_.Process(shelf_.Process(x));
    stepSum_ += k * k;
    if (++inStep_ == stepSamples_) {
        steps_.push_back(stepSum_ / double(stepSamples_));
        stepSum_ = 0;
        inStep_ = 0;
    }

    samplePeak_ = std::max(samplePeak_, std::fabs(x));
    const std::size_t width = static_cast<std::size_t>(2 * halfTaps_);
    // Each sample is stored twice, one width apart. With a width of 24 and at_ moved on to 5,
    // entries 5 to 28 are the last 24 samples in order, the newest at 28.
    history_[at_] = x;
    history_[at_ + width] = x;
    at_ = (at_ + 1) % width;
    const float* window = history_.data() + at_;  // oldest first
    // Phase 0 would only give back an input sample, which samplePeak_ already covers; truePeakDb
    // therefore takes the larger of the two.
    for (int p = 1; p < factor_; ++p) {
        const float* h = kernel_.data() + static_cast<std::size_t>(p) * width;
        float y = 0;
        for (std::size_t j = 0; j < width; ++j) y += window[j] * h[j];
        truePeak_ = std::max(truePeak_, std::fabs(y));
    }
}

double LoudnessMeter::integratedLufs() const {
    std::vector<double> blocks;
    // Blocks overlap by three steps: 10 steps give 7 blocks, fewer than 4 give none. An unfinished
    // step is not counted.
    for (std::size_t i = 0; i + StepsPerBlock <= steps_.size(); ++i) {
        double sum = 0;
        for (int s = 0; s < StepsPerBlock; ++s) sum += steps_[i + static_cast<std::size_t>(s)];
        blocks.push_back(sum / StepsPerBlock);
    }
    const auto gatedMean = [&](double gate) {
        double sum = 0;
        std::size_t n = 0;
        for (double b : blocks) {
            if (b > 0 && Lufs(b) > gate) {
                sum += b;
                ++n;
            }
        }
        // Zero can only mean that no block passed, since those that pass are positive.
        return n == 0 ? 0.0 : sum / double(n);
    };
    const double overAbsolute = gatedMean(AbsoluteGate);
    if (overAbsolute <= 0) return -std::numeric_limits<double>::infinity();
    // A mean of -20 LUFS puts the gate at -30; one of -65 leaves it at -70. The loudest block is
    // never below the mean, so at least one passes and the logarithm gets a positive value.
    const double overBoth = gatedMean(std::max(AbsoluteGate, Lufs(overAbsolute) + RelativeGate));
    return Lufs(overBoth);
}

double LoudnessMeter::truePeakDb() const { return Db(std::max(truePeak_, samplePeak_)); }
double LoudnessMeter::samplePeakDb() const { return Db(samplePeak_); }

}  // namespace audio
