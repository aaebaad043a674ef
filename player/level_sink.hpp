#pragma once
// The level of what a player hands on: a gain, and a fade to silence over
// the last samples of a stream whose length is known. Between the renderer
// and the output; left out altogether at the default level, so that the
// samples stay as they are.
#include <cstdint>
#include <vector>

#include "audio/audio_sink.hpp"

namespace player {

struct LevelOptions {
    double gainDb = 0;
    // The fade: the last fadeSamples of totalSamples fall to silence along
    // a half cosine (no corner where it starts, none where it ends).
    std::uint64_t totalSamples = 0;
    std::uint64_t fadeSamples = 0;
};

class LevelSink final : public audio::AudioSink {
public:
    LevelSink(audio::AudioSink& inner, LevelOptions options);
    void Finish() override { inner_.Finish(); }
    void Abort() noexcept override { inner_.Abort(); }

private:
    void WriteSamples(std::span<const float> samples) override;
    audio::AudioSink& inner_;
    LevelOptions options_;
    double gain_;
    std::uint64_t at_ = 0;  // samples handed on so far
    std::vector<float> block_;
};

// The factor of a gain in dB: 6.02 dB doubles.
double GainFactor(double db);

}  // namespace player
