// tone_check FILE HZ [WINDOW_SECONDS]: finds where the sound in FILE begins,
// looks at the window after it, and passes when its strongest frequency lies
// within 3% of HZ. Used against recordings of a real sound server, where the
// start of the sound is not known in advance.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace {

double Power(const std::vector<float>& x, std::size_t from, std::size_t n, double hz, double rate) {
    // Goertzel with a Hann window, so that a neighbouring tone leaks little.
    const double w = 2 * std::numbers::pi * hz / rate;
    const double c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(n - 1));
        const double s = x[from + i] * hann + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: tone_check FILE HZ [WINDOW_SECONDS]\n");
        return 2;
    }
    const double expected = std::atof(argv[2]);
    const double window = argc > 3 ? std::atof(argv[3]) : 0.15;
    SF_INFO info{};
    SNDFILE* f = sf_open(argv[1], SFM_READ, &info);
    if (f == nullptr) {
        std::fprintf(stderr, "tone_check: %s: %s\n", argv[1], sf_strerror(nullptr));
        return 2;
    }
    std::vector<float> frames(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    sf_readf_float(f, frames.data(), info.frames);
    sf_close(f);
    std::vector<float> x(static_cast<std::size_t>(info.frames));
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = frames[i * static_cast<std::size_t>(info.channels)];

    float peak = 0;
    for (float v : x) peak = std::fmax(peak, std::fabs(v));
    if (peak < 1e-3f) {
        std::printf("tone_check: %s is silent (peak %.5f)\n", argv[1], double(peak));
        return 1;
    }
    std::size_t onset = 0;
    while (std::fabs(x[onset]) < 0.05f * peak) ++onset;
    const double rate = info.samplerate;
    // Skip the first few milliseconds, where the speaker model settles.
    const std::size_t from = onset + static_cast<std::size_t>(0.005 * rate);
    const std::size_t n = static_cast<std::size_t>(window * rate);
    if (from + n > x.size()) {
        std::printf("tone_check: %s: less than %.3f s of sound\n", argv[1], window);
        return 1;
    }
    double best = 0, bestHz = 0;
    for (double hz = 50; hz < 8000; hz += 0.5) {
        const double p = Power(x, from, n, hz, rate);
        if (p > best) {
            best = p;
            bestHz = hz;
        }
    }
    const bool ok = std::fabs(bestHz - expected) <= 0.03 * expected;
    std::printf("tone_check: %s: sound from %.3f s, strongest %.1f Hz, expected %.1f Hz: %s\n", argv[1],
                double(onset) / rate, bestHz, expected, ok ? "ok" : "MISMATCH");
    return ok ? 0 : 1;
}
