#pragma once
// Turns the band-limited speaker level into output samples: the speaker
// model, and the fades that keep the output from starting or ending with a
// jump when the signal is away from rest there.
#include <cstddef>
#include <cstdint>

#include "audio/speaker_model.hpp"

namespace audio {

class OutputShaper {
public:
    // restLevel: the speaker's level before the stream (0 or 1).
    // The flat model, the reference, is left as it is, except that it fades
    // in over fadeSamples when the stream starts at level 1 (level 0 is
    // silence, so otherwise it starts at rest). The pc model always fades
    // in: a stream that sets the speaker on at once (WaveSynth's first chord
    // holds it on for 7 slots in 8) would otherwise start with the jump of
    // its high-pass's answer, a thump of 0.4 (-8 dBFS) that has decayed
    // within 2 ms, well inside the fade; the first 10 ms of music lose
    // nothing audible.
    OutputShaper(SpeakerModel model, double sampleRate, int restLevel, int fadeSamples);

    // Shapes samples firstSample .. firstSample + n - 1, in order, in place.
    void Process(float* data, std::size_t n, std::uint64_t firstSample);
    // From `sample` on, fade to nothing over fadeSamples.
    void FadeOutFrom(std::uint64_t sample) { fadeOutStart_ = sample; }

private:
    SpeakerModel model_;
    float rest_;
    double fade_;
    std::uint64_t fadeInEnd_ = 0;
    std::uint64_t fadeOutStart_ = UINT64_MAX;
    PcSpeakerFilter filter_;
};

}  // namespace audio
