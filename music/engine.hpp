#pragma once
// The engine interface the library plays through. One virtual call per play,
// never per sample: the engines' sample loops are templates bound to their bus.
#include <cstdint>

namespace music {

class Engine {
public:
    virtual ~Engine() = default;
    // Plays the event bytes from score[0] to the EndEvent. size is the byte
    // count of the whole event array (60003 for the library's score).
    virtual void PlayScore(const std::uint8_t* score, std::uint16_t size) = 0;
};

}  // namespace music
