/*
 * Encodes float samples as little-endian bytes and writes them to a descriptor in large blocks.
 * Encoded bytes gather in pending_ until they reach 64 KB, and Finish sends the shorter remainder.
 * FileSink shares the encoder for samples it writes without libsndfile.
 */
#include "audio/output/raw_sink.hpp"

#include <bit>
#include <cstring>
#include <string>

#include "files/atomic_file.hpp"

namespace audio::output {
namespace {

constexpr std::size_t BlockBytes = 1 << 16;

}  // namespace

void EncodeLittleEndian(std::span<const float> samples, SampleEncoding encoding, std::vector<unsigned char>& out) {
    // Appends behind what out already holds, so a caller wanting only these samples clears it
    // first.
    const std::size_t start = out.size();
    switch (encoding) {
        case SampleEncoding::Int16: {
            out.resize(start + 2 * samples.size());
            ToInt16LittleEndian(samples, out.data() + start);
            return;
        }
        case SampleEncoding::Float32:
            out.resize(start + 4 * samples.size());
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(out.data() + start, samples.data(), 4 * samples.size());
            } else {
                unsigned char* at = out.data() + start;
                for (float x : samples) {
                    const auto v = std::bit_cast<std::uint32_t>(x);
                    // Lowest byte first: 1.0f is 0x3F800000 and goes out as 00 00 80 3F.
                    for (int shift = 0; shift < 32; shift += 8) *at++ = static_cast<unsigned char>(v >> shift);
                }
            }
            return;
    }
}

RawSink::RawSink(int fd, int sampleRate, SampleEncoding encoding)
    : AudioSink(sampleRate), fd_(fd), encoding_(encoding) {
    // Less than BlockBytes waits between calls, so up to 4096 more float samples fit without
    // reallocating.
    pending_.reserve(BlockBytes + 4 * 4096);
}

void RawSink::WriteSamples(std::span<const float> samples) {
    EncodeLittleEndian(samples, encoding_, pending_);
    if (pending_.size() >= BlockBytes) Flush();
}

void RawSink::Finish() {
    ThrowIfStopped();
    Flush();
}

void RawSink::Flush() {
    const int error = files::WriteAll(fd_, pending_, [this] { ThrowIfStopped(); });
    // Emptied before the error is thrown, so a later Flush cannot repeat a partly written block.
    pending_.clear();
    if (error != 0) throw std::runtime_error(std::string("cannot write the samples: ") + std::strerror(error));
}

}  // namespace audio::output
