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

TEST(ExportTable, ChoosesByExtensionInAnyCase) {
    EXPECT_EQ(exports::ChooseFormat("TRIO.COM", std::nullopt).name, "dos");
    // The folder's name has a dot too; the extension must come from the last part of the path.
    EXPECT_EQ(exports::ChooseFormat("dir.x/big.exe", std::nullopt).name, "dos");
    // A format given by name needs no extension at all.
    EXPECT_EQ(exports::ChooseFormat("anything", std::string_view("dos")).name, "dos");
}

TEST(ExportTable, RefusesWhatItCannotTell) {
    EXPECT_THROW_MSG(exports::ChooseFormat("tune.txt", std::nullopt), std::runtime_error,
                     "cannot tell the format of 'tune.txt': name it .com, .exe, .asm, .mid, .midi, .png, .svg or .pdf, "
                     "or give --format dos, asm, midi, png, svg or pdf");
    // A bare extension is a hidden file's name, not a format.
    EXPECT_THROW_MSG(exports::ChooseFormat("out/.com", std::nullopt), std::runtime_error,
                     "cannot tell the format of 'out/.com': name it .com, .exe, .asm, .mid, .midi, .png, .svg or .pdf, "
                     "or give --format dos, asm, midi, png, svg or pdf");
    // A wrong format name is an error even though the extension .com would have settled it; there
    // is no falling back to the file name.
    EXPECT_THROW_MSG(exports::ChooseFormat("a.com", std::string_view("gif")), std::runtime_error,
                     "unknown export format 'gif': choose dos, asm, midi, png, svg or pdf");
}

// Names DOS runs, and why it runs no other, with a name it would run.
TEST(ExportTable, DosNames) {
    using exports::dos::Container;
    // Each name sits just inside a rule: ABCDEFGH has exactly eight characters, COM10 and CONS
    // merely begin like device names, and the braces and signs are ones DOS allows. The .EXE names
    // pass with a Com container, so the extension need not match the container.
    for (const char* name : {"TRIO.COM", "ABCDEFGH.EXE", "trio.com", "A.EXE", "{$~_!}.COM", "COM10.COM", "CONS.EXE"})
        EXPECT_EQ(exports::dos::DosNameWarning(name, Container::Com, "trio"), std::nullopt) << name;
    struct Case {
        const char* name;
        Container container;
        const char* warning;
    };
    // The suggested name is part of what is checked. Forbidden characters are dropped, long parts
    // are cut (duet-for-two to DUET-FOR), a device name gains an underscore, and a missing or
    // wrong extension is taken from the container, as in SOLO.EXE. Where a name breaks several
    // rules, one is reported: "nul" also lacks an extension, yet the message is about the device.
    const Case cases[] = {
        {"A B.COM", Container::Com,
         "DOS will not run 'A B.COM': a space ends a name on its command line; name it AB.COM"},
        {"CON.EXE", Container::Exe,
         "DOS will not run 'CON.EXE': CON names a device there, whatever follows the dot; name it CON_.EXE"},
        {"lpt1.com", Container::Com,
         "DOS will not run 'lpt1.com': LPT1 names a device there, whatever follows the dot; name it LPT1_.COM"},
        {"Clock$.com", Container::Com,
         "DOS will not run 'Clock$.com': CLOCK$ names a device there, whatever follows the dot; name it CLOCK$_.COM"},
        {"nul", Container::Com,
         "DOS will not run 'nul': NUL names a device there, whatever follows the dot; name it NUL_.COM"},
        {"duet-for-two.com", Container::Com,
         "DOS will not run 'duet-for-two.com': its names are 1 to 8 characters, a dot and at most 3 more; name it "
         "DUET-FOR.COM"},
        {"TRIO.COMX", Container::Com,
         "DOS will not run 'TRIO.COMX': its names are 1 to 8 characters, a dot and at most 3 more; name it TRIO.COM"},
        {".COM", Container::Com,
         "DOS will not run '.COM': its names are 1 to 8 characters, a dot and at most 3 more; name it TRIO.COM"},
        {"A.B.COM", Container::Com, "DOS will not run 'A.B.COM': its names hold one dot; name it AB.COM"},
        {"a+b.com", Container::Com, "DOS will not run 'a+b.com': it allows no '+' in a name; name it AB.COM"},
        {"caf\xc3\xa9.com", Container::Com,
         "DOS will not run 'caf\xc3\xa9.com': its names are plain ASCII; name it CAF.COM"},
        {"TRIO.BIN", Container::Com,
         "DOS will not run 'TRIO.BIN': it runs programs named .COM or .EXE only; name it TRIO.COM"},
        {"SOLO", Container::Exe, "DOS will not run 'SOLO': it runs programs named .COM or .EXE only; name it SOLO.EXE"},
    };
    // The third argument supplies a name when the file's own leaves nothing to keep, which is how
    // ".COM" leads to TRIO.COM.
    for (const Case& c : cases) EXPECT_EQ(exports::dos::DosNameWarning(c.name, c.container, "trio"), c.warning);
    // A name that keeps nothing DOS allows takes the tune's.
    EXPECT_EQ(exports::dos::DosNameWarning("+.com", Container::Com, "tunes/My Song.tune"),
              "DOS will not run '+.com': it allows no '+' in a name; name it MYSONG.COM");
}

// Gives each test a folder of its own, made before it and removed after it. The tests count the
// folder's entries to detect leftovers, so it has to start empty.
class OutputFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folders.
        dir_ = fs::temp_directory_path() / ("speaker-export-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // A file that is missing or cannot be opened reads as an empty string, not as an error.
    std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Counts the direct entries only and does not descend into subfolders. The empty braces are
    // the end iterator.
    std::size_t Entries() { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {})); }
    fs::path dir_;
};

TEST_F(OutputFileTest, WritesKeepsAndReplaces) {
    const std::string path = (dir_ / "A.COM").string();
    const std::uint8_t one[] = {1, 2, 3}, two[] = {9};
    exports::WriteOutputFile(path, one, false);
    EXPECT_EQ(Read(path), std::string("\1\2\3"));
    // The refusal has to leave the old file whole, hence the second read after it.
    EXPECT_THROW_MSG(exports::WriteOutputFile(path, two, false), std::runtime_error, "'" + path + "' already exists");
    EXPECT_EQ(Read(path), std::string("\1\2\3"));
    // The new content is shorter on purpose: had the old file been overwritten in place without
    // being cut, the bytes 2 and 3 would still follow the 9.
    exports::WriteOutputFile(path, two, true);
    EXPECT_EQ(Read(path), std::string("\x09"));
    EXPECT_EQ(Entries(), 1u);  // no temporary left behind
}

TEST_F(OutputFileTest, RefusesADirectoryAndAMissingFolder) {
    const std::uint8_t one[] = {1};
    // Permission to replace covers files only; a folder at that path is still refused.
    EXPECT_THROW_MSG(exports::WriteOutputFile(dir_.string(), one, true), std::runtime_error,
                     "'" + dir_.string() + "' is a folder");
    // The missing parent folder is not created. The end of the message is the system's own text
    // for the error, and the count of 0 below shows that neither a folder nor a temporary file
    // came into being.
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
    // Dereferenced without a check, so the table must hold a format named "midi".
    const exports::ExportFormat& midi = *exports::FormatFromName("midi");
    auto empty = std::make_unique<music::Music>();
    const std::string written = (dir_ / "empty.mid").string();
    midi.write({"empty", *empty, {}, synth::EngineKind::Wave, std::nullopt, 1.0, options}, {written, false});
    // MThd opens the header chunk of every standard MIDI file, so even a score without chords
    // gives a real file and not an empty one.
    EXPECT_EQ(Read(written).substr(0, 4), "MThd");
    auto notes = std::make_unique<music::Music>();
    // One note is enough to put a chord into the score while no placed notes are passed along.
    notes->Voice1("C", 4);
    const std::string refused = (dir_ / "notes.mid").string();
    EXPECT_THROW_MSG(midi.write({"notes", *notes, {}, synth::EngineKind::Wave, std::nullopt, 1.0, options},
                                {refused, false}),
                     std::logic_error, "a MIDI export needs the notes placed into the score (ExportInput::placed)");
    // The one entry is empty.mid from above: the refused export left neither notes.mid nor a
    // temporary.
    EXPECT_EQ(Entries(), 1u);
}

}  // namespace
