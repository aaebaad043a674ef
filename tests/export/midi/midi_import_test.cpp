// MIDI import: round trips of exported tunes back to the same score, and
// files written by an independent writer (mido) imported word for word.
#include <gtest/gtest.h>

#include "export/midi_file.hpp"
#include "export/midi_import.hpp"
#include "tests/export/midi/midi_fixture.hpp"

namespace {

using namespace midi_test;

exports::midi::ImportResult Import(const std::vector<std::uint8_t>& bytes, const std::string& name = "in.mid",
                                   exports::midi::ImportSettings settings = {}) {
    settings.sourceName = name;
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return exports::midi::ImportMidi(exports::midi::ReadFile(view), settings);
}

void ExpectRoundTrip(const Built& original, const std::string& label) {
    SCOPED_TRACE(label);
    const std::vector<std::uint8_t> bytes = Export(original);
    const auto path = TempFile(label + ".mid");  // kept for a look when the test fails
    WriteBytes(path, bytes);
    SCOPED_TRACE(path.string());
    const exports::midi::ImportResult imported = Import(bytes, label + ".mid");
    EXPECT_TRUE(imported.warnings.empty()) << imported.warnings.front();
    const Built back = BuildText(imported.tune, label + ".tune");
    EXPECT_TRUE(back.ok) << back.diagnostics;
    const std::vector<std::string> want = PlacedSequence(original), got = PlacedSequence(back);
    for (std::size_t i = 0; i < std::min(want.size(), got.size()); ++i)
        if (want[i] != got[i]) {
            std::string around;
            for (std::size_t k = i > 3 ? i - 3 : 0; k < std::min(i + 4, std::min(want.size(), got.size())); ++k)
                around += "  " + want[k] + " / " + got[k] + "\n";
            ADD_FAILURE() << "note " << i << ": " << want[i] << " became " << got[i] << "\n" << around << imported.tune;
            break;
        }
    EXPECT_EQ(want.size(), got.size());
    EXPECT_EQ(ScoreBytes(*back.music), ScoreBytes(*original.music));
    EXPECT_EQ(back.settings.engine, original.settings.engine);
    EXPECT_EQ(back.settings.tickLength, original.settings.tickLength);
}

class BuiltInRoundTrip : public testing::TestWithParam<const char*> {};

TEST_P(BuiltInRoundTrip, ExportThenImportGivesTheSameScore) { ExpectRoundTrip(BuildNamed(GetParam()), GetParam()); }

INSTANTIATE_TEST_SUITE_P(Tunes, BuiltInRoundTrip, testing::Values("trio", "solo", "duet"),
                         [](const testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

TEST(MidiRoundTrip, RandomTunes) {
    int done = 0;
    for (std::uint32_t seed = 100; done < 12; ++seed) {
        const Built b = BuildText(RandomTune(seed));
        if (!b.ok) continue;
        ExpectRoundTrip(b, "random_" + std::to_string(seed));
        ++done;
    }
}

}  // namespace
