// speaker export's value checks and its standard output, run as the user
// runs them: the same messages as render's, and `-o -` writing the bytes
// of the file it would write.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "tests/cli/speaker_runner.hpp"

namespace {

using cli_test::Outcome;
using cli_test::Scratch;
using cli_test::Slurp;
using cli_test::Speaker;
namespace fs = std::filesystem;

// Runs speaker export with values it must refuse and with output it must send to standard output,
// checking the exact messages and bytes. Each BadValue row becomes its own test, whose body puts
// "export solo " before args and "speaker: " before message, so a row holds only what differs.
// Further tests compare runs with each other: old option names with new, export with render,
// standard output with a file, quiet with told. Each test takes its own directory from Scratch,
// and those that expect a refusal may also check that it stayed empty.
struct BadValue {
    const char* name;
    const char* args;     // after "export solo "
    const char* message;  // the line after "speaker: "
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BadValue. Without it a failing parameter would be printed as the raw bytes of its pointers.
void PrintTo(const BadValue& c, std::ostream* os) { *os << c.name; }

class ExportValues : public ::testing::TestWithParam<BadValue> {};

// The message is compared with all of standard error, so a second line, such as a usage text,
// would fail. The directory must stay empty as well: a bad value has to be refused before the
// output file is created.
TEST_P(ExportValues, AreRefusedInOneLineAsRenderRefusesThem) {
    const BadValue& c = GetParam();
    const fs::path dir = Scratch();
    const Outcome r = Speaker(std::string("export solo ") + c.args, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("speaker: ") + c.message + "\n");
    EXPECT_TRUE(fs::is_empty(dir)) << "nothing is written";
}

// Values go through more than one check. "nan" is refused as no number, "inf" as out of range, and
// 4.9e-324 lies within 0 to 10000 but falls to a later check against the tune's length: one pixel
// over 110.7 s is 0.009033, given rounded up as 0.00904 so that the advice itself works. For the
// section from 10 to 20 s it is 1/10 = 0.1. At speed 0.01 the 110.7 s become 11070 s, and 10000
// pixels for each make the 73000 rows refused. Row names become test names, so they must be unique
// and without spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cli, ExportValues,
    ::testing::Values(
        BadValue{"speedNan", "-o x.mid --speed nan", "--speed: 'nan' is not a number"},
        BadValue{"speedText", "-o x.mid --speed fast", "--speed: 'fast' is not a number"},
        BadValue{"speedTooHigh", "-o x.mid --speed 1000", "--speed: '1000' is out of range: give 0.01 to 100"},
        BadValue{"speedInfinite", "-o x.mid --speed inf", "--speed: 'inf' is out of range: give 0.01 to 100"},
        BadValue{"tickNan", "-o x.mid --tick nan", "--tick: 'nan' is not a number"},
        BadValue{"tickFraction", "-o x.mid --tick 120.5", "--tick: '120.5' is not a whole number"},
        BadValue{"tickTooHigh", "-o x.mid --tick 65536", "--tick: '65536' is out of range: give 1 to 65535"},
        // As a tune file's `tick 0` is refused: a tick of 0 would play for 16.5 hours.
        BadValue{"tickZero", "-o x.mid --tick 0", "--tick: '0' is out of range: give 1 to 65535"},
        BadValue{"widthNan", "-o x.png --width nan", "--width: 'nan' is not a number"},
        BadValue{"widthTooSmall", "-o x.png --width 100", "--width: '100' is out of range: give 300 to 32000 pixels"},
        BadValue{"heightText", "-o x.png --height tall", "--height: 'tall' is not a number"},
        BadValue{"heightTooLarge", "-o x.svg --height 40000",
                 "--height: '40000' is out of range: give 150 to 32000 pixels"},
        BadValue{"pixelsPerSecondNan", "-o x.png --pixels-per-second nan", "--pixels-per-second: 'nan' is not a number"},
        BadValue{"pixelsPerSecondInfinite", "-o x.png --pixels-per-second inf",
                 "--pixels-per-second: 'inf' is out of range: give 0 to 10000"},
        BadValue{"widthZero", "-o x.png --width 0", "--width: '0' is out of range: give 300 to 32000 pixels"},
        BadValue{"widthNegative", "-o x.pdf --width -1600",
                 "--width: '-1600' is out of range: give 300 to 32000 pixels"},
        BadValue{"widthHuge", "-o x.svg --width 1e308",
                 "--width: '1e308' is out of range: give 300 to 32000 pixels"},
        BadValue{"heightInfinite", "-o x.png --height inf",
                 "--height: 'inf' is out of range: give 150 to 32000 pixels"},
        BadValue{"pixelsPerSecondHuge", "-o x.png --pixels-per-second 1e308",
                 "--pixels-per-second: '1e308' is out of range: give 0 to 10000"},
        BadValue{"pixelsPerSecondNegative", "-o x.png --pixels-per-second -5",
                 "--pixels-per-second: '-5' is out of range: give 0 to 10000"},
        // Scales that used to run for minutes, or until memory ran out.
        BadValue{"pixelsPerSecondDenormal", "-o x.pdf --pixels-per-second 4.9e-324",
                 "--pixels-per-second 4.94066e-324 draws the tune's 110.7 s less than a pixel wide: give at least "
                 "0.00904, or leave it out to fill the rows"},
        BadValue{"pixelsPerSecondTiny", "-o x.png --pixels-per-second 1e-8 --start-time 10 --end-time 20",
                 "--pixels-per-second 1e-08 draws the section's 10.0 s less than a pixel wide: give at least 0.1, or "
                 "leave it out to fill the rows"},
        BadValue{"tooManyRows", "-o x.pdf --speed 0.01 --pixels-per-second 10000",
                 "the picture would take 73000 rows, and 10000 is the most: give a section with --start-time and "
                 "--end-time, a smaller --pixels-per-second or a larger --width"},
        BadValue{"startTimeNan", "-o x.png --start-time nan", "--start-time: 'nan' is not a number"},
        BadValue{"startTimeNegative", "-o x.png --start-time -1",
                 "--start-time: '-1' is out of range: give 0 to 3600000 seconds"},
        BadValue{"endTimeTrailingText", "-o x.pdf --end-time 10s", "--end-time: '10s' is not a number"},
        // The older names are checked as the new ones, and called by them.
        BadValue{"fromNan", "-o x.png --from nan", "--start-time: 'nan' is not a number"},
        BadValue{"toTrailingText", "-o x.pdf --to 10s", "--end-time: '10s' is not a number"},
        BadValue{"fromAndStartTime", "-o x.png --from 1 --start-time 2",
                 "--start-time is given more than once: give it once"},
        // An option of another format is refused, as render refuses --quality for WAV.
        BadValue{"calibrateForMidi", "-o x.mid --calibrate", "--calibrate applies to dos and asm, not to midi"},
        BadValue{"concertForPng", "-o x.png --concert", "--concert applies to midi, not to png"},
        BadValue{"widthForMidi", "-o x.mid --width 400", "--width applies to png, svg and pdf, not to midi"},
        BadValue{"heightForDos", "-o X.COM --height 400", "--height applies to png, svg and pdf, not to dos"},
        BadValue{"scaleForMidi", "--format midi -o - --pixels-per-second 80",
                 "--pixels-per-second applies to png, svg and pdf, not to midi"},
        BadValue{"endTimeForMidi", "-o x.mid --end-time 5", "--end-time applies to png, svg and pdf, not to midi"},
        BadValue{"toForDos", "-o X.EXE --to 5", "--end-time applies to png, svg and pdf, not to dos"},
        BadValue{"engine", "-o x.mid --engine square", "--engine: 'square' is not an engine: give wave or pulse"},
        BadValue{"format", "-o x --format wav",
                 "--format: 'wav' is not an export format: give dos, asm, midi, png, svg or pdf"}),
    [](const ::testing::TestParamInfo<BadValue>& info) { return std::string(info.param.name); });

// --start-time and --end-time choose a picture's section, as they choose
// the sound's in render; --from and --to, their first names, do the same.
TEST(ExportPictureSection, TakesTheNamesOfRenderAndTheOldOnes) {
    // All three runs must succeed before the pictures are compared, since files that were never
    // written could not show whether the names agree.
    const fs::path dir = Scratch();
    ASSERT_EQ(Speaker("export duet -o new.svg --start-time 2 --end-time 5 -q", dir).status, 0);
    ASSERT_EQ(Speaker("export duet -o old.svg --from 2 --to 5 -q", dir).status, 0);
    ASSERT_EQ(Speaker("export duet -o whole.svg -q", dir).status, 0);
    EXPECT_TRUE(Slurp(dir / "new.svg") == Slurp(dir / "old.svg"));
    // Equal pictures alone would also come from options that are accepted and ignored. Differing
    // from the whole tune shows that the section was really taken.
    EXPECT_FALSE(Slurp(dir / "new.svg") == Slurp(dir / "whole.svg"));
}

// One bad value, two commands: the words are the same.
TEST(ExportValues, SayWhatRenderSays) {
    // This plain TEST can share the name ExportValues with the parameterised fixture, because
    // those tests are registered as Cli/ExportValues.
    const fs::path dir = Scratch();
    // The values cover a NaN, plain text, a number above the range and one below it. Only the two
    // commands are compared here, so a change of wording must be made in both; the table above
    // fixes the words themselves for export.
    for (const char* value : {"nan", "abc", "1000", "-inf"}) {
        const Outcome exported = Speaker(std::string("export solo -o x.mid --speed ") + value, dir);
        const Outcome rendered = Speaker(std::string("render solo -o x.wav --speed ") + value, dir);
        EXPECT_EQ(exported.err, rendered.err) << value;
        EXPECT_EQ(exported.status, rendered.status) << value;
    }
}

// One format written both ways. The file run has no --format and tells the format by the extension
// of file, while the standard output run has only format, so the two must mean the same one, as
// "dos" and DUET.COM do.
struct ToStandardOutput {
    const char* name;
    const char* format;
    const char* file;  // what -o FILE writes, to compare
};
void PrintTo(const ToStandardOutput& c, std::ostream* os) { *os << c.name; }

class ExportToStandardOutput : public ::testing::TestWithParam<ToStandardOutput> {};

// Writes the file first, keeps its bytes as the reference, then repeats the export to standard
// output twice with the same options. A changed byte in either stream, such as a translated line
// ending or a message mixed in, breaks the comparison.
TEST_P(ExportToStandardOutput, WritesTheBytesOfTheFileAndNoFileNamedDash) {
    const ToStandardOutput& c = GetParam();
    const fs::path dir = Scratch();
    // The options are shared by all three runs, and the speed differs from normal so that a stream
    // that ignored it would not match the file. --calibrate is added for dos alone, since midi and
    // svg refuse it. With -q, standard error can be expected empty below.
    const std::string common = std::string("export duet --speed 1.5 -q ") +
                               (std::string(c.format) == "dos" ? "--calibrate " : "");
    const Outcome file = Speaker(common + "-o " + c.file, dir);
    ASSERT_EQ(file.status, 0) << file.err;
    const std::string want = Slurp(dir / c.file);
    // Two empty outputs would compare equal, so the reference must hold something.
    ASSERT_FALSE(want.empty());
    // Into a regular file by the shell's redirection, and into a pipe.
    const Outcome redirected = Speaker(common + "--format " + c.format + " -o -", dir);
    EXPECT_EQ(redirected.status, 0) << redirected.err;
    EXPECT_EQ(redirected.err, "");
    // EXPECT_TRUE on the comparison, not EXPECT_EQ, keeps a mismatch from printing whole binary
    // files into the test log.
    EXPECT_TRUE(redirected.out == want) << "the bytes of " << c.file;
    // A shell normally gives a pipeline the status of its last command, here cat, so it is the
    // comparison of bytes that shows the export itself worked.
    const Outcome piped = Speaker(common + "--format " + c.format + " -o - | cat", dir);
    EXPECT_EQ(piped.status, 0);
    EXPECT_TRUE(piped.out == want) << "the bytes of " << c.file << ", through a pipe";
    // A lone dash must be taken as standard output and not as a file name.
    EXPECT_FALSE(fs::exists(dir / "-"));
}

INSTANTIATE_TEST_SUITE_P(Cli, ExportToStandardOutput,
                         ::testing::Values(ToStandardOutput{"midi", "midi", "duet.mid"},
                                           ToStandardOutput{"svg", "svg", "duet.svg"},
                                           ToStandardOutput{"dos", "dos", "DUET.COM"}),
                         [](const ::testing::TestParamInfo<ToStandardOutput>& info) {
                             return std::string(info.param.name);
                         });

TEST(ExportToStandardOutput, NeedsAFormatAndSaysWhatItWrote) {
    const fs::path dir = Scratch();
    // With a file the extension tells the format; a dash has none, so the command must refuse
    // before it writes a byte to either place.
    const Outcome bare = Speaker("export solo -o -", dir);
    EXPECT_EQ(bare.status, 1);
    EXPECT_EQ(bare.out, "");
    EXPECT_EQ(bare.err,
              "speaker: -o -: standard output has no extension to tell the format by: give --format dos, asm, midi, "
              "png, svg or pdf\n");
    EXPECT_TRUE(fs::is_empty(dir)) << "nothing is written";
    // Without -q the note of what was written goes to standard error, which leaves standard output
    // to the MIDI bytes alone.
    const Outcome told = Speaker("export solo --format midi -o -", dir);
    EXPECT_EQ(told.status, 0);
    EXPECT_TRUE(told.err.starts_with("speaker: wrote the standard output (a MIDI file: 1 voice, ")) << told.err;
    // A standard MIDI file opens with the header chunk's four letters, MThd, so nothing may come
    // before them in the stream.
    EXPECT_TRUE(told.out.starts_with("MThd"));
}

// -q leaves only errors, as render's does: a tune file's warnings too.
TEST(ExportQuiet, SaysNothingButErrors) {
    const fs::path dir = Scratch();
    // The second tick line earns a warning, not an error, so the export still succeeds and there
    // is something for -q to silence.
    cli_test::Write(dir / "twice.tune", "tick 120\ntick 130\n1: C\n");
    const Outcome told = Speaker("export twice.tune -o twice.mid", dir);
    EXPECT_EQ(told.status, 0);
    // The told run is searched for two pieces and not compared whole, as the warning and the
    // closing note share standard error.
    EXPECT_NE(told.err.find("twice.tune:2:1: warning: the tick length is set again"), std::string::npos) << told.err;
    EXPECT_NE(told.err.find("speaker: wrote twice.mid"), std::string::npos) << told.err;
    const Outcome quiet = Speaker("export twice.tune -o quiet.mid -q", dir);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    // Quiet changes what is said and not what is written: both files must hold the same bytes.
    EXPECT_TRUE(Slurp(dir / "quiet.mid") == Slurp(dir / "twice.mid"));
}

}  // namespace
