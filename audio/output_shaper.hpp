#pragma once
// Turns the band-limited speaker level into output samples: the speaker
// model, and the fades that keep the output from starting or ending with a
// jump when the signal is away from rest there.
#include <cstddef>
#include <cstdint>

#include "audio/speaker_model.hpp"

namespace audio {

// The renderers' fade to rest at the end, and the pc model's fade-in: 10 ms,
// in samples at sampleRate.
int ReleaseSamples(int sampleRate);

// The half-cosine fade-in over a stream's first fadeInSamples samples (none
// when 0), applied to samples firstSample .. firstSample + n - 1 in place.
void FadeIn(float* data, std::size_t n, std::uint64_t firstSample, std::uint64_t fadeInSamples);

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
    // The end: samples firstSample .. firstSample + n - 1, already shaped,
    // fade to rest over the fadeSamples before endSample, the first sample
    // not sent, so that the last one sent is 0. Wherever the output stops
    // (the tune's end, an end time, a stop), it stops at rest and on time:
    // the pc model's high-pass would turn a level held to the end and
    // dropped there into a thump, and a cut mid-wave into a click.
    void FadeOut(float* data, std::size_t n, std::uint64_t firstSample, std::uint64_t endSample) const;

private:
    SpeakerModel model_;
    float rest_;
    double fade_;
    std::uint64_t fadeInEnd_ = 0;
    PcSpeakerFilter filter_;
};

}  // namespace audio
