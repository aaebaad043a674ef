#pragma once
// The system control port 0x61 as a register: bit 0 gates timer 2, bit 1 is
// the speaker data; the other bits are kept as written and read back.
#include <cstdint>

namespace pc {

// Gate and speaker data off; the other bits stand for nothing here.
inline constexpr std::uint8_t PowerOn61 = 0x00;

inline constexpr std::uint8_t Timer2Gate = 0x01;
inline constexpr std::uint8_t SpeakerData = 0x02;

// The speaker sounds the data bit ANDed with timer 2's output. Our engines
// never program timer 2, so its output is taken as high and the level is
// the data bit alone.
constexpr std::uint8_t SpeakerLevel(std::uint8_t port61) {
    return static_cast<std::uint8_t>((port61 & SpeakerData) >> 1);
}

class Port61 {
public:
    explicit constexpr Port61(std::uint8_t powerOn = PowerOn61) : value_(powerOn) {}
    constexpr std::uint8_t Read() const { return value_; }
    constexpr void Write(std::uint8_t value) { value_ = value; }
    constexpr bool gate() const { return (value_ & Timer2Gate) != 0; }
    constexpr std::uint8_t level() const { return SpeakerLevel(value_); }

private:
    std::uint8_t value_;
};

}  // namespace pc
