// The compiler-style report: location, severity, message, the row, a caret.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tunefile/tune_source.hpp"
#include "tests/tunefile/fixture.hpp"

namespace tunefile {
namespace {

// Severity and message are fixed, so a report starts with "t.tune:line:column: error: m" and tests
// need only spell out the row and caret.
std::string Report(const std::string& text, std::uint32_t line, std::uint32_t column, bool showRow = true) {
    const Source source("t.tune", text);
    return Format(source, {Severity::Error, line, column, "m", showRow});
}

TEST(Format, RowAndCaretUnderTheColumn) {
    const Source source("song.tune", "# x\n1: C x\n");
    // Read names its own source "t.tune". The report still says song.tune, because a diagnostic
    // carries only line and column and Format takes the name from the source it is given.
    const Read r(std::string(source.text()));
    ASSERT_EQ(r.result.diagnostics.size(), 1u);
    EXPECT_EQ(Format(source, r.result.diagnostics[0]),
              "song.tune:2:6: error: 'x' is not part of the notation; skipped\n"
              "1: C x\n"
              "     ^\n");
    // Voice 1 lasts two ticks and voice 2 one. The warning points just past the end of the shorter
    // row: "2: C" has four characters, so column 5.
    const Source warned("w.tune", "1: CC\n2: C\n");
    EXPECT_EQ(Format(warned, Read(std::string(warned.text())).result.diagnostics.at(0)),
              "w.tune:2:5: warning: voice 2 ends 1 tick before the others; it rests to the end\n"
              "2: C\n"
              "    ^\n");
}

TEST(Format, CaretKeepsItsPlace) {
    struct Case {
        std::string text;
        std::uint32_t column;
        std::string shown;  // row and caret lines
    };
    // A row of 1000 bytes is shown through a window of 160. Column 401 gets 80 characters before
    // it and 80 from it on, so the caret follows 3 dots and 80 characters: 83 spaces. Near either
    // end the window stops at the row's edge, and that side has no dots. Column 1001 shows the
    // last 160 characters, with the caret after 3 + 160 places.
    const std::string wide = std::string(400, 'A') + std::string(600, 'B');
    const Case cases[] = {
        {"\t1: Cx", 6, "\t1: Cx\n\t    ^\n"},           // tabs stay tabs above and below
        {"1: C\r\n", 5, "1: C\n    ^\n"},               // just past the end; no '\r' shown
        {"1: C", 8, "1: C\n       ^\n"},                // further past the end
        {"1: \xC3\xA9x", 6, "1: \xC3\xA9x\n    ^\n"},  // a two-byte character takes one place
        {"1: \xC3\xA9x", 5, "1: \xC3\xA9x\n   ^\n"},   // its second byte points at it
        {"1: C\x01\x7F", 6, "1: C??\n     ^\n"},        // control characters as '?'
        {wide, 401, "..." + std::string(80, 'A') + std::string(80, 'B') + "...\n" + std::string(83, ' ') + "^\n"},
        {wide, 3, std::string(160, 'A') + "...\n  ^\n"},
        {wide, 1001, "..." + std::string(160, 'B') + "\n" + std::string(163, ' ') + "^\n"},
    };
    // The location line keeps the byte column as given, even where the caret moves because of a
    // two-byte character or the window.
    for (const Case& c : cases)
        EXPECT_EQ(Report(c.text, 1, c.column), "t.tune:1:" + std::to_string(c.column) + ": error: m\n" + c.shown)
            << c.text;
    EXPECT_EQ(Report("1: C", 1, 1, false), "t.tune:1:1: error: m\n");
    // An empty text has no row to show, so the report is the location line alone although showRow
    // is true.
    EXPECT_EQ(Report("", 1, 1), "t.tune:1:1: error: m\n");
}

TEST(Format, FilesThatCannotBeRead) {
    auto m = std::make_unique<music::Music>();
    // The returned source keeps the path as its name even when nothing was read, so the report can
    // still name the file.
    const FileTune missing = ReadTuneFile("no/such/file.tune", *m);
    EXPECT_EQ(Format(missing.source, missing.result.diagnostics.at(0)),
              "no/such/file.tune:1:1: error: cannot open the file: No such file or directory\n");
    // A directory can be opened but not read, which reaches the second message instead of the
    // first.
    const FileTune folder = ReadTuneFile(SPEAKER_SOURCE_DIR "/tunes", *m);
    EXPECT_EQ(Line(folder.result.diagnostics.at(0)), "1:1: error: cannot read the file: Is a directory");
    EXPECT_FALSE(folder.result.ok());
    // One byte over the limit. The content is a single comment row, so the size is the only thing
    // to complain about.
    const std::string huge = TempFile("huge.tune", std::string(MaxFileBytes + 1, '#'));
    EXPECT_EQ(Line(ReadTuneFile(huge, *m).result.diagnostics.at(0)),
              "1:1: error: the file is larger than 16777216 bytes; it is not read");
}

std::string ReadBack(std::FILE* f) {
    // A stream opened for update must be repositioned between writing and reading; rewinding also
    // makes the result start at the first report.
    std::rewind(f);
    std::string s;
    char buf[256];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    return s;
}

TEST(LoadTune, BuiltInNamesFilesAndTheirProblems) {
    auto m = std::make_unique<music::Music>();
    const tunefile::LoadedTune solo = tunefile::LoadTune("solo", *m);
    EXPECT_EQ(solo.name, "solo");
    EXPECT_EQ(solo.engine, synth::EngineKind::Pulse);
    EXPECT_EQ(solo.tickLength, 120);

    std::FILE* said = std::tmpfile();
    const std::string warned = TempFile("warned.tune", "1: CC\n2: C\n");
    // Each load gets a fresh Music, so nothing from the tune before can affect the next result.
    m = std::make_unique<music::Music>();
    // A warning alone does not stop the load: the tune is returned and the report goes to the
    // stream passed in.
    const tunefile::LoadedTune file = tunefile::LoadTune(warned, *m, said);
    EXPECT_EQ(file.name, warned);
    EXPECT_EQ(file.engine, synth::EngineKind::Wave);  // a file that names none
    EXPECT_EQ(file.tickLength, std::nullopt);
    EXPECT_EQ(ReadBack(said), warned + ":2:5: warning: voice 2 ends 1 tick before the others; it rests to the end\n"
                                       "2: C\n    ^\n");

    const std::string bad = TempFile("bad.tune", "engine pulse\n1: Cx\n1: y\n");
    m = std::make_unique<music::Music>();
    std::FILE* errors = std::tmpfile();
    try {
        tunefile::LoadTune(bad, *m, errors);
        ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
        // The exception carries only the file name and the error count; the details are in the
        // stream.
        EXPECT_EQ(std::string(e.what()), bad + ": 2 errors");
    }
    EXPECT_EQ(ReadBack(errors), bad + ":2:5: error: 'x' is not part of the notation; skipped\n1: Cx\n    ^\n" + bad +
                                    ":3:4: error: 'y' is not part of the notation; skipped\n1: y\n   ^\n");

    // With an unknown name there is no row to point at, so the whole explanation is in the
    // exception.
    try {
        tunefile::LoadTune("nosuch", *m);
        ADD_FAILURE() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "unknown tune 'nosuch' (built-in tunes: trio, solo, duet; or a .tune file, or - for standard input)");
    }
    std::fclose(said);
    std::fclose(errors);
}

TEST(LoadTune, AFileNamedLikeABuiltInTuneIsReachedByItsPath) {
    const std::filesystem::path dir = TestPath("dir");
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // LoadTune opens it.
    std::ofstream(dir / "solo") << "1: C\n";
    const std::filesystem::path before = std::filesystem::current_path();
    // Both names are looked up from inside this directory, where a file called solo exists. The
    // built-in tune must still win for the bare name.
    std::filesystem::current_path(dir);
    auto m = std::make_unique<music::Music>();
    const tunefile::LoadedTune file = tunefile::LoadTune("./solo", *m);
    // A second Music keeps the built-in tune from replacing the file's score, whose count is
    // checked below.
    auto b = std::make_unique<music::Music>();
    const tunefile::LoadedTune builtIn = tunefile::LoadTune("solo", *b);  // the name alone is the tune
    std::filesystem::current_path(before);
    EXPECT_EQ(file.name, "./solo");
    // The engine tells the two apart: the file names none and gets Wave, while the built-in solo
    // uses Pulse.
    EXPECT_EQ(file.engine, synth::EngineKind::Wave);
    // The count leaves out the EndEvent, so the single note gives 1.
    EXPECT_EQ(m->score().count, 1);
    EXPECT_EQ(builtIn.name, "solo");
    EXPECT_EQ(builtIn.engine, synth::EngineKind::Pulse);
}

}  // namespace
}  // namespace tunefile
