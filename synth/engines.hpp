#pragma once
// The table of engines: what the command line, tune files, players and
// displays know of each one. A new engine is a row here, its traits and its
// class, and a case in WithEngine.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "synth/traits.hpp"

namespace synth {

struct EngineInfo {
    EngineKind kind;
    std::string_view name;   // as tune files and the command line write it
    std::string_view title;  // the engine's own name
    std::uint32_t samplesPerSecond;
    unsigned writesPerSample;
};

template <class Traits>
constexpr EngineInfo Row(std::string_view name, std::string_view title) {
    return {Traits::Kind, name, title, Traits::SamplesPerSecond, Traits::WritesPerSample};
}

inline constexpr EngineInfo Engines[] = {
    Row<WaveTraits>("wave", "WaveSynth"),
    Row<PulseTraits>("pulse", "PulseSynth"),
};

// Calls f.template operator()<Traits>() for the engine of `kind`.
template <class F>
constexpr decltype(auto) WithEngine(EngineKind kind, F&& f) {
    switch (kind) {
        case EngineKind::Wave: return std::forward<F>(f).template operator()<WaveTraits>();
        case EngineKind::Pulse: return std::forward<F>(f).template operator()<PulseTraits>();
    }
    __builtin_unreachable();
}

constexpr const EngineInfo& Describe(EngineKind kind) {
    for (const EngineInfo& e : Engines)
        if (e.kind == kind) return e;
    __builtin_unreachable();
}

constexpr std::optional<EngineKind> EngineFromName(std::string_view name) {
    for (const EngineInfo& e : Engines)
        if (e.name == name) return e.kind;
    return std::nullopt;
}

constexpr unsigned WritesPerSample(EngineKind kind) { return Describe(kind).writesPerSample; }

// speed scales both engines alike: a faster PC plays higher and faster.
constexpr double SamplesPerSecond(EngineKind kind, double speed = 1.0) {
    return speed * Describe(kind).samplesPerSecond;
}

// The virtual clock's rate: one slot per port write.
constexpr double SlotsPerSecond(EngineKind kind, double speed = 1.0) {
    return SamplesPerSecond(kind, speed) * WritesPerSample(kind);
}

}  // namespace synth
