#include "audio/output/raw_sink.hpp"

#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <string>

namespace audio::output {

void EncodeLittleEndian(std::span<const float> samples, SampleEncoding encoding, std::vector<unsigned char>& out) {
    for (float x : samples) {
        if (encoding == SampleEncoding::Int16) {
            const auto v = static_cast<std::uint16_t>(ToInt16(x));
            out.push_back(static_cast<unsigned char>(v & 0xFF));
            out.push_back(static_cast<unsigned char>(v >> 8));
        } else {
            const auto v = std::bit_cast<std::uint32_t>(x);
            for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<unsigned char>(v >> shift));
        }
    }
}

RawSink::RawSink(int fd, int sampleRate, SampleEncoding encoding)
    : AudioSink(sampleRate), fd_(fd), encoding_(encoding) {}

void RawSink::WriteSamples(std::span<const float> samples) {
    bytes_.clear();
    EncodeLittleEndian(samples, encoding_, bytes_);
    std::size_t done = 0;
    while (done < bytes_.size()) {
        const ssize_t n = ::write(fd_, bytes_.data() + done, bytes_.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                ThrowIfStopped();
                continue;
            }
            throw std::runtime_error(std::string("cannot write the samples: ") + std::strerror(errno));
        }
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace audio::output
