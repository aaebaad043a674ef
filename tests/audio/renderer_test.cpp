/*
 * Renders on/off speaker edges whose result can be worked out beforehand and checks where each
 * step lands, what a held level reads, how long the output is and where its energy lies. Most
 * tests build edges by hand or with the synthetic engine, pass them to Render, which makes a fresh
 * sink and renderer, and compare the samples. Those that cut a stream into calls drive the
 * renderer directly: Consume takes edges in slot order with a `now` that does not go back, and
 * Finish comes last. Times are in slots, so 432000 slots a second at 48 kHz is 9 slots to a
 * sample.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <stdexcept>

#include "tests/support/sample_compare.hpp"
#include "tests/support/spectrum.hpp"
#include "tests/support/synthetic_stream.hpp"
#include "audio/blep_kernel.hpp"
#include "audio/step_table.hpp"
#include "tests/audio/render_fixture.hpp"

namespace audio {
namespace {

using support::EngineShape;
using support::Peak;
using support::SyntheticEngine;
using render_test::Grid;
using render_test::NamedGrid;
using render_test::PulseSlots;
using render_test::Render;
using render_test::WaveSlots;

// The reach of a step in samples: further than W from a change the output is back to a held level,
// so the checks below widen or narrow their ranges by W.
constexpr int W = BlepKernel::HalfWidth;
// What level 1 settles at in the flat model; the expected values are this times a step response.
constexpr double A = FlatAmplitude;
constexpr std::size_t Release = 480;  // the end's fade at 48 kHz: 10 ms

// Parameterised tests are listed, and their cases printed, by their names.
constexpr auto ByName = [](const auto& info) { return std::string(info.param.name); };
// Found by googletest through the case type's own namespace. The constraint limits it to types
// with a `name`, so other values keep their default printing.
template <class Case>
    requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Signed, so that taking W away near the start of the stream gives a negative index to be clamped
// and not a huge unsigned one.
std::int64_t Floor(double x) { return static_cast<std::int64_t>(std::floor(x)); }

// Three pulse voices for `seconds`, as an engine would write them.
std::vector<pc::SpeakerEdge> Trio(double seconds, std::uint64_t firstSlot = 0) {
    // The increments are 16-bit phase steps per engine sample, 108000 of them a second here: 604
    // sounds at 604 * 108000 / 65536 = 995 Hz. The starting phases differ, so the voices do not
    // rise together.
    SyntheticEngine engine(support::PulseShape, {604, 761, 959}, {0, 12000, 40000});
    std::vector<pc::SpeakerEdge> edges;
    engine.Run(static_cast<std::uint64_t>(seconds * 108000), edges);
    // Shifting all edges by one count keeps their spacing, so a burst can be placed after silence
    // or moved to another position between two samples. `seconds` holds at 432000 slots a second;
    // on a faster grid the same edges take less time.
    for (auto& e : edges) e.slot += firstSlot;
    return edges;
}

// --- the kernel -----------------------------------------------------------------

TEST(StepTables, AreMadeAtBuildTimeAsTheLibraryWouldComputeThem) {
    for (const KernelKind kind : {KernelKind::Wide, KernelKind::Narrow}) {
        const StepTableValues fresh = ComputeStepTable(ShapeOf(kind));
        const StepTableView built = BuiltStepTable(kind);
        ASSERT_EQ(fresh.value.size(), static_cast<std::size_t>(StepGridPoints));
        // Compared with ==, not within a tolerance: a table made at build time that differed in
        // the last bit would fail here.
        EXPECT_TRUE(std::equal(fresh.value.begin(), fresh.value.end(), built.value));
        EXPECT_TRUE(std::equal(fresh.slope.begin(), fresh.slope.end(), built.slope));
        EXPECT_EQ(StepResponse(kind, 0.0), 0.5);
        EXPECT_EQ(StepResponse(kind, W), 1.0);
        // The step is symmetric about its centre, so what it lacks before the change it makes up
        // after it, and the two sides sum to 1 but for rounding.
        EXPECT_NEAR(StepResponse(kind, 0.3) + StepResponse(kind, -0.3), 1.0, 1e-15);
    }
}

// --- where a change lands ---------------------------------------------------

struct StepCase {
    const char* name;
    Grid grid;
    std::uint64_t slot;
    bool exact;  // whether the grid is tabulated exactly
};

class StepAtKnownTime : public ::testing::TestWithParam<StepCase> {};

TEST_P(StepAtKnownTime, EachChangeIsTheKernelsStepCentredOnItsTime) {
    const StepCase& c = GetParam();
    // This renderer gets no edges; it is made only to ask whether the grid's phases were
    // tabulated.
    NullSink probe(c.grid.rate);
    EXPECT_EQ(BlepRenderer(c.grid.slotsPerSecond, probe, {.interpolatePhases = c.grid.interpolate}).exactPhases(),
              c.exact);

    // The 5 extra slots put the fall at another place between samples than the rise. At 9 slots a
    // sample, a rise at slot 90000 is on sample 10000, while the fall at 94325 is at 10480.56.
    const auto tenMs = static_cast<std::uint64_t>(c.grid.slotsPerSecond / 100);
    const std::uint64_t down = c.slot + tenMs + 5;
    // The end's fade covers the last 10 ms: it begins 10 ms after the fall.
    const std::vector<float> y = Render(c.grid, {{c.slot, 1}, {down, 0}}, down + 2 * tenMs);
    // Interpolated phases are allowed ten times the error of tabulated ones.
    const double tolerance = c.exact ? 2e-7 : 2e-6;
    const KernelKind kernel = KernelFor(c.grid.rate);

    const double up = c.grid.SamplesAt(c.slot);
    // Goes two samples past the kernel on both sides, so the flat parts next to the step are
    // checked too. The clamp is for a rise at slot 0, where only the later half of the step is in
    // the output: sample 0 is then at the centre, A / 2.
    for (std::int64_t j = std::max<std::int64_t>(0, Floor(up) - W - 2); j <= Floor(up) + W + 2; ++j) {
        ASSERT_NEAR(y[static_cast<std::size_t>(j)], A * StepResponse(kernel, static_cast<double>(j) - up), tolerance)
            << "rise, sample " << j;
    }
    const double dn = c.grid.SamplesAt(down);
    // The fall is a full second half of the same shape: the held level less a rising step. It
    // comes 10 ms after the rise, which has settled to A by then.
    for (std::int64_t j = Floor(dn) - W - 2; j <= Floor(dn) + W + 2; ++j) {
        ASSERT_NEAR(y[static_cast<std::size_t>(j)], A * (1 - StepResponse(kernel, static_cast<double>(j) - dn)), tolerance)
            << "fall, sample " << j;
    }
}

// The slots are picked for their place between samples: 90000 / 9 is sample 10000 exactly, 90004 /
// 9 is 4/9 past it, and 120007 / 6 is 1/6 past sample 20001. The odd speed has no exact table, and
// the forced cases take the interpolated path on grids that do have one.
INSTANTIATE_TEST_SUITE_P(
    Grids, StepAtKnownTime,
    ::testing::Values(StepCase{"pulse48kOnASample", {PulseSlots, 48000}, 90000, true},
                      StepCase{"pulse48kBetweenSamples", {PulseSlots, 48000}, 90004, true},
                      StepCase{"atSlotZero", {PulseSlots, 48000}, 0, true},
                      StepCase{"wave48k", {WaveSlots, 48000}, 120007, true},
                      StepCase{"pulse44k", {PulseSlots, 44100}, 100001, true},
                      StepCase{"wave96kHalfSlots", {WaveSlots, 96000}, 120007, true},
                      StepCase{"oddSpeedInterpolated", {PulseSlots * 1.2345678, 48000}, 100003, false},
                      StepCase{"forcedInterpolation", {PulseSlots, 48000, true}, 90004, false},
                      StepCase{"forcedInterpolation44k", {PulseSlots, 44100, true}, 100001, false}),
    ByName);

TEST(Renderer, InterpolatedPhasesAgreeWithExactOnes) {
    const std::vector<pc::SpeakerEdge> edges = Trio(0.2);
    const std::uint64_t end = edges.back().slot + 100;
    const std::vector<float> exact = Render({PulseSlots, 48000}, edges, end);
    const std::vector<float> interpolated = Render({PulseSlots, 48000, true}, edges, end);
    // Two silent outputs would agree as well, so the tone must be there before the comparison
    // means anything.
    EXPECT_GT(Peak(exact), 0.1f);
    ASSERT_EQ(exact.size(), interpolated.size());
    float worst = 0;
    for (std::size_t j = 0; j < exact.size(); ++j) worst = std::max(worst, std::fabs(exact[j] - interpolated[j]));
    // Wider than the 2e-6 allowed for a single step, since the errors of all steps within W of a
    // sample add up in it.
    EXPECT_LT(worst, 1e-5f);
}

TEST(Renderer, AChangeUndoneInTheSameSlotLeavesNoTrace) {
    for (const Grid grid : {Grid{PulseSlots, 48000}, Grid{PulseSlots, 44100}}) {
        std::vector<pc::SpeakerEdge> edges = Trio(0.05);
        const std::vector<float> plain = Render(grid, edges, edges.back().slot + 100);
        EXPECT_GT(Peak(plain), 0.1f);
        // An extra on and off at one slot while the speaker is off, the
        // second in a later call.
        std::size_t i = 0;
        while (edges[i].level != 0 || edges[i + 1].slot < edges[i].slot + 3) ++i;
        // The search above stopped at an edge that turns the speaker off with the next edge at
        // least 3 slots on, so this slot lies strictly between the two and the order of slots
        // holds.
        const std::uint64_t slot = edges[i].slot + 1;
        MemorySink sink(grid.rate);
        BlepRenderer renderer(grid.slotsPerSecond, sink, {.model = SpeakerModel::Flat});
        // Includes edge i itself, with `now` at its slot: an edge may lie at `now`, and the next
        // call may start from there.
        renderer.Consume(std::span(edges).first(i + 1), edges[i].slot);
        const std::vector<pc::SpeakerEdge> on = {{slot, 1}}, off = {{slot, 0}};
        renderer.Consume(on, slot);
        // Same slot and same `now` as the call before. The renderer must accept this and let the
        // later level cancel the earlier, even though the first was already consumed.
        renderer.Consume(off, slot);
        renderer.Consume(std::span(edges).subspan(i + 1), edges.back().slot);
        renderer.Finish(edges.back().slot + 100);
        ASSERT_EQ(sink.samples().size(), plain.size());
        for (std::size_t j = 0; j < plain.size(); ++j) ASSERT_NEAR(sink.samples()[j], plain[j], 1e-6f) << j;
    }
}

// --- a level held is the level ------------------------------------------------

class ConstantLevel : public ::testing::TestWithParam<NamedGrid> {};

// A held level is compared with ==, after a burst of many steps: rounding errors left over from
// adding those steps would show up as a level slightly off A or off zero.
TEST_P(ConstantLevel, IsExactInTheFlatModel) {
    const Grid grid = GetParam().grid;
    const auto second = static_cast<std::uint64_t>(grid.slotsPerSecond);
    std::vector<pc::SpeakerEdge> edges = Trio(0.05, second / 10);
    // For 432000 slots a second the voices start at 43200 and last 21600 slots, the level is on
    // from 86403 to 302403, and the stream ends at 388803. The 3 puts the rise a third of a sample
    // past sample 9600.
    const std::uint64_t on = second / 5 + 3, off = on + second / 2, end = off + second / 5;  // then 10 ms of fade
    edges.push_back({on, 1});
    edges.push_back({off, 0});
    const std::vector<float> y = Render(grid, edges, end);

    // Checks only the samples out of reach of the changes at both ends. For a level on from sample
    // 9600.33 to 33600.33 that is 9600 + W + 1 up to 33600 - W - 1.
    const auto check = [&](double from, double to, float level) {
        for (auto j = Floor(from) + W + 1; j < Floor(to) - W; ++j) {
            ASSERT_EQ(y[static_cast<std::size_t>(j)], level) << "sample " << j;
        }
    };
    // Starting from -W - 1 makes the first index checked 0, as no change comes before the stream.
    check(-W - 1, grid.SamplesAt(second / 10), 0.0f);  // before the first change
    check(grid.SamplesAt(on), grid.SamplesAt(off), A);
    // Runs into the end's fade without harm, since fading zero leaves zero.
    check(grid.SamplesAt(off), grid.SamplesAt(end), 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Grids, ConstantLevel,
                         ::testing::Values(NamedGrid{"pulse48k", {PulseSlots, 48000}},
                                           NamedGrid{"wave44k", {WaveSlots, 44100}},
                                           NamedGrid{"oddSpeedInterpolated", {PulseSlots * 1.2345678, 48000}}),
                         ByName);

// --- streaming ----------------------------------------------------------------

class StreamCuts : public ::testing::TestWithParam<NamedGrid> {};

// Cuts one stream in two ways, edge by edge and in chunks, and wants the very samples of the uncut
// render. Both speaker models are tried, because a filter's state must also survive the cuts.
TEST_P(StreamCuts, DoNotChangeTheOutput) {
    const Grid grid = GetParam().grid;
    const auto second = static_cast<std::uint64_t>(grid.slotsPerSecond);
    std::vector<pc::SpeakerEdge> edges = Trio(0.2);
    // The extra slot puts the second burst at another phase than the first, so the silence does
    // not simply lead back to the same table positions.
    const std::vector<pc::SpeakerEdge> later = Trio(0.2, 3 * second + 1);  // after 3 s of silence
    edges.insert(edges.end(), later.begin(), later.end());
    const std::uint64_t end = edges.back().slot + 7;

    for (SpeakerModel model : {SpeakerModel::Flat, SpeakerModel::Pc}) {
        const std::vector<float> whole = Render(grid, edges, end, model);
        EXPECT_GT(Peak(whole), 0.1f);

        // One edge at a time, and the silence in small steps: every call
        // must pass on exactly the samples that can no longer change, less
        // the release that the end's fade may still reach.
        MemorySink sink(grid.rate);
        BlepRenderer renderer(grid.slotsPerSecond, sink, {.model = model});
        const auto release = static_cast<std::int64_t>(renderer.releaseSamples());
        // An edge at time t changes samples after t - W, so those up to floor(t) - W are final,
        // and the last `release` of them are held back for the fade. With `now` at 432000 slots on
        // the 9-slot grid, t is 48000 and the count is 48001 - W - 480. Early on this is negative,
        // hence the 0.
        const auto settled = [&](std::uint64_t now) {
            return static_cast<std::size_t>(std::max<std::int64_t>(0, Floor(grid.SamplesAt(now)) + 1 - W - release));
        };
        for (std::size_t i = 0; i < edges.size(); ++i) {
            const std::uint64_t next = i + 1 < edges.size() ? edges[i + 1].slot : end;
            // One edge per call, with `now` at that edge's own slot, the earliest that the
            // renderer accepts.
            renderer.Consume(std::span(edges).subspan(i, 1), edges[i].slot);
            ASSERT_EQ(sink.samples().size(), settled(edges[i].slot));
            // Calls without edges still move time on: during the silence the sink has to keep
            // growing and not wait for the next edge.
            for (std::uint64_t now = edges[i].slot + second / 4; now < next; now += second / 4) {
                renderer.Consume({}, now);
                ASSERT_EQ(sink.samples().size(), settled(now));
            }
        }
        renderer.Finish(end);
        EXPECT_EQ(sink.samples().size(), renderer.TotalSamples(end));
        // Exact equality of floats: the way a stream is cut may not even change the order in which
        // rounding happens in a sample.
        EXPECT_EQ(sink.samples(), whole);

        // In chunks from an engine-like player, `now` at each chunk's end.
        MemorySink chunked(grid.rate);
        BlepRenderer byChunks(grid.slotsPerSecond, chunked, {.model = model});
        // Steps through 997 edges at a time. The last chunk takes what is left, and `now` is the
        // last edge's slot, so edges at that same slot may follow in the next chunk.
        for (std::size_t i = 0; i < edges.size(); i += 997) {
            const std::size_t n = std::min<std::size_t>(997, edges.size() - i);
            byChunks.Consume(std::span(edges).subspan(i, n), edges[i + n - 1].slot);
        }
        byChunks.Finish(end);
        EXPECT_EQ(chunked.samples(), whole);
    }
}

// Pattern tables (48 kHz), one row per phase (44.1 kHz), interpolation.
INSTANTIATE_TEST_SUITE_P(Grids, StreamCuts,
                         ::testing::Values(NamedGrid{"patterns48k", {PulseSlots, 48000}},
                                           NamedGrid{"exact44k", {PulseSlots, 44100}},
                                           NamedGrid{"interpolated", {PulseSlots * 1.2345678, 48000}}),
                         ByName);

// Render builds a new renderer and sink for each call, so a difference here would come from state
// that outlives a renderer or from values never set.
TEST(Renderer, RenderingTwiceGivesTheSameSamples) {
    const std::vector<pc::SpeakerEdge> edges = Trio(0.5);
    const std::uint64_t end = edges.back().slot + 1;
    const std::vector<float> first = Render({PulseSlots, 48000}, edges, end, SpeakerModel::Pc);
    EXPECT_GT(Peak(first), 0.1f);
    EXPECT_EQ(first, Render({PulseSlots, 48000}, edges, end, SpeakerModel::Pc));
}

// --- the end -----------------------------------------------------------------

struct LengthCase {
    const char* name;
    Grid grid;
    std::uint64_t endSlot;
    std::size_t samples;  // the sample nearest to the end's time
};

class StreamLength : public ::testing::TestWithParam<LengthCase> {};

// The length is checked in three ways that must agree: what the sink got, what TotalSamples
// foretells for the end, and what the renderer says it wrote.
TEST_P(StreamLength, IsTheEndsTimeToTheNearestSample) {
    const LengthCase& c = GetParam();
    MemorySink sink(c.grid.rate);
    BlepRenderer renderer(c.grid.slotsPerSecond, sink, {.interpolatePhases = c.grid.interpolate});
    const std::vector<pc::SpeakerEdge> edges = Trio(2.0);
    // The two seconds of edges outlast every end in the cases. Edges at or after the end are cut
    // off; the search relies on the edges being in slot order, and for an end at slot 0 it leaves
    // none.
    const auto inTime = std::partition_point(edges.begin(), edges.end(),
                                             [&](const pc::SpeakerEdge& e) { return e.slot < c.endSlot; });
    renderer.Consume(std::span(edges.begin(), inTime), c.endSlot);
    renderer.Finish(c.endSlot);
    EXPECT_EQ(sink.samples().size(), c.samples);
    EXPECT_EQ(renderer.TotalSamples(c.endSlot), c.samples);
    EXPECT_EQ(renderer.samplesWritten(), c.samples);
    // An empty stream has no last sample to look at. Otherwise the fade must have reached exactly
    // zero.
    if (c.samples > 0) {
        EXPECT_EQ(sink.samples().back(), 0.0f);
    }
}

// At 9 slots a sample, 432004 is 48000.44 and rounds down, while 432005 is 48000.56 and rounds up.
// 900 slots are 100 samples, fewer than the 480 of the fade, so that fade has to fit a stream
// shorter than itself.
INSTANTIATE_TEST_SUITE_P(
    Ends, StreamLength,
    ::testing::Values(LengthCase{"oneSecond", {PulseSlots, 48000}, 432000, 48000},
                      LengthCase{"atSlotZero", {PulseSlots, 48000}, 0, 0},
                      LengthCase{"shorterThanTheFade", {PulseSlots, 48000}, 900, 100},
                      LengthCase{"roundedDown", {PulseSlots, 48000}, 432004, 48000},
                      LengthCase{"roundedUp", {PulseSlots, 48000}, 432005, 48001},
                      LengthCase{"oneSecond44k", {PulseSlots, 44100}, 432000, 44100},
                      LengthCase{"oneSecondWave", {WaveSlots, 48000}, 576000, 48000},
                      LengthCase{"interpolated", {PulseSlots, 48000, true}, 432005, 48001}),
    ByName);

// The tests below count back from the end with the constant Release, which holds only while this
// does.
TEST(Renderer, TheReleaseIsTenMilliseconds) {
    NullSink sink(48000);
    EXPECT_EQ(BlepRenderer(PulseSlots, sink, {}).releaseSamples(), 480);
}

// --- where the energy is --------------------------------------------------------

struct VoiceCase {
    const char* name;
    EngineShape shape;
    Grid grid;
    std::uint16_t increment;
};

// A sustained voice rendered long enough to be periodic, and a window of
// whole periods that also spans a whole number of output samples.
struct Sustained {
    // Holds the samples that `window` points into. Moving the struct keeps the window valid, since
    // the vector's buffer moves along; a copy's window would still point into the original.
    std::vector<float> y;
    std::uint64_t periods;
    std::span<const float> window;
};

// The window holds whole periods in whole samples, so a spectrum over it has the harmonics exactly
// on bins and nothing leaks between them. Without that, leakage would hide the aliases the callers
// look for.
Sustained RenderSustained(const EngineShape& shape, std::uint16_t increment, const Grid& grid) {
    const support::Voices increments = {increment, 0, 0};
    // The other voices rest with their wave low.
    const std::uint16_t low = shape.highWhenTopBitClear ? 0x8000 : 0;
    SyntheticEngine engine(shape, increments, {0, low, low});

    // The period of the phase, not of the tone: after it the engine's samples repeat exactly.
    const auto periodSlots = support::PeriodSamples(increments) * static_cast<std::uint64_t>(shape.slotsPerSample);
    const auto slots = static_cast<std::uint64_t>(grid.slotsPerSecond);
    // The smallest number of periods that fills whole output samples. If a period is 65536 slots,
    // at 432000 slots a second and 48 kHz, the gcd is 48000 and 9 periods are needed; they fill
    // 65536 samples.
    const std::uint64_t periods = slots / std::gcd(periodSlots * static_cast<std::uint64_t>(grid.rate), slots);
    const std::uint64_t length = periods * periodSlots * static_cast<std::uint64_t>(grid.rate) / slots;

    std::vector<pc::SpeakerEdge> edges;
    // Three windows' worth: the first takes the start of the stream, the second is measured, and
    // the third keeps the end's fade out of it.
    engine.Run(3 * periods * support::PeriodSamples(increments), edges);
    Sustained s{Render(grid, edges, engine.slot()), periods, {}};
    s.window = std::span<const float>(s.y.data() + length, length);  // periodic from W samples on
    return s;
}

class SustainedVoice : public ::testing::TestWithParam<VoiceCase> {};

TEST_P(SustainedVoice, HasItsEnergyAtItsPitchAndItsHarmonics) {
    const VoiceCase& c = GetParam();
    const Sustained s = RenderSustained(c.shape, c.increment, c.grid);
    const support::HarmonicPower split = support::SplitAtHarmonics(s.window, s.periods, c.grid.rate, 20, 18000);
    // Power between 20 Hz and 18 kHz that is not at a harmonic is mostly aliasing or error from
    // placing the edges; it must stay 85 dB down on the interpolated grids too.
    EXPECT_LT(split.OtherDb(), -85.0);
    const double enginesRate = c.grid.slotsPerSecond / c.shape.slotsPerSample;
    // The phase wraps at 65536, so an increment of 604 at 108000 engine samples a second gives
    // 995.4 Hz. The strongest bin may be off by one bin's width.
    const double pitch = c.increment * enginesRate / 65536;
    EXPECT_NEAR(support::StrongestFrequency(s.window, c.grid.rate, 20, 18000), pitch,
                c.grid.rate / static_cast<double>(s.window.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Voices, SustainedVoice,
    ::testing::Values(VoiceCase{"pulse48k", support::PulseShape, {PulseSlots, 48000}, 604},
                      VoiceCase{"pulseLowest48k", support::PulseShape, {PulseSlots, 48000}, 40},
                      VoiceCase{"wave48k", support::WaveShape, {WaveSlots, 48000}, 479},
                      VoiceCase{"pulse44k", support::PulseShape, {PulseSlots, 44100}, 604},
                      VoiceCase{"pulseInterpolated44k", support::PulseShape, {PulseSlots, 44100, true}, 1016},
                      VoiceCase{"waveInterpolated48k", support::WaveShape, {WaveSlots, 48000, true}, 1209}),
    ByName);

// The output filter at the rates its shapes are for, on exact grids: what
// does not lie at a sustained voice's harmonics stays 120 dB down over
// 20 Hz - 18 kHz at 44.1 kHz as at 48 kHz (a step cut at half the rate left
// -98 dB at 44.1 kHz: its transition band folded into 16.5-18 kHz), and the
// harmonics at 44.1 kHz stand within 0.1 dB of those at 48 kHz up to 16 kHz.
struct FilterCase {
    const char* name;
    EngineShape shape;
    double slotsPerSecond;
    std::uint16_t increment;
};
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class OutputFilter : public ::testing::TestWithParam<FilterCase> {};

// Renders the same voice at both rates, so that a harmonic can be compared with itself. The two
// windows differ in length and in periods, and each spectrum needs its own bin numbers.
TEST_P(OutputFilter, KeepsAliasesDownAndTheBandFlatAt44k) {
    const FilterCase& c = GetParam();
    const Sustained at48 = RenderSustained(c.shape, c.increment, {c.slotsPerSecond, 48000});
    const Sustained at44 = RenderSustained(c.shape, c.increment, {c.slotsPerSecond, 44100});
    EXPECT_LT(support::SplitAtHarmonics(at48.window, at48.periods, 48000, 20, 18000).OtherDb(), -120.0);
    EXPECT_LT(support::SplitAtHarmonics(at44.window, at44.periods, 44100, 20, 18000).OtherDb(), -120.0);

    const std::vector<double> p48 = support::PowerSpectrum(at48.window);
    const std::vector<double> p44 = support::PowerSpectrum(at44.window);
    const double pitch = c.increment * (c.slotsPerSecond / c.shape.slotsPerSample) / 65536;
    // The windows' periods are the phase's, each `cycles` periods of the tone.
    const std::uint64_t cycles = c.increment / std::gcd<std::uint64_t>(c.increment, 65536);
    // Counts the harmonics really compared, so that the test cannot pass by skipping them all.
    int compared = 0;
    for (std::uint64_t h = 1; static_cast<double>(h) * pitch <= 16000; ++h) {
        // The window holds cycles * periods cycles of the tone, so harmonic h is at h times that
        // bin. For increment 639 at 48 kHz that is 639 * 9 = 5751 in a window of 262144 samples,
        // or 1053 Hz; at 44.1 kHz the 15 periods put it at bin 9585.
        const double a = p48[static_cast<std::size_t>(h * cycles * at48.periods)];
        const double b = p44[static_cast<std::size_t>(h * cycles * at44.periods)];
        // 90 dB under the fundamental there is only residue, and the ratio of two residues says
        // nothing about the filter.
        if (a < 1e-9 * p48[static_cast<std::size_t>(cycles * at48.periods)]) continue;  // a harmonic the wave lacks
        EXPECT_NEAR(10 * std::log10(b / a), 0.0, 0.1) << "harmonic " << h << " at " << static_cast<double>(h) * pitch << " Hz";
        ++compared;
    }
    // With a tone at 1053 Hz, 15 multiples fit below 16 kHz, and a wave with only odd harmonics
    // would still have 8 of them.
    EXPECT_GE(compared, 7);
}

INSTANTIATE_TEST_SUITE_P(Voices, OutputFilter,
                         ::testing::Values(FilterCase{"pulse1053Hz", support::PulseShape, PulseSlots, 639},
                                           FilterCase{"pulse262Hz", support::PulseShape, PulseSlots, 159},
                                           FilterCase{"wave1054Hz", support::WaveShape, WaveSlots, 959}),
                         ByName);

// --- speaker models, start and end ----------------------------------------------

TEST(SpeakerModels, PcRemovesTheHeldLevel) {
    // The flat render is the control: it shows that the level is still held at the sample where
    // the pc model has let it decay to nearly nothing.
    std::vector<pc::SpeakerEdge> edges = Trio(0.1);
    const std::uint64_t on = edges.back().slot + 10, end = on + 216000;  // held on for half a second
    edges.push_back({on, 1});
    const std::vector<float> flat = Render({PulseSlots, 48000}, edges, end, SpeakerModel::Flat);
    const std::vector<float> pc = Render({PulseSlots, 48000}, edges, end, SpeakerModel::Pc);
    // 9 slots to a sample; the fade takes the last Release samples, so this is the last one it
    // leaves alone.
    const auto lastHeld = static_cast<std::size_t>(end / 9) - Release - 1;  // before the end's fade
    EXPECT_EQ(flat[lastHeld], A);
    EXPECT_LT(std::fabs(pc[lastHeld]), 1e-4f);
}

struct EndCase {
    const char* name;
    SpeakerModel model;
    std::uint8_t finalLevel;
};

class StreamEnd : public ::testing::TestWithParam<EndCase> {};

TEST_P(StreamEnd, FadesToRestWithoutAJump) {
    const EndCase c = GetParam();
    std::vector<pc::SpeakerEdge> edges = Trio(0.3);
    const std::uint64_t last = edges.back().slot;
    // The rise comes one slot before the end, so its step is still under way when the stream stops
    // and the fade has to cover an unfinished change.
    if (c.finalLevel) edges.push_back({last + 1, 1});
    const Grid grid{PulseSlots, 48000};
    // The stream ends two slots after the last edge of the voices, in the middle of the sound, so
    // the fade works on a signal and not on silence.
    const std::vector<float> y = Render(grid, edges, last + 2, c.model);
    // The same stream held on for longer: what the release fades out.
    const std::vector<float> held = Render(grid, edges, last + 43200, c.model);

    ASSERT_EQ(y.size(), static_cast<std::size_t>(std::llround(static_cast<double>(last + 2) / 9)));
    EXPECT_EQ(y.back(), 0.0f);
    EXPECT_GT(Peak(y), 0.1f);
    // Up to the fade, the samples are those of the longer stream.
    for (std::size_t j = 0; j < y.size() - Release; ++j) ASSERT_EQ(y[j], held[j]) << j;
    // The release multiplies the held signal by a 10 ms half-cosine: it
    // moves by no more than the held signal does plus that fade's slope.
    const double fadeSlope = std::numbers::pi / (2.0 * Release);
    // The voices last 0.3 s, far longer than the fade, so j - 1 is a valid index from the first
    // round on.
    for (std::size_t j = y.size() - Release; j < y.size(); ++j) {
        // The fade's gain lies between 0 and 1, so it can only bring a sample nearer to zero.
        ASSERT_LE(std::fabs(y[j]), std::fabs(held[j]) + 1e-7f) << j;
        // For a product of gain and signal, the change is at most the signal's own change plus the
        // signal times the gain's change. The half-cosine is steepest in its middle, at pi / 960 =
        // 0.0033 per sample.
        ASSERT_LE(std::fabs(y[j] - y[j - 1]), std::fabs(held[j] - held[j - 1]) + std::fabs(held[j]) * fadeSlope + 1e-6)
            << j;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, StreamEnd,
                         ::testing::Values(EndCase{"flatOff", SpeakerModel::Flat, 0},
                                           EndCase{"flatHeldOn", SpeakerModel::Flat, 1},
                                           EndCase{"pcOff", SpeakerModel::Pc, 0},
                                           EndCase{"pcHeldOn", SpeakerModel::Pc, 1}),
                         ByName);

TEST(SpeakerModels, PcEndsWithoutAThumpWhenTheLastLevelIsDroppedAtTheEnd) {
    // A tone, then the speaker held on for half a second (the pc model's
    // high-pass has settled to silence) and dropped by the last write, one
    // slot before the end: unfaded, the drop is a thump of about 0.4.
    std::vector<pc::SpeakerEdge> edges = Trio(0.2);
    // The level is held for 216000 slots, or 24000 samples, and the end is one slot after the
    // drop. The drop's step therefore reaches back only into samples that the fade also covers.
    const std::uint64_t on = edges.back().slot + 10, drop = on + 216000, end = drop + 1;
    edges.push_back({on, 1});
    edges.push_back({drop, 0});
    const std::vector<float> y = Render({PulseSlots, 48000}, edges, end, SpeakerModel::Pc);
    ASSERT_EQ(y.size(), static_cast<std::size_t>(std::llround(static_cast<double>(end) / 9)));
    // These 12000 samples are the second half of the hold, where the high-pass has had a quarter
    // of a second to settle, and the drop at its end.
    EXPECT_LT(Peak(std::span(y).last(12000)), 1e-3f);  // the last quarter second: below -60 dBFS
    EXPECT_GT(Peak(std::span(y).first(9600)), 0.1f);    // while the tone sounded
}

// No edges at all: the level comes only from the initial state. The output must still start from
// zero and be led up to that level, not begin at it.
TEST(SpeakerModels, StartingWithTheSpeakerOnBeginsAtRest) {
    for (SpeakerModel model : {SpeakerModel::Flat, SpeakerModel::Pc}) {
        const std::vector<float> y = Render({PulseSlots, 48000}, {}, 43200, model, 1);
        EXPECT_EQ(y.front(), 0.0f);
        float jump = 0;
        // Covers the whole output, so the rise at the start and the fade at the end are held to
        // the same limit. With steps below 0.004, reaching A takes more than A / 0.004 samples.
        for (std::size_t j = 1; j < y.size(); ++j) jump = std::max(jump, std::fabs(y[j] - y[j - 1]));
        EXPECT_LT(jump, 0.004f);
        if (model == SpeakerModel::Flat) {
            // The 43200 slots are 4800 samples; at sample 1000 the rise is over and the end's
            // fade, from 4320 on, is still far off.
            EXPECT_EQ(y[1000], A);
        }
    }
}

TEST(SpeakerModels, PcStartsWithoutAThumpWhenTheSpeakerGoesOnAtOnce) {
    // All three wave voices high from the first slot: on for 7 slots in 8.
    SyntheticEngine engine(support::WaveShape, {479, 604, 761});
    std::vector<pc::SpeakerEdge> edges;
    engine.Run(7200, edges);
    // Makes sure that the case is the one meant: with a first edge any later, the speaker would
    // start off and the jump at the very start would not be tested.
    ASSERT_EQ(edges.front().slot, 0u);
    const std::vector<float> y = Render({WaveSlots, 48000}, edges, engine.slot(), SpeakerModel::Pc);
    EXPECT_EQ(y.front(), 0.0f);
    // Unfaded, the high-pass's answer to the jump peaks at 0.4 in the first
    // millisecond.
    float peak = 0;
    // 48 samples are the first millisecond at 48 kHz.
    for (std::size_t j = 0; j < 48; ++j) peak = std::max(peak, std::fabs(y[j]));
    EXPECT_LT(peak, 0.01f);
}

// The output is a sum of what each slot adds to a sample, so its largest value is found by turning
// on just the slots that add something positive. If this pattern stays below 1, no other can push
// a sample over it.
TEST(SpeakerModels, WorstCasePatternStaysInsideFullScale) {
    // Level on exactly in the slots that push sample j0 up: the largest value
    // any on/off pattern can reach, for each shape of the kernel.
    const std::int64_t j0 = 1000;
    for (const Grid grid : {Grid{PulseSlots, 48000}, Grid{PulseSlots, 44100}}) {
        const KernelKind kernel = KernelFor(grid.rate);
        const double slotsPerSample = grid.slotsPerSecond / grid.rate;
        const auto SlotAt = [&](std::int64_t j) { return static_cast<std::int64_t>(static_cast<double>(j) * slotsPerSample); };
        std::vector<pc::SpeakerEdge> edges;
        std::uint8_t level = 0;
        // Slots further than W samples from j0 add nothing to it, so they need no decision.
        for (std::int64_t s = SlotAt(j0 - W); s < SlotAt(j0 + W); ++s) {
            const double t = static_cast<double>(j0) - grid.SamplesAt(static_cast<std::uint64_t>(s));
            // A slot held on is a rise at its start and a fall at its end, so it adds the
            // difference of two step responses, one slot apart. At 9 slots a sample they are 1/9
            // sample apart. Slots on the kernel's negative lobes come out below zero and stay off.
            const std::uint8_t want = StepResponse(kernel, t) - StepResponse(kernel, t - 1 / slotsPerSample) > 0 ? 1 : 0;
            // Only changes become edges; the assignment inside the braces also updates the level
            // for the next slot.
            if (want != level) edges.push_back({static_cast<std::uint64_t>(s), level = want});
        }
        // Turns off a level still on at the end of the range, so it is not held until the end of
        // the stream.
        if (level) edges.push_back({static_cast<std::uint64_t>(SlotAt(j0 + W)), 0});
        for (SpeakerModel model : {SpeakerModel::Flat, SpeakerModel::Pc}) {
            const std::vector<float> y = Render(grid, edges, 20000, model);
            const auto [lo, hi] = std::minmax_element(y.begin(), y.end());
            EXPECT_GT(*lo, -1.0f) << grid.rate;
            EXPECT_LT(*hi, 1.0f) << grid.rate;
            if (model == SpeakerModel::Flat) {
                // Guards the construction itself: a pattern built wrongly would stay within full
                // scale too, but would not reach this far.
                EXPECT_GT(y[j0], 0.65f) << grid.rate;  // it is the worst case
            }
        }
    }
}

// --- misuse ---------------------------------------------------------------------

TEST(Renderer, RejectsStreamsOutOfOrder) {
    NullSink sink(48000);
    // Gives each block its own renderer, so that a call that threw, or a finished stream, does not
    // affect the next check. The sink is shared, and must outlive them as it is passed by
    // reference.
    const auto fresh = [&] { return BlepRenderer(PulseSlots, sink, {}); };
    // `now` is 200 in the call, past both edges, so only their order is wrong.
    const std::vector<pc::SpeakerEdge> backwards = {{100, 1}, {99, 0}};
    {
        BlepRenderer r = fresh();
        EXPECT_THROW(r.Consume(backwards, 200), std::invalid_argument);
    }
    {
        BlepRenderer r = fresh();
        const std::vector<pc::SpeakerEdge> pastNow = {{300, 1}};
        EXPECT_THROW(r.Consume(pastNow, 200), std::invalid_argument);
    }
    {
        BlepRenderer r = fresh();
        // Time moves on even without edges: from here 500 is the earliest slot for an edge or for
        // the end.
        r.Consume({}, 500);
        const std::vector<pc::SpeakerEdge> beforeNow = {{400, 1}};
        // The edge lies before the call's own `now` of 600 but also before the 500 already
        // reached, whose samples may have gone to the sink.
        EXPECT_THROW(r.Consume(beforeNow, 600), std::invalid_argument);
        EXPECT_THROW(r.Finish(499), std::invalid_argument);
    }
    {
        BlepRenderer r = fresh();
        r.Finish(10);
        // Slot 20 is after the end at 10, so it is not the time that is refused but any call after
        // Finish.
        EXPECT_THROW(r.Consume({}, 20), std::logic_error);
    }
    // Slots per second divide every time conversion, so zero and negative rates are refused on
    // construction, before any edge is taken.
    EXPECT_THROW(BlepRenderer(0.0, sink, {}), std::invalid_argument);
    EXPECT_THROW(BlepRenderer(-432000.0, sink, {}), std::invalid_argument);
}

}  // namespace
}  // namespace audio
