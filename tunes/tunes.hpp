#pragma once
// The built-in tunes, as the three programs carry them.
#include <cstdint>
#include <span>
#include <string_view>

#include "music/music.hpp"
#include "synth/engines.hpp"

namespace tunes {

using EngineKind = synth::EngineKind;

struct Tune {
    std::string_view name;
    EngineKind engine;
    std::uint16_t tickLength;
    // The building half of the program's main body: every line, then
    // SetTickLength. Playing is left to the caller.
    void (*build)(music::Music&);
    // The same tune as a tune file (tunes/NAME.tune), as text.
    std::string_view file;
};

std::span<const Tune> Tunes();
const Tune* FindTune(std::string_view name);

// One notation line for one voice, passed with its element count.
struct TuneLine {
    std::uint8_t voice;
    const char* text;
    std::uint16_t count;
};

// A string literal's element count includes its NUL, as the library expects.
template <std::size_t N>
constexpr TuneLine Line(std::uint8_t voice, const char (&text)[N]) {
    return {voice, text, static_cast<std::uint16_t>(N)};
}

void Send(music::Music& music, const TuneLine& line);

void BuildTrio(music::Music& music);
void BuildSolo(music::Music& music);
void BuildDuet(music::Music& music);

}  // namespace tunes
