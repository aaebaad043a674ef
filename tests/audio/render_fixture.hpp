#pragma once
// Renders edge streams into memory for the renderer's tests.
#include <cstdint>
#include <ostream>
#include <vector>

#include "audio/basic_sinks.hpp"
#include "audio/blep_renderer.hpp"

namespace audio::render_test {

inline constexpr double PulseSlots = 432000.0;  // slots per second
inline constexpr double WaveSlots = 576000.0;

struct Grid {
    double slotsPerSecond;
    int rate;
    bool interpolate = false;
    double SamplesAt(std::uint64_t slot) const { return static_cast<double>(slot) * rate / slotsPerSecond; }
};

// A grid with a name, for parameterised tests.
struct NamedGrid {
    const char* name;
    Grid grid;
};
inline void PrintTo(const NamedGrid& g, std::ostream* os) { *os << g.name; }

inline std::vector<float> Render(const Grid& grid, const std::vector<pc::SpeakerEdge>& edges, std::uint64_t end,
                                 SpeakerModel model = SpeakerModel::Flat, std::uint8_t initialLevel = 0) {
    MemorySink sink(grid.rate);
    BlepRenderer renderer(grid.slotsPerSecond, sink, {model, initialLevel, grid.interpolate});
    renderer.Consume(edges, end);
    renderer.Finish(end);
    return sink.samples();
}

}  // namespace audio::render_test
