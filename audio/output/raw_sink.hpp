#pragma once
// Headerless little-endian samples to a file descriptor (standard output):
// for piping into other tools. Samples are gathered and written in blocks
// of 64 KB.
#include <vector>

#include "audio/audio_sink.hpp"

namespace audio::output {

class RawSink final : public AudioSink {
public:
    // Does not take ownership of fd. A closed pipe is an error (errno EPIPE),
    // provided the process ignores SIGPIPE.
    RawSink(int fd, int sampleRate, SampleEncoding encoding);
    void Finish() override;
    void Abort() noexcept override { pending_.clear(); }  // what was written stays written

private:
    void WriteSamples(std::span<const float> samples) override;
    void Flush();
    int fd_;
    SampleEncoding encoding_;
    std::vector<unsigned char> pending_;
};

// Encodes samples as little-endian bytes, appending to out.
void EncodeLittleEndian(std::span<const float> samples, SampleEncoding encoding, std::vector<unsigned char>& out);

}  // namespace audio::output
