#pragma once
// One run of sound among several into the same sink: after a seek, a pause,
// a new version or a looped section's end, the next run starts where the
// sound is not at rest, so it rises from silence over its first 5 ms (the
// run before ended with the end time's fade), and makes no click. A run
// that is not the last keeps the end to itself: the sink goes on.
#include <vector>

#include "audio/audio_sink.hpp"

namespace player {

class RunSink final : public audio::AudioSink {
public:
    // `rise`: from silence; `last`: Finish reaches `inner`.
    RunSink(audio::AudioSink& inner, bool rise, bool last);
    void Finish() override {
        if (last_) inner_.Finish();
    }
    void Abort() noexcept override { inner_.Abort(); }

private:
    void WriteSamples(std::span<const float> samples) override;
    audio::AudioSink& inner_;
    bool last_;
    int length_;  // of the rise, in samples
    int at_;
    std::vector<float> block_;
};

}  // namespace player
