// The export table and the one way files are written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "export/dos_program.hpp"
#include "export/exports.hpp"
#include "export/output_file.hpp"
#include "music/music.hpp"
#include "tests/support/expect_throw_msg.hpp"

namespace {

namespace fs = std::filesystem;

// With no format given, the extension of the last path part decides, so the dot in dir.x plays no
// role. A format given by name is enough without any extension.
TEST(ExportTable, ChoosesByExtensionInAnyCase) {
    EXPECT_EQ(exports::ChooseFormat("TRIO.COM", std::nullopt).name, "dos");
    EXPECT_EQ(exports::ChooseFormat("dir.x/big.exe", std::nullopt).name, "dos");
    EXPECT_EQ(exports::ChooseFormat("anything", std::string_view("dos")).name, "dos");
}

TEST(ExportTable, RefusesWhatItCannotTell) {
    EXPECT_THROW_MSG(exports::ChooseFormat("tune.txt", std::nullopt), std::runtime_error,
                     "cannot tell the format of 'tune.txt': name it .com, .exe, .mid, .midi, .png, .svg or .pdf, or "
                     "give --format dos, midi, png, svg or pdf");
    // A bare extension is a hidden file's name, not a format.
    EXPECT_THROW_MSG(exports::ChooseFormat("out/.com", std::nullopt), std::runtime_error,
                     "cannot tell the format of 'out/.com': name it .com, .exe, .mid, .midi, .png, .svg or .pdf, or "
                     "give --format dos, midi, png, svg or pdf");
    // A wrong format name is an error even though .com alone would have chosen dos.
    EXPECT_THROW_MSG(exports::ChooseFormat("a.com", std::string_view("gif")), std::runtime_error,
                     "unknown export format 'gif': choose dos, midi, png, svg or pdf");
}

// The names follow the 8.3 rule of DOS: a base of one to eight characters, at most one dot and at
// most three characters after it. ABCDEFGH is just short enough, ABCDEFGHI has nine, COMX has
// four, and .COM has no base.
TEST(ExportTable, DosNames) {
    EXPECT_TRUE(exports::dos::IsDosName("TRIO.COM"));
    EXPECT_TRUE(exports::dos::IsDosName("ABCDEFGH.EXE"));
    EXPECT_TRUE(exports::dos::IsDosName("A"));
    EXPECT_FALSE(exports::dos::IsDosName("ABCDEFGHI.COM"));
    EXPECT_FALSE(exports::dos::IsDosName("TRIO.COMX"));
    EXPECT_FALSE(exports::dos::IsDosName("A.B.COM"));
    EXPECT_FALSE(exports::dos::IsDosName(".COM"));
}

// Gives each test a folder named after the process, so that test processes running side by side do
// not share one. TearDown removes it with its contents, so a file from one test does not count in
// the Entries of the next.
class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("speaker-export-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Returns the bytes as a string; a file that cannot be opened gives an empty one.
    std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // A default directory_iterator marks the end. A subfolder counts as one entry and is not
    // entered.
    std::size_t Entries() { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {})); }
    fs::path dir_;
};

TEST_F(OutputFileTest, WritesKeepsAndReplaces) {
    const std::string path = (dir_ / "A.COM").string();
    const std::uint8_t one[] = {1, 2, 3}, two[] = {9};
    exports::WriteOutputFile(path, one, false);
    EXPECT_EQ(Read(path), std::string("\1\2\3"));
    // The refused write must leave the old bytes alone, hence the second Read; with true, the
    // single byte replaces all three.
    EXPECT_THROW_MSG(exports::WriteOutputFile(path, two, false), std::runtime_error, "'" + path + "' already exists");
    EXPECT_EQ(Read(path), std::string("\1\2\3"));
    exports::WriteOutputFile(path, two, true);
    EXPECT_EQ(Read(path), std::string("\x09"));
    EXPECT_EQ(Entries(), 1u);  // no temporary left behind
}

// Both calls pass true, so leave to replace a file neither overrides a folder nor creates a
// missing one. The count at the end would also show a temporary file left by a failed write.
TEST_F(OutputFileTest, RefusesADirectoryAndAMissingFolder) {
    const std::uint8_t one[] = {1};
    EXPECT_THROW_MSG(exports::WriteOutputFile(dir_.string(), one, true), std::runtime_error,
                     "'" + dir_.string() + "' is a folder");
    const std::string missing = (dir_ / "no" / "A.COM").string();
    EXPECT_THROW_MSG(exports::WriteOutputFile(missing, one, true), std::runtime_error,
                     "cannot create '" + missing + "': No such file or directory");
    EXPECT_EQ(Entries(), 0u);
}

// The MIDI row reads the notes placed into the score from its input: a score
// with chords and none of them is the caller's fault, said before anything
// is written; a score with no chords had none to place.
TEST_F(OutputFileTest, MidiNeedsTheNotesPlacedIntoTheScore) {
    const exports::ExportOptions options;
    const exports::ExportFormat& midi = *exports::FormatFromName("midi");
    auto empty = std::make_unique<music::Music>();
    const std::string written = (dir_ / "empty.mid").string();
    midi.write({"empty", *empty, {}, synth::EngineKind::Wave, std::nullopt, 1.0, options}, {written, false});
    // MThd opens the header chunk of a Standard MIDI File.
    EXPECT_EQ(Read(written).substr(0, 4), "MThd");
    auto notes = std::make_unique<music::Music>();
    // This note gives the score something to play while the input still brings no placed notes,
    // the pair that is refused.
    notes->Voice1("C", 4);
    const std::string refused = (dir_ / "notes.mid").string();
    EXPECT_THROW_MSG(midi.write({"notes", *notes, {}, synth::EngineKind::Wave, std::nullopt, 1.0, options},
                                {refused, false}),
                     std::logic_error, "a MIDI export needs the notes placed into the score (ExportInput::placed)");
    // Only empty.mid is there: the refused export made no file.
    EXPECT_EQ(Entries(), 1u);
}

}  // namespace
