// speaker's options, messages and exit statuses, run as the user runs them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/speaker_runner.hpp"

namespace {

using cli_test::Outcome;
using cli_test::Scratch;
using cli_test::Slurp;
using cli_test::Speaker;
using cli_test::Write;
namespace fs = std::filesystem;

// Splits at each newline. The newline that ends a text adds no empty entry, so size() counts the
// lines of a message: "a\nb\n" gives 2, and a blank line in the middle counts as one. An empty
// text gives an empty vector, so front() and an index need output to be there.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// --- errors ---------------------------------------------------------------------

struct ErrorCase {
    // Becomes the end of the test's name, so it holds letters, digits or underscores and is unique
    // in its suite, as GoogleTest demands.
    const char* name;
    const char* args;
    const char* message;  // the line after "speaker: ", or its start when it ends in "..."
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ErrorCase. Without it a failing case is printed as the raw bytes of the struct.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

class Errors : public ::testing::TestWithParam<ErrorCase> {};

// Runs one bad command line in a folder of its own and checks four things: status 1, nothing on
// standard output, one line on standard error, and no file left behind.
TEST_P(Errors, AreOneLineInPlainWords) {
    const ErrorCase& c = GetParam();
    const fs::path dir = Scratch();
    const Outcome r = Speaker(c.args, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    std::string expected = std::string("speaker: ") + c.message;
    // A message ending in "..." is compared by its start, which leaves the list after it free to
    // grow. "give ..." loses its three dots and must match up to "give ", space included.
    if (expected.ends_with("...")) {
        expected.resize(expected.size() - 3);
        EXPECT_TRUE(r.err.starts_with(expected)) << r.err;
        // A start alone would let further lines through, so the count is checked as well. The
        // final newline needs its own check, as Lines() gives the same result with and without it.
        EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
        EXPECT_TRUE(r.err.ends_with("\n")) << r.err;
    } else {
        // Comparing the whole text covers the single line and its newline at once.
        EXPECT_EQ(r.err, expected + "\n");
    }
    // Many of the cases name an output file such as x.wav. A refused command must not have created
    // it, not even empty.
    EXPECT_TRUE(fs::is_empty(dir)) << "nothing is written";
}

// The lambda turns each case's name field into the test's name, so a failure reads
// Cli/Errors.AreOneLineInPlainWords/speedNan and not a bare index.
INSTANTIATE_TEST_SUITE_P(
    Cli, Errors,
    ::testing::Values(
        ErrorCase{"speedNotANumber", "render solo -o x.wav --speed abc", "--speed: 'abc' is not a number"},
        ErrorCase{"speedNan", "play solo --speed nan", "--speed: 'nan' is not a number"},
        ErrorCase{"speedTooHigh", "render solo -o x.wav --speed 1000", "--speed: '1000' is out of range: give 0.01 to 100"},
        ErrorCase{"samplerateFraction", "render solo -o x.wav --samplerate 44100.5",
                  "--samplerate: '44100.5' is not a whole number"},
        ErrorCase{"samplerateTooLow", "render solo -o x.wav --samplerate 1000",
                  "--samplerate: '1000' is out of range: give 8000 to 384000 Hz"},
        ErrorCase{"endTimeNegative", "render solo -o x.wav --end-time -1",
                  "--end-time: '-1' is out of range: give 0 to 3600000 seconds"},
        ErrorCase{"endTimeNan", "render solo -o x.wav --end-time nan", "--end-time: 'nan' is not a number"},
        ErrorCase{"endTimeInfinite", "render solo -o x.wav --end-time inf",
                  "--end-time: 'inf' is out of range: give 0 to 3600000 seconds"},
        ErrorCase{"endTimeTrailingText", "render solo -o x.wav --end-time 10s", "--end-time: '10s' is not a number"},
        ErrorCase{"traceEndTimeNan", "trace solo --end-time nan", "--end-time: 'nan' is not a number"},
        ErrorCase{"muteOutOfRange", "render solo -o x.wav --mute 4", "--mute: '4' is out of range: give 1 to 3"},
        // One value per --mute: the next word is the next tune.
        ErrorCase{"muteTakesOneValue", "render --mute 1 2 solo -o x.wav",
                  "unknown tune '2' (built-in tunes: trio, solo, duet; or a .tune file, or - for standard input)"},
        ErrorCase{"unknownEngine", "render solo -o x.wav --engine fm", "--engine: 'fm' is not an engine: give wave or pulse"},
        ErrorCase{"unknownSpeaker", "play solo --speaker big", "--speaker: 'big' is not a speaker model: give pc or flat"},
        ErrorCase{"unknownFormat", "render solo -o x.wav --format mp4", "--format: 'mp4' is not a file format: give ..."},
        ErrorCase{"unknownSubcommand", "bogus solo", "'bogus' is not a subcommand: give score, check, trace, play, ..."},
        ErrorCase{"noSubcommand", "", "give a subcommand: score, check, trace, play, ..."},
        ErrorCase{"unknownOwnOption", "--loud", "unknown option '--loud': ..."},
        ErrorCase{"unknownOption", "render solo -o x.wav --loud", "render: unknown option '--loud'"},
        ErrorCase{"extraArgument", "score solo trio", "score: unexpected argument 'trio'"},
        // An unknown option is named, not the value after it (which has no place left).
        ErrorCase{"unknownOptionWithValueInExport", "export duet -o x.mid --samplerate 5",
                  "export: unknown option '--samplerate' (play and render take it)"},
        ErrorCase{"optionOfAnotherSubcommand", "render solo -o x.wav --view", "render: unknown option '--view' (play takes it)"},
        ErrorCase{"unknownOptionWithValueInScore", "score solo --bogus 5", "score: unknown option '--bogus'"},
        ErrorCase{"unknownOptionWithValueInTrace", "trace solo --bogus 5", "trace: unknown option '--bogus'"},
        // A slip of a key or two is met with the name meant.
        ErrorCase{"mistypedSubcommand", "plya solo", "'plya' is not a subcommand; did you mean 'play'?"},
        ErrorCase{"mistypedOption", "play solo --end-tme 3",
                  "play: unknown option '--end-tme'; did you mean '--end-time'?"},
        ErrorCase{"mistypedOptionWithEquals", "render solo --stat-time=3 -o x.wav",
                  "render: unknown option '--stat-time'; did you mean '--start-time'?"},
        ErrorCase{"mistypedOwnOption", "--versoin", "unknown option '--versoin'; did you mean '--version'?"},
        ErrorCase{"missingTune", "play",
                  "play: name a tune: a built-in one (trio, solo, duet), a .tune file, or - for standard input"},
        ErrorCase{"optionWithoutValue", "render solo -o x.wav --speed", "--speed needs a value"},
        ErrorCase{"severalTunesIntoAFile", "render solo trio -o x.wav",
                  "-o: 'x.wav' is not a folder: with several tunes, -o names the folder to write them into"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- --tick ---------------------------------------------------------------------------

// Every subcommand that builds a tune takes --tick, in the limits of a tune
// file's tick row.
TEST(Tick, IsRefusedOutsideATuneFilesLimitsEverywhere) {
    // One folder serves all sixteen runs, so the check at the end covers the files that render and
    // export were told to write.
    const fs::path dir = Scratch();
    for (const char* sub : {"play solo", "render solo -o x.wav", "info solo", "list", "check solo", "score solo",
                            "trace solo", "export solo -o x.mid"}) {
        // The nearest values outside the range on either side: 1 and 65535 are the limits that the
        // message gives.
        for (const char* tick : {"0", "65536"}) {
            const Outcome r = Speaker(std::string(sub) + " --tick " + tick, dir);
            EXPECT_EQ(r.status, 1) << sub;
            EXPECT_EQ(r.err, std::string("speaker: --tick: '") + tick + "' is out of range: give 1 to 65535\n") << sub;
        }
    }
    EXPECT_TRUE(fs::is_empty(dir)) << "nothing is written";
}

// --tick N gives what a tick row of N at the end of the tune file gives.
TEST(Tick, MeansWhatATuneFilesTickRowMeans) {
    const fs::path dir = Scratch();
    // The newline in front of "tick 60" puts it on a row of its own even if solo.tune does not end
    // with one.
    Write(dir / "solo60.tune", Slurp(cli_test::Tunes + "solo.tune") + "\ntick 60\n");
    // Runs both commands and wants equal standard output. Standard error is not compared, so the
    // two may differ in what they report there, as the render pair does with -q on one side.
    const auto same = [&](const std::string& given, const std::string& file) {
        const Outcome a = Speaker(given, dir), b = Speaker(file, dir);
        EXPECT_EQ(a.status, 0) << given << ": " << a.err;
        EXPECT_EQ(b.status, 0) << file << ": " << b.err;
        // Two empty outputs would be equal too, so there has to be something to compare.
        EXPECT_FALSE(a.out.empty()) << given;
        // Compared as a bool, so a mismatch prints the command and not the output, which is sound
        // data when -o is "-".
        EXPECT_TRUE(a.out == b.out) << given;
    };
    same("score solo --tick 60", "score solo60.tune");
    same("trace solo --tick 60 --end-time 3", "trace solo60.tune --end-time 3");
    same("render solo --tick 60 --end-time 1 -o - -q", "render solo60.tune --end-time 1 -o -");
    // The counter-check: without --tick the two tunes must sound different. Otherwise the equal
    // outputs above would also come from a --tick that is ignored.
    EXPECT_FALSE(Speaker("render solo -o - --end-time 1", dir).out == Speaker("render solo60.tune -o - --end-time 1", dir).out);
    const std::string info = Speaker("info solo --tick 60", dir).out;
    // Matched with its line breaks and column spacing, so a change to the layout of info has to be
    // made here too.
    EXPECT_NE(info.find("\n  tick length  60\n"), std::string::npos) << info;
    EXPECT_EQ(Speaker("check solo60.tune --tick 60", dir).status, 0);
}

// --- --mute -------------------------------------------------------------------------

TEST(Mute, TakesOneVoicePerUseAndSaysWhenEverythingIsMuted) {
    const fs::path dir = Scratch();
    // The tune follows the muted voice directly: --mute takes the 1 and leaves solo as the tune.
    // Muting all that sounds is no error, so the file is still written and the status is 0.
    const Outcome r = Speaker("render --mute 1 solo -o solo.wav --end-time 0.2", dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "solo.wav"));
    // The whole of standard error, in order: the warning comes before the note of what was
    // written. No --samplerate is given, so 48000 Hz is the default.
    EXPECT_EQ(r.err, "speaker: warning: every voice that sounds in solo is muted: the sound is silence\n"
                     "speaker: wrote solo.wav (0:00.2 of sound at 48000 Hz)\n");
}

TEST(Mute, AVoiceTheTuneNeverUsesIsAWarningAndChangesNothing) {
    const fs::path dir = Scratch();
    // The same voice is muted twice to show that the repeat is accepted and does not repeat the
    // warning.
    const Outcome muted = Speaker("render solo --mute 3 --mute 3 -o muted.raw --end-time 0.5", dir);
    EXPECT_EQ(muted.status, 0);
    EXPECT_EQ(Lines(muted.err).front(), "speaker: warning: voice 3 never sounds in solo: --mute 3 changes nothing");
    EXPECT_EQ(Lines(muted.err).size(), 2u);  // said once, then what was written
    ASSERT_EQ(Speaker("render solo -o plain.raw --end-time 0.5 -q", dir).status, 0);
    const std::string plain = Slurp(dir / "plain.raw");
    // Two silent files would be equal as well, so the plain render must hold at least one byte
    // that is not zero before the comparison means anything.
    EXPECT_NE(plain.find_first_not_of('\0'), std::string::npos) << "not silent";
    EXPECT_EQ(Slurp(dir / "muted.raw"), plain);
}

// --- -q -------------------------------------------------------------------------------

TEST(Quiet, PrintsNothingButErrors) {
    const fs::path dir = Scratch();
    // The flat on C draws a warning and no error, so this tune still renders. The broken one has
    // the same Cb and an x besides, giving a warning and an error in one row.
    Write(dir / "warned.tune", "1: Cb C\n");
    Write(dir / "broken.tune", "1: Cb x\n");
    const Outcome loud = Speaker("render warned.tune --mute 3 -o a.wav --end-time 0.1", dir);
    EXPECT_EQ(loud.status, 0);
    EXPECT_EQ(Lines(loud.err).size(), 5u) << loud.err;  // the file's warning (3 lines), the mute's, the note
    // The same command as the loud one apart from -q and the output's name, so the five lines
    // counted above are what -q has to remove.
    const Outcome quiet = Speaker("render warned.tune --mute 3 -o b.wav --end-time 0.1 -q", dir);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    // Errors still show, without the warnings around them.
    const Outcome broken = Speaker("render broken.tune -o c.wav -q", dir);
    EXPECT_EQ(broken.status, 1);
    // The x is the seventh character of "1: Cb x", hence 1:7 and a caret after six spaces. The
    // warning about Cb in the same row is absent, and the closing count takes in the error alone.
    EXPECT_EQ(broken.err, "broken.tune:1:7: error: 'x' is not part of the notation; skipped\n"
                          "1: Cb x\n"
                          "      ^\n"
                          "speaker: broken.tune: 1 error\n");
}

// --- standard output ------------------------------------------------------------------

struct LostOutputCase {
    const char* name;
    const char* args;
};
void PrintTo(const LostOutputCase& c, std::ostream* os) { *os << c.name; }

class LostOutput : public ::testing::TestWithParam<LostOutputCase> {};

// Linux's /dev/full accepts being opened and fails each write with ENOSPC, whose text ends the
// message. Output may wait in a buffer until the program ends, so a failure at the last flush has
// to turn into status 1 too.
TEST_P(LostOutput, IsAnError) {
    const Outcome r = Speaker(GetParam().args, Scratch(), "", "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "speaker: cannot write to standard output: No space left on device\n");
}

INSTANTIATE_TEST_SUITE_P(Cli, LostOutput,
                         ::testing::Values(LostOutputCase{"score", "score solo"},
                                           LostOutputCase{"scoreStats", "score --stats trio"},
                                           LostOutputCase{"trace", "trace duet"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- lengths --------------------------------------------------------------------------

TEST(Render, EndTimeGivesExactlyThatMuchSound) {
    // A .raw file has no header, so its size is the number of samples times the bytes in each, for
    // one channel. At the default 48000 Hz, 0.3 s is 14400 samples, of 4 bytes with --float.
    const fs::path dir = Scratch();
    ASSERT_EQ(Speaker("render trio -o a.raw --float --end-time 0.3", dir).status, 0);
    EXPECT_EQ(fs::file_size(dir / "a.raw"), 14400u * 4);
    ASSERT_EQ(Speaker("render solo -o b.raw --samplerate 44100 --end-time 1.5", dir).status, 0);
    // 1.5 s at 44100 Hz is 66150 samples, and without --float each takes 2 bytes.
    EXPECT_EQ(fs::file_size(dir / "b.raw"), 66150u * 2);
    // The whole tune: its length to the nearest sample, nothing after it.
    ASSERT_EQ(Speaker("render duet -o c.raw --speed 4", dir).status, 0);
    // 74 2/3 s at 48000 Hz is 3584000 samples, and --speed 4 leaves a quarter of them: 896000.
    EXPECT_EQ(fs::file_size(dir / "c.raw"), 896000u * 2);  // 74 2/3 s at a quarter of the time
}

// 40 notes of 91 s each: an hour of sound.
const char* HourLong = "engine pulse\ntick 65535\n1: CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC\n";

// Three runs of the same failing render differ in their options, and the number of lines on
// standard error tells which warnings were given: 5, then 4, then 1.
TEST(Render, AnHourOfSoundIsSaidBeforeItStarts) {
    const fs::path dir = Scratch();
    Write(dir / "long.tune", HourLong);
    // (Into a folder that does not exist: the render stops as it opens the file.)
    const Outcome r = Speaker("render long.tune -o missing/long.wav", dir);
    EXPECT_EQ(r.status, 1);
    // After the tune file's own warning of its length: its report, row and caret.
    ASSERT_EQ(Lines(r.err).size(), 5u) << r.err;
    // Index 3 follows the three lines of the tune file's own report, and the error for the missing
    // folder comes last. The 40 notes last 3640.8 s together, which is 1:00:40.8.
    EXPECT_EQ(Lines(r.err)[3], "speaker: warning: this render holds 1:00:40.8 of sound; --end-time cuts it");
    // Giving --end-time drops this warning even though 4000 s lies past the tune's end and cuts
    // nothing. The file's own three lines and the error remain.
    EXPECT_EQ(Lines(Speaker("render long.tune -o missing/long.wav --end-time 4000", dir).err).size(), 4u);
    // With -q the file's warning goes as well, and the error is the one line left.
    EXPECT_EQ(Lines(Speaker("render long.tune -o missing/long.wav -q", dir).err).size(), 1u);
}

TEST(Trace, EndTimeStopsCountingThereAndCutsTheLastChord) {
    const fs::path dir = Scratch();
    const std::vector<std::string> whole = Lines(Speaker("trace solo", dir).out);
    const Outcome r = Speaker("trace solo --end-time 0.45", dir);
    EXPECT_EQ(r.status, 0);
    const std::vector<std::string> cut = Lines(r.out);
    // The heading, three chords and the total. Each of the first two chords holds 18000 samples,
    // so 0.45 s, or 48600 samples, ends inside the third.
    ASSERT_EQ(cut.size(), 5u);
    EXPECT_EQ(cut[0], "# chord event pitch1 pitch2 pitch3 tick samples level0 level1 level2 level3");
    EXPECT_EQ(cut[1], whole[1]);
    EXPECT_EQ(cut[2], whole[2]);
    // 0.45 s of PulseSynth's 108000 samples a second: 12600 of the third chord's 18000.
    EXPECT_EQ(cut[3], "2 3 37 00 00 120 12600 6300 6300 0 0");
    // The totals are cut too: 24335 + 24265 levels make the 48600 samples, and four writes for
    // each sample make 194400.
    EXPECT_EQ(cut[4], "total chords 3 samples 48600 writes 194400 levels 24335 24265 0 0");
    // Past the tune's end the trace is the whole one.
    EXPECT_EQ(Lines(Speaker("trace solo --end-time 1000", dir).out), whole);
}

// One line names the columns, as many levels as the engine has writes a
// sample; the rows under it are unchanged.
TEST(Trace, NamesItsColumnsInOneCommentLine) {
    const fs::path dir = Scratch();
    const std::vector<std::string> wave = Lines(Speaker("trace trio --end-time 0.01", dir).out);
    // 0.01 s ends within the first chord, which leaves the heading, one row and the total.
    ASSERT_EQ(wave.size(), 3u);
    // Trio's engine has eight levels where solo's has four, so the heading has to follow the
    // engine.
    EXPECT_EQ(wave[0], "# chord event pitch1 pitch2 pitch3 tick samples level0 level1 level2 level3 level4 level5 "
                       "level6 level7");
    EXPECT_EQ(wave[1].find('#'), std::string::npos);
    const std::vector<std::string> solo = Lines(Speaker("trace solo", dir).out);
    ASSERT_GE(solo.size(), 3u);
    EXPECT_EQ(solo[1], "0 1 27 00 00 120 18000 9036 8964 0 0");
    // Starts at 1 to pass over the heading, then holds every later row, the total included, to
    // having no comment sign in front.
    for (std::size_t i = 1; i < solo.size(); ++i) EXPECT_FALSE(solo[i].starts_with("#")) << i;
}

// --- the sound device and exit statuses ----------------------------------------------------

TEST(Play, WithoutASoundDeviceExitsWithItsOwnStatus) {
    // SDL has no driver called "nowhere", so opening the device fails on any machine, with or
    // without sound hardware. Status 69 sets this apart from the 1 of a mistaken command.
    const Outcome r = Speaker("play solo", Scratch(), "SDL_AUDIODRIVER=nowhere");
    EXPECT_EQ(r.status, 69);
    EXPECT_TRUE(r.err.starts_with("speaker: ")) << r.err;
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
}

// The statuses listed after "Exit status:", in order.
std::vector<std::string> ExitStatuses(const std::string& help) {
    std::vector<std::string> statuses;
    // Matched with the newlines on both sides, so the words inside a sentence are not taken for
    // the heading. Help without the heading gives an empty list, which fails the comparison in the
    // test below.
    const std::size_t at = help.find("\nExit status:\n");
    if (at == std::string::npos) return statuses;
    // 14 is the length of the searched text: 12 characters and two newlines. The two have to
    // change together.
    std::istringstream in(help.substr(at + 14));
    // The list ends at the first blank line. An entry has its number at the third character, and a
    // line indented deeper continues the entry above. From "  130  ..." the next space is at 5, so
    // 5 - 2 = 3 characters are taken: "130".
    for (std::string line; std::getline(in, line) && !line.empty();)
        if (line.size() > 2 && line[2] != ' ') statuses.push_back(line.substr(2, line.find(' ', 2) - 2));
    return statuses;
}

TEST(Help, ListsEveryExitStatusAndEachSubcommandItsOwn) {
    struct Case {
        const char* args;
        std::vector<std::string> statuses;
    };
    // The order counts, as the vectors are compared whole. A sound device matters to play, so 69
    // stands in its list and in the general one but not in render's.
    for (const Case& c : {Case{"--help", {"0", "1", "69", "130"}}, Case{"play --help", {"0", "1", "69", "130"}},
                          Case{"render --help", {"0", "1", "130"}}, Case{"score --help", {"0", "1"}},
                          Case{"check --help", {"0", "1"}}, Case{"export --help", {"0", "1"}}}) {
        const Outcome r = Speaker(c.args, Scratch());
        EXPECT_EQ(r.status, 0) << c.args;
        EXPECT_EQ(ExitStatuses(r.out), c.statuses) << c.args << "\n" << r.out;
        // The first and the last occurrence being the same place means there is just one. Both
        // would also agree if the heading were missing, which the check before this one rules out.
        EXPECT_EQ(r.out.find("Exit status:"), r.out.rfind("Exit status:")) << c.args << ": listed once";
    }
    EXPECT_NE(Speaker("check --help", Scratch()).out.find("\n  0    no tune has an error\n"), std::string::npos);
    EXPECT_NE(Speaker("play --help", Scratch()).out.find("Keys while playing"), std::string::npos) << "kept";
}

// Placeholders in words, as the man page has them; what an option cannot go
// with in its text, not run into its name; every option's lines in 80 columns.
TEST(Help, OptionsReadAsTheManPageDoes) {
    for (const char* sub : {"score", "check", "trace", "play", "render", "export", "import", "info", "list"}) {
        const std::string help = Speaker(std::string(sub) + " --help", Scratch()).out;
        // Cuts off the exit statuses. Where there is no such heading, find gives npos and the
        // whole help is kept.
        const std::string options = help.substr(0, help.find("\nExit status:"));
        // The search heeds case and finds the word anywhere in the text, so "text" in a
        // description passes, while "Needs" at the start of a sentence would fail.
        for (const char* word : {"TEXT", "INT", "FLOAT", "UINT", "Excludes", "Needs"})
            EXPECT_EQ(options.find(word), std::string::npos) << sub << " --help shows " << word << ":\n" << options;
        // Measuring starts at the usage line, so what stands before it may be wider than 80. Help
        // without that line makes substr throw, which fails the test.
        std::istringstream in(options.substr(options.find("\nUsage:")));
        for (std::string line; std::getline(in, line);) EXPECT_LE(line.size(), 80u) << sub << ": " << line;
    }
    const std::string play = Speaker("play --help", Scratch()).out;
    // The spacing is part of the match: it holds the column where the descriptions start.
    EXPECT_NE(play.find("\n  --gain DB                   Change the level"), std::string::npos) << play;
    EXPECT_NE(play.find("not with --normalize or --loudness"), std::string::npos) << play;
}

// --- Ctrl-C ---------------------------------------------------------------------------------

// Starts speaker with `args` in `dir`, waits for its first progress line,
// sends `signals` SIGINTs, and returns how it ended (raw wait status).
int InterruptWhileRunning(const fs::path& dir, std::vector<const char*> args, int signals,
                          const char* audioDriver = nullptr) {
    // The child's standard error goes through this pipe. It tells the parent when to send the
    // signals and, by its end, when the child is gone.
    int errPipe[2];
    if (::pipe(errPipe) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid < 0) return -1;  // never kill(-1): that is every process
    if (pid == 0) {
        // In the child each failure leaves by _exit, not exit, so the copy of the test program
        // runs no exit handlers and writes out no buffers it shares with the parent.
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        ::dup2(errPipe[1], STDERR_FILENO);
        ::close(errPipe[0]);
        // Set after the fork, so it reaches speaker alone and the test program's own environment
        // stays as it was.
        if (audioDriver) ::setenv("SDL_AUDIODRIVER", audioDriver, 1);
        // execv wants the program's name first and a null pointer last. The vector was passed by
        // value, so both can be added here without touching the caller's.
        args.insert(args.begin(), cli_test::Binary.c_str());
        args.push_back(nullptr);
        ::execv(cli_test::Binary.c_str(), const_cast<char* const*>(args.data()));
        ::_exit(127);
    }
    ::close(errPipe[1]);
    char c;
    // Blocks until the child writes one byte. If it ends without writing, as after a failed execv,
    // read returns 0 because the parent has closed its own writing end. No signal is sent then.
    const bool started = ::read(errPipe[0], &c, 1) == 1;  // the progress line: it is under way
    for (int i = 0; started && i < signals; ++i) {
        ::kill(pid, SIGINT);
        // Pending signals of one kind merge into one, so 20 ms between them lets the first be
        // delivered before the second is sent. There is no wait after the last.
        if (i + 1 < signals) ::usleep(20000);
    }
    int status = 0;
    // Reads the rest until the child's end closes the pipe. Without this a full pipe could block
    // the child, and closing it early could end the child by SIGPIPE instead of SIGINT.
    while (::read(errPipe[0], &c, 1) == 1) {
    }
    ::close(errPipe[0]);
    ::waitpid(pid, &status, 0);
    // The -1 stands for a run that never got going. Linux's WIFSIGNALED is false for it, so the
    // callers' assertions fail.
    return started ? status : -1;
}

TEST(CtrlC, StopsARenderAndLeavesNoFile) {
    const fs::path dir = Scratch();
    Write(dir / "long.tune", HourLong);
    const int status = InterruptWhileRunning(dir, {"render", "long.tune", "-o", "long.wav", "--progress"}, 1);
    // Speaker has to die of the signal itself, not exit with a number. A shell shows that as 128 +
    // 2 = 130, the status listed in the help.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    std::vector<std::string> left;
    // Lists everything in the folder, so a half-written long.wav fails the test, and so does a
    // temporary file under another name.
    for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"long.tune"});
}

TEST(CtrlC, EndsAPlayBySignalOnceOrTwice) {
    // SDL's dummy device plays in real time without hardware.
    for (int signals : {1, 2}) {
        // Standard error is a pipe here and not a terminal, so --progress is given to have play
        // write the byte that the helper waits for. With two signals the second comes while the
        // first may still be being handled, and the end must look the same.
        const int status =
            InterruptWhileRunning(Scratch(), {"play", "solo", "--progress"}, signals, "dummy");
        ASSERT_TRUE(WIFSIGNALED(status)) << signals << ": " << status;
        EXPECT_EQ(WTERMSIG(status), SIGINT) << signals;
    }
}

}  // namespace
