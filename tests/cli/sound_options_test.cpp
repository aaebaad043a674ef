// speaker render and play's level, sections, stems, several tunes and file
// formats, run as the user runs them, the files read back by independent
// readers (sox, ffprobe, ffmpeg's ebur128) as well as our own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "audio/loudness.hpp"
#include "tests/cli/speaker_runner.hpp"

namespace {

using cli_test::Outcome;
using cli_test::Scratch;
using cli_test::Slurp;
using cli_test::Speaker;
namespace fs = std::filesystem;

// Standard output of a shell command run in `dir`.
std::string Shell(const std::string& command, const fs::path& dir) {
    // The added redirection covers the last command of a pipeline, so an earlier one keeps its own
    // standard error unless `command` redirects it. The quotes allow spaces in the path but not a
    // single quote.
    const std::string full = "cd '" + dir.string() + "' && " + command + " 2>/dev/null";
    std::string out;
    // The exit status is not returned. A command that fails shows up as missing or wrong text, and
    // a failed popen as an empty string, so callers compare the output.
    if (FILE* p = ::popen(full.c_str(), "r")) {
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// Asks the shell whether it can find the tool, without running it.
bool Have(const char* tool) { return std::system(("command -v " + std::string(tool) + " >/dev/null").c_str()) == 0; }

// Reads a file written with --float to a .raw name: 4-byte samples with no header, in the
// machine's byte order. The division drops a trailing partial sample, and memcpy avoids reading
// floats through a char pointer.
std::vector<float> Floats(const fs::path& path) {
    const std::string bytes = Slurp(path);
    std::vector<float> x(bytes.size() / 4);
    std::memcpy(x.data(), bytes.data(), x.size() * 4);
    return x;
}

// The largest magnitude of either sign, and 0 for an empty span.
float Peak(std::span<const float> x) {
    float p = 0;
    for (float v : x) p = std::max(p, std::fabs(v));
    return p;
}

// Sums in double, because adding many small squares in float would lose precision. An empty span
// gives 0 instead of a division by zero.
double Rms(std::span<const float> x) {
    double sum = 0;
    for (float v : x) sum += double(v) * v;
    return x.empty() ? 0 : std::sqrt(sum / double(x.size()));
}

// What ffmpeg's ebur128 filter reads: integrated loudness and true peak.
struct Ebur128 {
    // A value that is not found stays NaN. Comparisons with NaN are false, so the checks that use
    // it fail instead of passing by accident.
    double lufs = NAN, truePeak = NAN;
};
Ebur128 ReadLoudness(const fs::path& file) {
    // ffmpeg prints the readings on its standard error, hence 2>&1. sed keeps the text from the
    // summary on, which leaves out the running values logged during the decode.
    const std::string out = Shell("ffmpeg -hide_banner -nostats -i '" + file.string() +
                                      "' -af ebur128=peak=true -f null - 2>&1 | sed -n '/Summary/,$p'",
                                  file.parent_path());
    Ebur128 r;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        // Each summary line is a key, a number and a unit. "I: -16.0 LUFS" gives the key "I:" and
        // the value -16.0, and the unit is left unread.
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "I:") words >> r.lufs;
        if (key == "Peak:") words >> r.truePeak;  // the true peak section comes last
    }
    return r;
}

// --- level ----------------------------------------------------------------------------

TEST(Gain, SixDecibelsDoubleThePeak) {
    const fs::path dir = Scratch();
    ASSERT_EQ(Speaker("render solo --end-time 8 --float -o plain.raw", dir).status, 0);
    ASSERT_EQ(Speaker("render solo --end-time 8 --float --gain 6 -o loud.raw", dir).status, 0);
    const std::vector<float> plain = Floats(dir / "plain.raw"), loud = Floats(dir / "loud.raw");
    // Stops the test here if the lengths differ, since the loop below indexes both with one
    // counter.
    ASSERT_EQ(plain.size(), loud.size());
    EXPECT_NEAR(Peak(loud) / Peak(plain), 2.0, 0.005);  // 10^(6/20) = 1.9953
    // Checks single samples as well as the peak, so that gain has to be one plain factor over the
    // whole render. Every 997th is enough, and the step is prime, so it does not fall in line with
    // a regular pattern.
    for (std::size_t i = 0; i < plain.size(); i += 997) ASSERT_FLOAT_EQ(loud[i], plain[i] * 1.9952623f) << i;
}

TEST(Gain, TheDefaultLevelStaysAsItIs) {
    const fs::path dir = Scratch();
    ASSERT_EQ(Speaker("render duet --end-time 3 -o plain.wav", dir).status, 0);
    ASSERT_EQ(Speaker("render duet --end-time 3 --gain 0 -o zero.wav", dir).status, 0);
    // 0 dB is a factor of 1, and the files must agree byte for byte, header included.
    EXPECT_EQ(Slurp(dir / "plain.wav"), Slurp(dir / "zero.wav"));
}

struct NormalizeCase {
    const char* tune;
    const char* args;
    // In LUFS.
    double target;
    bool held;  // the true-peak ceiling, not the target, sets the level
};
void PrintTo(const NormalizeCase& c, std::ostream* os) { *os << c.tune << " " << c.args; }

class Normalize : public ::testing::TestWithParam<NormalizeCase> {};

// Within 0.5 LU of the target, as our meter and ffmpeg's read it, and never
// over the -1 dBTP ceiling.
TEST_P(Normalize, LandsOnTheTargetUnderTheCeiling) {
    ASSERT_TRUE(Have("ffmpeg")) << "scripts/install-deps installs ffmpeg";
    const NormalizeCase& c = GetParam();
    const fs::path dir = Scratch();
    const Outcome r = Speaker(std::string("render ") + c.tune + " " + c.args + " -o n.wav", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // The measuring report comes first on standard error and carries the tune's name.
    EXPECT_TRUE(r.err.starts_with(std::string("speaker: ") + c.tune + ": ")) << r.err;
    // Works both ways: the phrase must be there when the ceiling sets the level, and absent when
    // the target is reached.
    EXPECT_EQ(r.err.find("held by the -1.0 dBTP ceiling") != std::string::npos, c.held) << r.err;
    // The same render again as raw floats, which our meter can take directly. ffmpeg reads the WAV
    // from the first run.
    ASSERT_EQ(Speaker(std::string("render ") + c.tune + " " + c.args + " --float -o n.raw -q", dir).status, 0);
    audio::LoudnessMeter ours(48000);
    ours.Add(Floats(dir / "n.raw"));
    const Ebur128 theirs = ReadLoudness(dir / "n.wav");
    EXPECT_LE(ours.truePeakDb(), -1.0);
    EXPECT_LE(theirs.truePeak, -1.0);
    // When the ceiling holds, reaching the target would push the peaks over it. The loudness must
    // then fall short by more than 0.5 LU while the true peak sits at the ceiling: for a target of
    // -6, below -6.5 LUFS with a peak within 0.02 dB of -1.
    if (c.held) {
        EXPECT_LT(theirs.lufs, c.target - 0.5);
        EXPECT_NEAR(ours.truePeakDb(), -1.0, 0.02);
    } else {
        // Our meter gets the tight limit because it reads the float samples. ffmpeg's summary is
        // rounded to a tenth and taken from the WAV file, so it gets the wider one.
        EXPECT_NEAR(ours.integratedLufs(), c.target, 0.05);
        EXPECT_NEAR(theirs.lufs, c.target, 0.5);
    }
}

// Plain --normalize aims at -16 LUFS and --loudness sets another target. The last case asks for so
// much level that the ceiling has to step in.
INSTANTIATE_TEST_SUITE_P(Tunes, Normalize,
                         ::testing::Values(NormalizeCase{"trio", "--normalize", -16, false},
                                           NormalizeCase{"solo", "--normalize", -16, false},
                                           NormalizeCase{"duet", "--normalize", -16, false},
                                           NormalizeCase{"duet", "--loudness -23", -23, false},
                                           NormalizeCase{"solo", "--normalize --speaker flat", -16, false},
                                           NormalizeCase{"trio", "--loudness -6", -6, true}),
                         [](const auto& info) {
                             std::string name = std::string(info.param.tune) + "_" + info.param.args;
                             std::string out;
                             // Keeps letters and digits alone, dropping even the underscore just
                             // added: "duet_--loudness -23" becomes "duetloudness23". A new case
                             // must still differ once its signs and spaces are gone. The cast
                             // matters because isalnum is undefined for negative char values.
                             for (char ch : name)
                                 if (std::isalnum(static_cast<unsigned char>(ch))) out += ch;
                             return out;
                         });

TEST(Normalize, AndGainAreOneOrTheOther) {
    const Outcome r = Speaker("render solo --normalize --gain 3 -o x.wav", Scratch());
    EXPECT_EQ(r.status, 1);
    // Only the start is checked: one line of refusal that opens with an option's name.
    EXPECT_TRUE(r.err.starts_with("speaker: --")) << r.err;
}

TEST(Fade, EndsTheSoundAlongAHalfCosine) {
    const fs::path dir = Scratch();
    ASSERT_EQ(Speaker("render trio --end-time 6 --float -o plain.raw", dir).status, 0);
    ASSERT_EQ(Speaker("render trio --end-time 6 --fade 2 --float -o faded.raw", dir).status, 0);
    const std::vector<float> plain = Floats(dir / "plain.raw"), faded = Floats(dir / "faded.raw");
    ASSERT_EQ(plain.size(), faded.size());
    // 2 s at 48000 Hz, counted back from the end.
    const std::size_t fadeStart = plain.size() - 96000;
    // Before the fade begins the samples must be exactly the same, not merely close.
    for (std::size_t i = 0; i < fadeStart; i += 101) ASSERT_EQ(faded[i], plain[i]) << i;
    EXPECT_EQ(faded.back(), 0.0f);
    // Halfway through, the level is half; the last tenth is near silence.
    const std::span<const float> p(plain), f(faded);
    // These 2000 samples are centred on sample 48000 of the fade's 96000, where the half cosine
    // gives (1 + cos(pi/2)) / 2 = 0.5. RMS over a window is steadier than single samples, which
    // may lie near zero.
    EXPECT_NEAR(Rms(f.subspan(fadeStart + 47000, 2000)) / Rms(p.subspan(fadeStart + 47000, 2000)), 0.5, 0.02);
    // 9600 samples are the fade's last tenth. Its gain starts there at (1 + cos(0.9 pi)) / 2,
    // about 0.024, and falls to 0, so 0.05 leaves room.
    EXPECT_LT(Rms(f.last(9600)), 0.05 * Rms(p.last(9600)));
}

// --- sections ------------------------------------------------------------------------

// The second play starts from the phases the first left. PulseSynth's voice
// 1 starts every play from phase 0, its other voices and all of WaveSynth's
// carry on. So solo (voice 1 alone) plays the same twice, to the float's
// last bits; duet and trio play the same notes at the same times with the
// waves shifted in phase: other samples, the same loudness over the whole
// play (to 0.01 LU), and 400 ms blocks within 0.4 LU for duet. In trio,
// where WaveSynth mixes voices in unison and octaves by pulse width, the
// phases matter more: most blocks agree within 0.3 LU, a few by up to 3.5 LU
// (and a near-silent one, at -54 LUFS, by 10 LU).
struct RepeatCase {
    const char* tune;
    bool samePlay;      // the second play's samples are the first's
    double blockLu;     // the largest difference of 400 ms blocks louder than -40 LUFS
    double medianLu;    // the median difference of those blocks
};
void PrintTo(const RepeatCase& c, std::ostream* os) { *os << c.tune; }

class Repeat : public ::testing::TestWithParam<RepeatCase> {};

TEST_P(Repeat, TwiceIsTwiceAsLongAndTheSecondPlayIsTheFirstAgain) {
    const RepeatCase& c = GetParam();
    const fs::path dir = Scratch();
    ASSERT_EQ(Speaker(std::string("render ") + c.tune + " --float -o once.raw", dir).status, 0);
    ASSERT_EQ(Speaker(std::string("render ") + c.tune + " --repeat 2 --float -o twice.raw", dir).status, 0);
    const std::vector<float> once = Floats(dir / "once.raw"), twice = Floats(dir / "twice.raw");
    // Exactly double: the repeat adds no gap at the join and drops no samples.
    ASSERT_EQ(twice.size(), 2 * once.size());
    // Views into `twice`, not copies, so that vector must outlive them and keep its size.
    const std::span<const float> first = std::span(twice).first(once.size()), second = std::span(twice).last(once.size());
    // Past the join's first 20 ms (the speaker model settling) and before the end's 10 ms fade.
    const std::size_t from = 960, to = once.size() - 480;
    // `worst` compares the two plays with each other. `againstOnce` compares the first play with
    // the tune rendered alone, which shows that asking for a repeat does not alter it.
    float worst = 0, againstOnce = 0;
    for (std::size_t i = from; i < to; ++i) {
        worst = std::max(worst, std::fabs(second[i] - first[i]));
        againstOnce = std::max(againstOnce, std::fabs(first[i] - once[i]));
    }
    EXPECT_LE(againstOnce, 1e-6f) << "the first play is the tune alone";
    if (c.samePlay) {
        EXPECT_LE(worst, 1e-6f);
    } else {
        // The difference must really be there. If a change made the plays identical, the looser
        // limits for this tune would no longer be needed, and this check would say so.
        EXPECT_GT(worst, 0.01f);
    }
    std::vector<double> blocks;
    // Blocks of 19200 samples are 400 ms at 48000 Hz. The condition leaves out a last block that
    // would run past `to`.
    for (std::size_t b = from; b + 19200 < to; b += 19200) {
        // New meters for each block, so that no earlier sound counts in its reading.
        audio::LoudnessMeter a(48000), z(48000);
        a.Add(first.subspan(b, 19200));
        z.Add(second.subspan(b, 19200));
        // Near silence a tiny change in the samples is a large change in LU, so a block counts
        // only if it is louder than -40 LUFS in both plays.
        if (a.integratedLufs() > -40 && z.integratedLufs() > -40)
            blocks.push_back(std::fabs(a.integratedLufs() - z.integratedLufs()));
    }
    // Makes sure the limits below rest on more than 40 s of sound, and that back() and the median
    // have something to read.
    ASSERT_GT(blocks.size(), 100u);
    std::sort(blocks.begin(), blocks.end());
    EXPECT_LE(blocks.back(), c.blockLu);
    // After the sort the last entry is the largest difference and the middle one the median. The
    // median keeps a few wide blocks, as in trio, from hiding a general drift.
    EXPECT_LE(blocks[blocks.size() / 2], c.medianLu);
    audio::LoudnessMeter a(48000), z(48000);
    a.Add(first);
    z.Add(second);
    EXPECT_NEAR(a.integratedLufs(), z.integratedLufs(), 0.02);
}

INSTANTIATE_TEST_SUITE_P(Tunes, Repeat,
                         ::testing::Values(RepeatCase{"solo", true, 0.001, 0.001}, RepeatCase{"duet", false, 0.4, 0.01},
                                           RepeatCase{"trio", false, 4.0, 0.05}),
                         [](const auto& info) { return std::string(info.param.tune); });

// --repeat with an end time inside the tune loops the section: each pass is
// the section alone (after the first, rising from silence over 5 ms, the
// pass before having faded out at the end time). An end time past the
// tune's end still ends the plays in a row.
TEST(Repeat, WithAnEndTimeInsideTheTuneLoopsTheSection) {
    const fs::path dir = Scratch();
    ASSERT_EQ(Speaker("render solo --start-time 2 --end-time 3 --float -o once.raw", dir).status, 0);
    ASSERT_EQ(Speaker("render solo --start-time 2 --end-time 3 --repeat 3 --float -o thrice.raw", dir).status, 0);
    const std::vector<float> once = Floats(dir / "once.raw"), thrice = Floats(dir / "thrice.raw");
    ASSERT_EQ(once.size(), 48000u);
    ASSERT_EQ(thrice.size(), 3 * once.size());
    const std::size_t rise = 240;
    for (std::size_t pass = 0; pass < 3; ++pass) {
        float worst = 0, louder = 0;
        for (std::size_t i = 0; i < once.size(); ++i) {
            const float v = thrice[pass * once.size() + i];
            if (pass == 0 || i >= rise) worst = std::max(worst, std::fabs(v - once[i]));
            else louder = std::max(louder, std::fabs(v) - std::fabs(once[i]));
        }
        EXPECT_EQ(worst, 0.0f) << "pass " << pass << " is the section";
        EXPECT_LE(louder, 0.0f) << "pass " << pass << " rises from silence";
    }
    ASSERT_EQ(Speaker("render solo --end-time 150 --repeat 2 --float -o plays.raw", dir).status, 0);
    EXPECT_EQ(Floats(dir / "plays.raw").size(), 150u * 48000) << "the tune twice, ended at 150 s";
}

TEST(Repeat, ZeroOrForEverIsForPlayOnly) {
    // A render has to end, so the -1 that play accepts for playing without end is out of range
    // here.
    EXPECT_EQ(Speaker("render solo --repeat -1 -o x.wav", Scratch()).err,
              "speaker: --repeat: '-1' is out of range: give 1 to 1000\n");
    // The dummy driver means that the refusal cannot be mistaken for a missing sound device.
    EXPECT_EQ(Speaker("play solo --repeat 0", Scratch(), "SDL_AUDIODRIVER=dummy").err,
              "speaker: --repeat: 0 plays nothing: give 1 or more, or -1 for ever\n");
}

struct StartCase {
    const char* args;
    double seconds;
    float tolerance;  // the largest difference found, rounded up
};
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.args; }

class StartTime : public ::testing::TestWithParam<StartCase> {};

// The whole render takes the level-change path, the start the port writes'
// (the reference); they agree to the level path's own precision.
TEST_P(StartTime, EqualsTheWholeRenderFromThere) {
    const StartCase& c = GetParam();
    const fs::path dir = Scratch();
    ASSERT_EQ(Speaker(std::string("render ") + c.args + " --float -o whole.raw", dir).status, 0);
    // to_string writes six decimals, so 31.5 is passed as "31.500000". The tune's own options come
    // first and are the same in both renders.
    const Outcome r = Speaker(std::string("render ") + c.args + " --float --start-time " +
                                  std::to_string(c.seconds) + " -o part.raw",
                              dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<float> whole = Floats(dir / "whole.raw"), part = Floats(dir / "part.raw");
    // 31.5 s is sample 1512000. Rounding to the nearest guards against a product that falls just
    // below a whole number.
    const auto from = static_cast<std::size_t>(std::llround(c.seconds * 48000));
    // The end stays where it was: --end-time counts from the tune's start, not from --start-time.
    // With an end of 20 s and a start of 12 s, 8 s remain, or 384000 samples.
    ASSERT_EQ(part.size(), whole.size() - from);
    float worst = 0;
    for (std::size_t i = 0; i < part.size(); ++i) worst = std::max(worst, std::fabs(part[i] - whole[from + i]));
    EXPECT_LE(worst, c.tolerance);
}

// The 80 s start lies in duet's second play, since one play lasts 74 2/3 s. It shows that a start
// can skip a whole repeat and still match.
INSTANTIATE_TEST_SUITE_P(Tunes, StartTime,
                         ::testing::Values(StartCase{"trio", 31.5, 1e-5f}, StartCase{"solo", 60.25, 1e-5f},
                                           StartCase{"duet --repeat 2", 80.0, 1e-5f},
                                           StartCase{"duet --end-time 20", 12.0, 1e-5f}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(StartTime, PastTheEndOrAfterTheEndTimeIsAnError) {
    EXPECT_EQ(Speaker("render solo --start-time 200 -o x.wav", Scratch()).err,
              "speaker: --start-time: 200 is past the end: solo lasts 110.666 seconds\n");
    EXPECT_EQ(Speaker("render solo --start-time 20 --end-time 10 -o x.wav", Scratch()).err,
              "speaker: --end-time: 10 is not after --start-time 20\n");
}

// --- stems, several tunes, names ------------------------------------------------------

TEST(Stems, OneFilePerSoundingVoiceEachAsLongAsTheMix) {
    ASSERT_TRUE(Have("soxi"));
    const fs::path dir = Scratch();
    const Outcome r = Speaker("render trio solo duet --stems --end-time 4", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) files.push_back(e.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(files.begin(), files.end());
    // Voices that do not sound get no file, which is why solo has one stem, and no mix is written
    // beside the stems.
    EXPECT_EQ(files, (std::vector<std::string>{"duet-voice1.wav", "duet-voice2.wav", "solo-voice1.wav",
                                               "trio-voice1.wav", "trio-voice2.wav", "trio-voice3.wav"}));
    // 4 s at 48000 Hz is 192000 samples for every stem, so the files line up when loaded together.
    for (const std::string& f : files) EXPECT_EQ(Shell("soxi -s " + f, dir), "192000\n") << f;
    // Each stem is that voice alone: duet's voice 1 is duet with voice 2 muted.
    ASSERT_EQ(Speaker("render duet --mute 2 --end-time 4 -o muted.wav -q", dir).status, 0);
    EXPECT_EQ(Slurp(dir / "muted.wav"), Slurp(dir / "duet-voice1.wav"));
    // A stem is not the mix less the others: the engines mix by pulse width.
    EXPECT_NE(Slurp(dir / "trio-voice1.wav"), Slurp(dir / "duet-voice1.wav"));
}

// --normalize measures the mix and gives every stem its gain.
TEST(Stems, TakeTheLevelOfTheMix) {
    const fs::path dir = Scratch();
    ASSERT_EQ(Speaker("render duet --stems --end-time 6 --float -o plain.raw -q", dir).status, 0);
    const Outcome r = Speaker("render duet --stems --end-time 6 --float --normalize -o loud.raw", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("speaker: duet: "), 0u) << "measured once, the mix: " << r.err;
    // The ratio of the peaks recovers the gain each stem was given. Float output keeps rounding
    // and clipping to 16 bits out of it.
    const double g1 = Peak(Floats(dir / "loud-voice1.raw")) / Peak(Floats(dir / "plain-voice1.raw"));
    const double g2 = Peak(Floats(dir / "loud-voice2.raw")) / Peak(Floats(dir / "plain-voice2.raw"));
    // Shows that the level really moved. Otherwise the next check would also pass with both gains
    // at 1.
    EXPECT_GT(g1, 1.5);
    EXPECT_NEAR(g1, g2, 1e-4);
}

TEST(Names, SeveralTunesWriteOneFileEachAfterTheirNames) {
    const fs::path dir = Scratch();
    const Outcome r = Speaker("render trio solo duet --end-time 1", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    // Without -o each file takes its tune's name, in the working directory.
    for (const char* f : {"trio.wav", "solo.wav", "duet.wav"}) EXPECT_TRUE(fs::exists(dir / f)) << f;
    // Has to exist first: with several tunes, -o must name a folder that is already there.
    fs::create_directory(dir / "out");
    cli_test::Write(dir / "waltz.tune", "tick 120\n1: CEG\n");
    // A built-in tune and a file together. The file's name loses its .tune ending, and --format
    // supplies the new one, since -o names a folder and has no ending to go by.
    ASSERT_EQ(Speaker("render solo waltz.tune -o out --format flac", dir).status, 0);
    EXPECT_TRUE(fs::exists(dir / "out/solo.flac"));
    EXPECT_TRUE(fs::exists(dir / "out/waltz.flac"));
    // One tune into a folder takes its name there.
    ASSERT_EQ(Speaker("render duet -o out/ --end-time 1", dir).status, 0);
    EXPECT_TRUE(fs::exists(dir / "out/duet.wav"));
}

TEST(Names, TwoTunesToOneNameOrStandardOutputAreRefused) {
    const fs::path dir = Scratch();
    // Refused before the first render, as the empty folder below confirms. Otherwise the second
    // tune would overwrite the first.
    EXPECT_EQ(Speaker("render solo solo", dir).err, "speaker: two tunes would be written to 'solo.wav': name each tune once\n");
    EXPECT_EQ(Speaker("render solo trio -o -", dir).err,
              "speaker: -o -: standard output takes one tune; give -o a folder for several\n");
    EXPECT_EQ(Speaker("render trio --stems -o -", dir).err,
              "speaker: --stems writes a file for each voice: give -o a folder or a file name, not -\n");
    EXPECT_TRUE(fs::is_empty(dir));
}

// --- formats ----------------------------------------------------------------------------

struct FormatCase {
    const char* name;
    const char* args;  // after "render solo --end-time 3"
    const char* file;
    int rate;
    double slack;  // seconds a lossy code may add (whole frames, the encoder's delay)
    // False for RF64 and Opus, which are then checked with ffprobe alone.
    bool soxReads;
};
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class Formats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Formats, ReadBackWithTheRightRateChannelsAndLength) {
    ASSERT_TRUE(Have("ffprobe") && Have("soxi"));
    const FormatCase& c = GetParam();
    const fs::path dir = Scratch();
    const Outcome r = Speaker(std::string("render solo --end-time 3 ") + c.args + " -o " + c.file, dir);
    if (r.err.find("cannot write") != std::string::npos) GTEST_SKIP() << r.err;  // a libsndfile without it
    ASSERT_EQ(r.status, 0) << r.err;
    // csv=p=0 prints the bare values on one line, such as "48000,1,3.000000", in the order the
    // sscanf below expects.
    const std::string probe =
        Shell("ffprobe -v error -show_entries stream=sample_rate,channels,duration -of csv=p=0 " + std::string(c.file), dir);
    int rate = 0, channels = 0;
    double seconds = 0;
    // All three must be read. A duration that ffprobe cannot tell is printed as text, which would
    // stop the count at 2.
    ASSERT_EQ(std::sscanf(probe.c_str(), "%d,%d,%lf", &rate, &channels, &seconds), 3) << probe;
    EXPECT_EQ(rate, c.rate);
    EXPECT_EQ(channels, 1);
    // A file may not be shorter than asked, even in a lossy format. The 1e-6 allows for the six
    // decimals ffprobe prints.
    EXPECT_GE(seconds, 3.0 - 1e-6);
    EXPECT_LE(seconds, 3.0 + c.slack + 1e-6);
    if (c.soxReads) {
        EXPECT_EQ(Shell("soxi -r " + std::string(c.file), dir), std::to_string(c.rate) + "\n");
        EXPECT_EQ(Shell("soxi -c " + std::string(c.file), dir), "1\n");
        // No slack means a format that keeps each sample, so the count must be exact: 3 x 22050 =
        // 66150 for the FLAC case.
        if (c.slack == 0) {
            EXPECT_EQ(Shell("soxi -s " + std::string(c.file), dir), std::to_string(3 * c.rate) + "\n");
        }
    }
}

// Most cases take the format from the file's ending. "noext" has none, so there --format alone
// decides. The same file name can recur because each case has a folder to itself.
INSTANTIATE_TEST_SUITE_P(
    Files, Formats,
    ::testing::Values(FormatCase{"wav", "", "a.wav", 48000, 0, true},
                      FormatCase{"wavFloat", "--float --samplerate 44100", "a.wav", 44100, 0, true},
                      FormatCase{"rf64", "", "a.rf64", 48000, 0, false},
                      FormatCase{"flac", "--samplerate 22050", "a.flac", 22050, 0, true},
                      FormatCase{"aiff", "", "a.aiff", 48000, 0, true},
                      FormatCase{"aiffFloat", "--float", "a.aif", 48000, 0, true},
                      FormatCase{"ogg", "", "a.ogg", 48000, 0.01, true},
                      FormatCase{"oggQuality", "--quality 9 --samplerate 44100", "a.oga", 44100, 0.01, true},
                      FormatCase{"opus", "--quality 3", "a.opus", 48000, 0.03, false},
                      FormatCase{"mp3", "", "a.mp3", 48000, 0.06, true},
                      FormatCase{"mp3Quality", "--quality 2 --samplerate 44100", "a.mp3", 44100, 0.06, true},
                      FormatCase{"byFormat", "--format ogg", "noext", 48000, 0.01, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Formats, RefusalsAreOneLine) {
    const fs::path dir = Scratch();
    EXPECT_EQ(Speaker("render solo -o a.opus --samplerate 44100", dir).err,
              "speaker: Ogg Opus takes a sample rate of 8000, 12000, 16000, 24000 or 48000 Hz: give --samplerate 48000\n");
    EXPECT_EQ(Speaker("render solo -o a.flac --quality 5", dir).err,
              "speaker: --quality: FLAC has no quality to set; it applies to ogg, opus and mp3\n");
    EXPECT_EQ(Speaker("render solo -o a.ogg --float", dir).err,
              "speaker: Ogg Vorbis is a lossy code with no sample format: --float applies to WAV, RF64, AIFF or RAW\n");
    // The options are checked against the format before the file is created, so a refused command
    // leaves nothing behind.
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST(Formats, HigherQualityMakesLargerFiles) {
    const fs::path dir = Scratch();
    ASSERT_EQ(Speaker("render trio --end-time 10 --quality 1 -o low.ogg", dir).status, 0);
    ASSERT_EQ(Speaker("render trio --end-time 10 --quality 9 -o high.ogg", dir).status, 0);
    // Asks for more than twice the size, so a setting that barely reached the encoder would not
    // pass.
    EXPECT_LT(fs::file_size(dir / "low.ogg") * 2, fs::file_size(dir / "high.ogg"));
}

TEST(StandardOutput, TakesAWavFileWithItsLengthInTheHeader) {
    ASSERT_TRUE(Have("sox"));
    const fs::path dir = Scratch();
    ASSERT_EQ(Speaker("render duet --end-time 4.5 -o file.wav", dir).status, 0);
    // Through a pipe, which cannot seek: the header is right from the start.
    EXPECT_EQ(Shell("'" + cli_test::Binary + "' render duet --end-time 4.5 --format wav -o - | sox -t wav - -t raw - | wc -c", dir),
              std::to_string(216000 * 2) + "\n");
    // cmp prints nothing when its inputs are equal, and Shell returns text and not a status, so
    // the echo turns success into something to compare. It covers the header as well as the
    // samples.
    EXPECT_EQ(Shell("'" + cli_test::Binary + "' render duet --end-time 4.5 --format wav -o - | cmp - file.wav && echo same", dir),
              "same\n");
    // 4.5 s is 216000 samples, here 4 bytes each. sox relies on the header to read the stream, so
    // a wrong format or length there would change the count. The fade must not alter the length.
    EXPECT_EQ(Shell("'" + cli_test::Binary + "' render duet --end-time 4.5 --format wav --float --fade 1 -o - | "
                    "sox -t wav - -t f32 - | wc -c",
                    dir),
              std::to_string(216000 * 4) + "\n");
    EXPECT_EQ(Speaker("render duet --format flac -o -", dir).err,
              "speaker: standard output takes raw samples, or a WAV file (--format wav)\n");
}

}  // namespace
