#include "tunefile/played_lengths.hpp"

#include <numeric>
#include <optional>

#include "music/chord_walk.hpp"
#include "synth/engines.hpp"
#include "synth/score_walk.hpp"

namespace tunefile {
namespace {

// What an engine's tickLength holds before a score sets it.
constexpr std::uint16_t EngineTickLength = 100;

std::optional<music::WideRational> Times(music::WideRational r, std::uint16_t ticks) {
    std::int64_t num;
    if (__builtin_mul_overflow(r.num, std::int64_t{ticks}, &num)) return std::nullopt;
    const std::int64_t g = std::gcd(num, r.den);
    return g > 1 ? music::WideRational{num / g, r.den / g} : music::WideRational{num, r.den};
}

template <class Traits>
PlayedScore Play(const music::Score& score) {
    PlayedScore played;
    played.samplesPerSecond = Traits::SamplesPerSecond;
    played.zeroPlaysAs = Traits::SamplesPerChord(0) / Traits::SamplesPerChord(1);
    // The engine's tick length, event by event, by its own arithmetic; the
    // written lengths by the one walk over a score's lengths.
    std::uint16_t tickLength = EngineTickLength, written = EngineTickLength;
    bool wrapped = false;
    music::WideRational start{};
    for (music::ScoreWalk walk(score); !walk.atEnd(); walk.Step()) {
        const music::ScoreEvent& e = walk.event();
        if (e.byte[0] == music::TickEvent) {
            tickLength = written = static_cast<std::uint16_t>(e.byte[1] | e.byte[2] << 8);
        } else if (music::IsScale(e)) {
            wrapped = wrapped || synth::ScaleWraps<Traits>(tickLength, e.byte[1], e.byte[2]);
            tickLength = synth::ScaleTickLength<Traits>(tickLength, e.byte[1], e.byte[2]);
        } else if (music::IsChord(e)) {
            const std::optional<music::WideRational> ticks =
                walk.exact() ? Times(walk.length(), written) : std::nullopt;
            const std::optional<music::WideRational> end = ticks ? music::TryAdd(start, walk.length()) : std::nullopt;
            if (!end) {
                played = PlayedScore{};
                played.exact = false;
                return played;
            }
            const std::uint32_t samples = Traits::SamplesPerChord(tickLength);
            const bool zeroTooLong = tickLength == 0 && Traits::SamplesPerChord(0) > Traits::SamplesPerChord(1);
            played.chords.push_back({start, *ticks, tickLength, samples, wrapped, zeroTooLong});
            played.totalSamples += samples;
            start = *end;
            wrapped = false;
        }
    }
    return played;
}

}  // namespace

PlayedScore PlayLengths(const music::Score& score, synth::EngineKind kind) {
    return synth::WithEngine(kind, [&]<class Traits>() { return Play<Traits>(score); });
}

}  // namespace tunefile
