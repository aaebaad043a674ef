// Band arrangements as Debian ships them (pianobooster's lessons: a piano
// tune beside guitars strumming and picking above it, flutes, strings,
// bass and drums): the tune's notes must land in voice 1. The package is
// fetched with apt-get download in the set-up; without network or apt the
// test is skipped, saying so.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "export/midi/midi_file.hpp"
#include "tests/imports/midi/midi_parts_fixture.hpp"

namespace {

using namespace midi_parts_test;

class PackagedFiles : public testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = std::filesystem::temp_directory_path() / ("speaker_pianobooster." + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        const std::string d = "'" + dir_.string() + "'";
        const std::string fetch = "cd " + d + " && apt-get download pianobooster >log 2>&1 && dpkg-deb -x pianobooster_*.deb x "
                                  ">>log 2>&1 && find x -name '*.mid.gz' -exec gunzip -kf {} + >>log 2>&1";
        fetched_ = std::system(fetch.c_str()) == 0;
        if (!fetched_) log_ = cli_test::Slurp(dir_ / "log");
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

    static inline std::filesystem::path dir_;
    static inline bool fetched_ = false;
    static inline std::string log_;
};

// The share of the notes of the track named `melody` that voice 1 plays:
// a note of voice 1 starting within a 32nd note of it, of its pitch class
// (a part may move by octaves into the speaker's range).
double MelodyInVoiceOne(const std::filesystem::path& file, const std::string& melody) {
    const std::string bytes = cli_test::Slurp(file);
    const exports::midi::File midi = exports::midi::ReadFile(bytes);
    std::multimap<std::uint32_t, int> onsets;  // tick, key
    for (const exports::midi::Track& t : midi.tracks) {
        bool named = false;
        for (const exports::midi::Event& e : t.events)
            if (e.status == 0xFF && e.metaType == exports::midi::MetaTrackName) named = named || e.text == melody;
        if (!named) continue;
        for (const exports::midi::Event& e : t.events)
            if ((e.status & 0xF0) == 0x90 && e.data2 > 0) onsets.insert({e.tick, e.data1});
    }
    const Imported r = ImportFile(file);
    EXPECT_EQ(r.status, 0) << r.warnings;
    std::set<std::pair<long, int>> voice1;  // 32nds, pitch class
    for (const std::string& n : r.notes[0]) {
        const std::size_t colon = n.find(':'), slash = n.find('/');
        const double num = std::stod(n.substr(0, std::min(slash, colon)));
        const double den = slash < colon ? std::stod(n.substr(slash + 1, colon - slash - 1)) : 1;
        voice1.insert({std::lround(num / den * 8), (std::stoi(n.substr(colon + 1)) - 1) % 12});
    }
    std::size_t hit = 0;
    for (const auto& [tick, key] : onsets) {
        const long at = std::lround(static_cast<double>(tick) / midi.ticksPerQuarter * 8);
        const int cls = (PitchOfKey(key) - 1 + 120) % 12;
        if (voice1.count({at - 1, cls}) + voice1.count({at, cls}) + voice1.count({at + 1, cls}) > 0) ++hit;
    }
    EXPECT_GT(onsets.size(), 8u) << file << ": no track '" << melody << "'";
    return onsets.empty() ? 0 : static_cast<double>(hit) / static_cast<double>(onsets.size());
}

TEST_F(PackagedFiles, TheTuneOfEachArrangementIsVoiceOne) {
    if (!fetched_) GTEST_SKIP() << "pianobooster could not be fetched with apt-get download (no network or apt?): " << log_;
    const std::filesystem::path lessons = dir_ / "x/usr/share/doc/pianobooster/courses";
    struct Lesson {
        const char* file;
        const char* melody;
    };
    for (const Lesson& l : {Lesson{"BoosterMusic/01-ClairDeLaLune.mid", "Solo-Right"},
                            Lesson{"BoosterMusic/02-LavendersBlue.mid", "Solo-Right"},
                            Lesson{"BoosterMusic/03-SkipToMyLoo.mid", "Solo-Right"},
                            Lesson{"BoosterMusic/04-FrereJacques.mid", "Solo-Right"},
                            Lesson{"BoosterMusic/05-ScarboroughFair.mid", "Solo-Right"},
                            Lesson{"BoosterMusic/06-Greensleeves.mid", "Solo-Right"},
                            Lesson{"BoosterMusic/07-AmazingGrace.mid", "Solo-Right"},
                            Lesson{"BeginnerCourse/03-UpAndDown.mid", "Solo-Right"},
                            Lesson{"BeginnerCourse/06-DownAndUp.mid", "Solo-Left"}}) {
        SCOPED_TRACE(l.file);
        const double share = MelodyInVoiceOne(lessons / l.file, l.melody);
        std::printf("%s: %.0f%% of '%s' in voice 1\n", l.file, 100 * share, l.melody);
        EXPECT_GE(share, 0.9);
    }
}

// The lessons that set a key signature keep it (no key is guessed); the
// others' keys come from their notes: Amazing Grace is in F major, its B
// flats and E flats written so (A# and D# before).
TEST_F(PackagedFiles, AKeyIsGuessedOnlyWhereNoSignatureIsSet) {
    if (!fetched_) GTEST_SKIP() << "pianobooster could not be fetched with apt-get download (no network or apt?): " << log_;
    const std::filesystem::path lessons = dir_ / "x/usr/share/doc/pianobooster/courses";
    struct Lesson {
        const char* file;
        const char* key;  // as the header says it; empty: the file's own
    };
    for (const Lesson& l : {Lesson{"BoosterMusic/03-SkipToMyLoo.mid", ""}, Lesson{"BoosterMusic/05-ScarboroughFair.mid", ""},
                            Lesson{"BoosterMusic/06-Greensleeves.mid", ""},
                            Lesson{"BoosterMusic/07-AmazingGrace.mid", "F major"},
                            Lesson{"BoosterMusic/02-LavendersBlue.mid", "C major"},
                            Lesson{"BeginnerCourse/05-ChordOfFMajor.mid", "F major"}}) {
        SCOPED_TRACE(l.file);
        const Imported r = ImportFile(lessons / l.file);
        const std::size_t at = r.tune.find("\n# Key: ");
        const std::string said = at == std::string::npos ? "" : r.tune.substr(at + 8, r.tune.find(" (", at) - at - 8);
        EXPECT_EQ(said, l.key);
        std::size_t sharps = 0;  // a '#' after a note's letter
        for (std::size_t i = 1; i < r.tune.size(); ++i) sharps += r.tune[i] == '#' && r.tune[i - 1] >= 'A' && r.tune[i - 1] <= 'G';
        if (std::string(l.key) == "F major") {
            EXPECT_EQ(sharps, 0u) << r.tune;
        }
    }
}

}  // namespace
