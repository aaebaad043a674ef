#include "audio/level_shaper.hpp"

#include <algorithm>

#include "audio/output_shaper.hpp"

namespace audio {

LevelShaper::LevelShaper(SpeakerModel model, double sampleRate, int fadeSamples)
    : model_(model), c_(PcSpeakerFilter::Coefficients::For(sampleRate)) {
    if (model == SpeakerModel::Pc) fadeInEnd_ = static_cast<std::uint64_t>(fadeSamples);
    highPowers_.resize(MaxStretch);
    lowPowers_.resize(MaxStretch);
    double h = c_.highPole, l = c_.lowPole;
    for (std::size_t i = 0; i < MaxStretch; ++i, h *= c_.highPole, l *= c_.lowPole) {
        highPowers_[i] = h;
        lowPowers_[i] = l;
    }
    work_.resize(Lanes * MaxStretch);
}

void LevelShaper::Process(float* data, std::size_t n, std::uint64_t firstSample) {
    switch (model_) {
        case SpeakerModel::Flat:
            for (std::size_t i = 0; i < n; ++i) data[i] *= FlatAmplitude;
            break;
        case SpeakerModel::Pc: {
            std::size_t done = 0;
            while (n - done >= Lanes * 64) {
                const std::size_t stretch = std::min((n - done) / Lanes, MaxStretch);
                Parallel(data + done, stretch);
                done += stretch * Lanes;
            }
            Sequential(data + done, n - done);
            break;
        }
    }
    FadeIn(data, n, firstSample, fadeInEnd_);
}

// As PcSpeakerFilter::Process, sample by sample.
void LevelShaper::Sequential(float* data, std::size_t n) {
    double lastIn = lastIn_, high = high_, low = low_;
    for (std::size_t i = 0; i < n; ++i) {
        const double x = FlatAmplitude * data[i];
        const double h = c_.highPole * high + c_.highGain * (x - lastIn);
        lastIn = x;
        low = c_.lowPole * low + c_.lowGain * (h + high);
        high = h;
        data[i] = static_cast<float>(low);
    }
    lastIn_ = lastIn;
    high_ = high;
    low_ = low;
}

// Lanes stretches of `stretch` samples each. With GCC on x86-64, built
// twice and picked at load time by what the processor has: wide vectors
// halve the work.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define LEVEL_SHAPER_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define LEVEL_SHAPER_CLONES
#endif
LEVEL_SHAPER_CLONES
void LevelShaper::Parallel(float* data, std::size_t stretch) {
    // From rest: every stretch at once, four lanes to a vector. The high
    // pass's input difference uses the true previous input, so only the two
    // filter states start from zero.
    using Quad = double __attribute__((vector_size(32)));
    constexpr std::size_t Quads = Lanes / 4;
    Quad high[Quads] = {}, low[Quads] = {}, last[Quads];
    const auto At = [&](std::size_t lane, std::size_t i) { return static_cast<double>(data[lane * stretch + i]); };
    for (std::size_t v = 0; v < Quads; ++v) {
        const std::size_t a = 4 * v;
        last[v] = Quad{};
        for (std::size_t l = 0; l < 4; ++l) {
            const std::size_t lane = a + l;
            last[v][l] = lane == 0 ? lastIn_ : FlatAmplitude * data[lane * stretch - 1];
        }
    }
    const Quad hp = Quad{} + c_.highPole, hg = Quad{} + c_.highGain;
    const Quad lp = Quad{} + c_.lowPole, lg = Quad{} + c_.lowGain;
    double* work = work_.data();
    for (std::size_t i = 0; i < stretch; ++i) {
        for (std::size_t v = 0; v < Quads; ++v) {
            const std::size_t a = 4 * v;
            const Quad x = FlatAmplitude * Quad{At(a, i), At(a + 1, i), At(a + 2, i), At(a + 3, i)};
            const Quad h = hp * high[v] + hg * (x - last[v]);
            last[v] = x;
            low[v] = lp * low[v] + lg * (h + high[v]);
            high[v] = h;
            for (std::size_t l = 0; l < 4; ++l) work[(a + l) * stretch + i] = low[v][l];
        }
    }
    // Then each stretch from the true state at its start (H, L): the high
    // state adds H hp^(n+1), the low one alpha lp^(n+1) + beta hp^(n+1).
    const double hpole = c_.highPole, lpole = c_.lowPole;
    double H = high_, L = low_;
    for (std::size_t k = 0; k < Lanes; ++k) {
        const double beta = c_.lowGain * H * (1.0 + hpole) / (hpole - lpole);
        const double alpha = L - beta;
        float* out = data + k * stretch;
        const double* zero = work + k * stretch;
        const double* lowPowers = lowPowers_.data();
        const double* highPowers = highPowers_.data();
        for (std::size_t i = 0; i < stretch; ++i) {
            out[i] = static_cast<float>(zero[i] + alpha * lowPowers[i] + beta * highPowers[i]);
        }
        const double endHigh = high[k / 4][k % 4];
        const double endLow = low[k / 4][k % 4];
        const double nextH = endHigh + H * highPowers_[stretch - 1];
        L = endLow + alpha * lowPowers_[stretch - 1] + beta * highPowers_[stretch - 1];
        H = nextH;
    }
    high_ = H;
    low_ = L;
    lastIn_ = last[Quads - 1][3];
}

}  // namespace audio
