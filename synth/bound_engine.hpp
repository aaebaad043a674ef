#pragma once
// The library's view of an engine bound to its bus: one virtual call per
// play, the sample loop inside fully inlined.
#include <cstdint>
#include <utility>

#include "music/engine.hpp"

namespace synth {

template <class E>
class BoundEngine final : public music::Engine {
public:
    template <class... Args>
    explicit BoundEngine(Args&&... args) : engine_(std::forward<Args>(args)...) {}

    void PlayScore(const std::uint8_t* score, std::uint16_t size) override { engine_.PlayScore(score, size); }

    E& engine() { return engine_; }
    const E& engine() const { return engine_; }

private:
    E engine_;
};

}  // namespace synth
