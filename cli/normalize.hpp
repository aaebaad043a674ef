#pragma once
// --normalize: the render is measured first (rendering is far faster than
// real time), then played or written with the gain that brings it to the
// target loudness by ITU-R BS.1770, held so that its true peak stays at or
// below the ceiling.
#include <optional>
#include <string>

#include "audio/audio_sink.hpp"
#include "audio/loudness.hpp"

namespace cli {

inline constexpr double DefaultLoudness = -16;  // LUFS
inline constexpr double TruePeakCeiling = -1;   // dBTP

// Measures what passes into it.
class MeterSink final : public audio::AudioSink {
public:
    explicit MeterSink(int sampleRate) : AudioSink(sampleRate), meter_(sampleRate) {}
    const audio::LoudnessMeter& meter() const { return meter_; }
    void Finish() override { ThrowIfStopped(); }
    void Abort() noexcept override {}

private:
    void WriteSamples(std::span<const float> samples) override { meter_.Add(samples); }
    audio::LoudnessMeter meter_;
};

struct NormalGain {
    double gainDb = 0;
    bool held = false;  // the ceiling, not the target, set the gain
};

// None for a measure without loudness (silence, under 400 ms).
std::optional<NormalGain> NormalizeGain(const audio::LoudnessMeter& measured, double targetLufs,
                                        double ceilingDb = TruePeakCeiling);

// "solo: -23.9 LUFS, true peak -20.6 dBTP; +7.9 dB to -16 LUFS".
std::string NormalizeNote(const std::string& tune, const audio::LoudnessMeter& measured, const NormalGain& gain,
                          double targetLufs);

}  // namespace cli
