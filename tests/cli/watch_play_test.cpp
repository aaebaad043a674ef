// speaker play --watch in a terminal, as a user edits the tune it plays:
// saves that change the notes, a save with an error, its fix.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/tmux_shell.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Sixteen notes of 0.62 s each, all of one pitch.
std::string Tune(const std::string& note) {
    std::string notes;
    for (int i = 0; i < 16; ++i) notes += note;
    return "tick 400\n1: " + notes + "\n";
}

class PlayWatch : public cli_test::TmuxShell {
protected:
    void SetUp() override {
        TmuxShell::SetUp();
        tune_ = dir_ / "a.tune";
        cli_test::Write(tune_, Tune("C"));
    }
    // An editor's save: the new text written beside the file, then renamed over it.
    void Save(const std::string& text) const {
        cli_test::Write(tune_.string() + ".swp", text);
        fs::rename(tune_.string() + ".swp", tune_);
    }
    // The progress line: its position in seconds, and what sounds.
    std::optional<double> Position() const { return Line().first; }
    std::string Sounding() const { return Line().second; }
    std::pair<std::optional<double>, std::string> Line() const {
        std::istringstream lines(Screen());
        std::pair<std::optional<double>, std::string> last;
        for (std::string line; std::getline(lines, line);) {
            unsigned m = 0;
            double s = 0;
            if (line.find("[q] quit") != std::string::npos && std::sscanf(line.c_str(), " %u:%lf /", &m, &s) == 2)
                last = {m * 60 + s, line};
        }
        return last;
    }
    bool LineShows(const std::string& note) const {
        return WaitFor([&](const std::string&) { return Sounding().find(note) != std::string::npos; }, 3s);
    }
    fs::path tune_;
};

TEST_F(PlayWatch, ASaveSoundsAtTheSamePlaceAndAnErrorKeepsTheLastGoodVersion) {
    Play("a.tune --watch", "[q] quit");
    ASSERT_TRUE(WaitFor([&](const std::string&) { return Position().value_or(0) >= 1.3; })) << Screen();
    const double before = *Position();
    ASSERT_TRUE(LineShows("C4")) << Screen();

    Save(Tune("E"));
    ASSERT_TRUE(LineShows("E4")) << Screen();
    const double after = Position().value_or(0);
    EXPECT_GE(after, before) << "the play went on from where it was, not from the start\n" << Screen();
    EXPECT_LT(after, before + 2) << Screen();

    cli_test::Write(tune_, "tick 400\n1: EEEx\n");  // written in place
    ASSERT_TRUE(Shows("a.tune:2:7: error: 'x' is not part of the notation")) << Screen();
    EXPECT_TRUE(Shows("speaker: a.tune: 1 error; the last good version plays on")) << Screen();
    EXPECT_TRUE(Shows("1: EEEx")) << "the row, and its caret below\n" << Screen();
    const double held = Position().value_or(0);
    EXPECT_TRUE(WaitFor([&](const std::string&) { return Position().value_or(0) > held + 0.5; })) << Screen();
    EXPECT_NE(Sounding().find("E4"), std::string::npos) << Screen();

    Save(Tune("G"));
    ASSERT_TRUE(LineShows("G4")) << Screen();
    EXPECT_GE(Position().value_or(0), held) << Screen();
    Type("q");
    EXPECT_EQ(Status(), 0);
    EXPECT_TRUE(TerminalAsBefore());
}

// A section stays the section: a note taken out before the place moves it
// earlier, but not before --start-time.
TEST_F(PlayWatch, ASectionKeepsItsStart) {
    cli_test::Write(tune_, "tick 400\n1: dCDEFGABdCDEFGABdCD\n");  // C3 up to B3, twice, and C3 D3
    Play("a.tune --watch --start-time 2.5 --end-time 9", "[q] quit");
    // At G3, the fifth note, 2.48 s to 3.1 s.
    ASSERT_TRUE(WaitFor([&](const std::string&) { return Position().value_or(0) >= 2.8; })) << Screen();
    // Three notes in place of the first four: G3 is the fourth note now,
    // 1.86 s to 2.48 s, before the section.
    Save("tick 400\n1: dEFAGABdCDEFGABdCD\n");
    double lowest = 99, highest = 0;
    bool back = false;
    for (auto end = std::chrono::steady_clock::now() + 1500ms; std::chrono::steady_clock::now() < end;) {
        if (const std::optional<double> at = Position()) {
            back = back || *at < highest - 0.2;
            highest = std::max(highest, *at);
            if (back) lowest = std::min(lowest, *at);
        }
        std::this_thread::sleep_for(30ms);
    }
    EXPECT_TRUE(back) << "the new version goes on from an earlier time\n" << Screen();
    EXPECT_GE(lowest, 2.49) << "but not before the section's start\n" << Screen();
    EXPECT_NE(Sounding().find("/ 0:09.0"), std::string::npos) << "the end is the section's\n" << Screen();
    Type("q");
    EXPECT_EQ(Status(), 0);
    EXPECT_TRUE(TerminalAsBefore());
}

// --repeat -1 with a section loops it; a save goes on at the same note in
// the loop (here edited in place: the same time), and the loop goes on.
TEST_F(PlayWatch, ALoopedSectionKeepsItsPlaceAcrossASaveAndLoopsOn) {
    // E4 F4 G4 are the third to fifth notes, 1.236 s to 3.091 s.
    cli_test::Write(tune_, "tick 400\n1: CDEFGABAGFEDCDEF\n");
    Play("a.tune --watch --start-time 1.24 --end-time 3.09 --repeat -1", "[q] quit");
    const auto at = [&](double from, double to) {
        return WaitFor([&](const std::string&) {
            const double s = Position().value_or(0);
            return s >= from && s < to;
        });
    };
    ASSERT_TRUE(at(2.6, 3.2)) << Screen();
    ASSERT_TRUE(at(1.2, 1.8)) << "the section again from its start\n" << Screen();
    ASSERT_TRUE(at(2.55, 2.9)) << Screen();
    ASSERT_TRUE(LineShows("G4")) << Screen();
    const double before = *Position();
    Save("tick 400\n1: DEFGABCBAGFEDEFG\n");  // each note a step higher
    ASSERT_TRUE(LineShows("A4")) << "G4's place is A4's now\n" << Screen();
    EXPECT_GE(Position().value_or(0), before) << Screen();
    EXPECT_LT(Position().value_or(0), 3.11) << Screen();
    ASSERT_TRUE(at(1.2, 1.8)) << "the loop goes on\n" << Screen();
    EXPECT_TRUE(LineShows("F4")) << "in the new version\n" << Screen();
    EXPECT_NE(Sounding().find("/ 0:03.1"), std::string::npos) << "the section's end\n" << Screen();
    Type("q");
    EXPECT_EQ(Status(), 0);
    EXPECT_TRUE(TerminalAsBefore());
}

// A save is read, and --normalize measures it, while the old version plays
// on: a long tune's measure (half a second) does not hold the sound up.
// A save while paused in a looped section that ends the new version's
// section before the place: on space the loop goes on from its start.
TEST_F(PlayWatch, ASaveWhilePausedPastTheNewSectionsEndLoopsOn) {
    cli_test::Write(tune_, "tick 200\n1: CCCCCCCCCCCCCCCC\n");  // 0.31 s a note
    Play("a.tune --watch --start-time 1 --end-time 4 --repeat -1", "[q] quit");
    ASSERT_TRUE(WaitFor([&](const std::string&) { return Position().value_or(0) >= 1.9; })) << Screen();
    Type(" ");
    ASSERT_TRUE(Shows("paused")) << Screen();
    Save("tick 200\n1: EEEEE\n");  // 1.55 s: the section is 1 s to 1.55 s now
    std::this_thread::sleep_for(300ms);
    Type(" ");
    EXPECT_TRUE(LineShows("E4")) << Screen();
    ASSERT_TRUE(WaitFor([&](const std::string&) {
        const double at = Position().value_or(0);
        return at >= 1 && at < 1.56;
    })) << "the section again\n" << Screen();
    Type("q");
    EXPECT_EQ(Status(), 0);
}

TEST_F(PlayWatch, ASaveIsReadWhileTheSoundGoesOn) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "timed against the sound: the sanitizers' debug build measures an 11-minute tune for seconds";
#endif
    const auto tune = [](const char* voice2) {
        return std::string("tick 400\nrepeat 150\n1: dCDEFGAB\n2: ") + voice2 + "\nend\n";  // 11 minutes
    };
    cli_test::Write(tune_, tune("dEFGABCD"));
    Play("a.tune --watch --normalize", "[q] quit");
    ASSERT_TRUE(WaitFor([&](const std::string&) { return Position().value_or(0) >= 0.3; })) << Screen();
    const auto saved = std::chrono::steady_clock::now();
    const double before = *Position();
    Save(tune("dGABCDEF"));
    std::this_thread::sleep_until(saved + 1500ms);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - saved).count();
    EXPECT_GT(Position().value_or(0) - before, wall - 0.3) << "the sound held up\n" << Screen();
    EXPECT_TRUE(LineShows("G3")) << "the new version's voice 2\n" << Screen();
    Type("q");
    EXPECT_EQ(Status(), 0);
}

TEST_F(PlayWatch, AFileGoneOrAFolderInItsPlaceIsOneLineAndTheTunePlaysOn) {
    Play("a.tune --watch", "[q] quit", true);
    ASSERT_TRUE(LineShows("C4")) << Screen();
    fs::remove(tune_);
    EXPECT_TRUE(Shows("speaker: a.tune is gone; the last good version plays on")) << Screen();
    fs::create_directory(tune_);
    EXPECT_TRUE(Shows("speaker: a.tune is a folder now; the last good version plays on")) << Screen();
    const double held = Position().value_or(0);
    EXPECT_TRUE(WaitFor([&](const std::string&) { return Position().value_or(0) > held + 0.5; })) << Screen();
    EXPECT_NE(Sounding().find("C4"), std::string::npos) << Screen();
    fs::remove(tune_);
    Save(Tune("A"));
    EXPECT_TRUE(LineShows("A4")) << Screen();
    Press("C-c");
    AskStatus();
    EXPECT_EQ(Status(), 130);
    EXPECT_TRUE(TerminalAsBefore());
}

}  // namespace

namespace {

class ViewWatch : public PlayWatch {
protected:
    void SetUp() override {
        Start(100, 30);
        tune_ = dir_ / "a.tune";
        cli_test::Write(tune_, Tune("C"));
    }
    std::vector<std::string> Rows() const {
        std::vector<std::string> rows;
        std::istringstream in(Screen());
        for (std::string row; std::getline(in, row);) rows.push_back(row);
        return rows;
    }
    // The elapsed time in the title row, in seconds.
    std::optional<double> Elapsed() const {
        const std::vector<std::string> rows = Rows();
        if (rows.empty()) return std::nullopt;
        const std::size_t slash = rows[0].find(" / ");
        if (slash == std::string::npos) return std::nullopt;
        const std::size_t start = rows[0].rfind(' ', slash - 1);
        unsigned m = 0;
        double s = 0;
        if (std::sscanf(rows[0].c_str() + start + 1, "%u:%lf", &m, &s) != 2) return std::nullopt;
        return m * 60 + s;
    }
    // The note voice 1's lane (one row, the tune's only) names as sounding.
    bool LaneShows(const std::string& note) const {
        return WaitFor(
            [&](const std::string&) {
                for (const std::string& row : Rows())
                    if (row.rfind("1 " + note + " ", 0) == 0) return true;
                return false;
            },
            3s);
    }
    int RowsWith(const std::string& text) const {
        int n = 0;
        for (const std::string& row : Rows()) n += row.find(text) != std::string::npos;
        return n;
    }
};

TEST_F(ViewWatch, TheViewShowsTheNewVersionAndASavesErrorsUntilTheNextGoodSave) {
    Play("a.tune --view --watch", "voice 1");
    ASSERT_TRUE(WaitFor([&](const std::string&) { return Elapsed().value_or(0) >= 1.3; })) << Screen();
    ASSERT_TRUE(LaneShows("C4")) << Screen();
    const double before = *Elapsed();

    Save(Tune("E"));
    ASSERT_TRUE(LaneShows("E4")) << Screen();
    EXPECT_GE(Elapsed().value_or(0), before) << Screen();
    EXPECT_TRUE(Shows("| 1: EEEEEEEEEEEEEEEE")) << "the notation is the new version's\n" << Screen();

    cli_test::Write(tune_, "tick 400\n1: EEEx\n");
    ASSERT_TRUE(Shows("a.tune:2:7: error: 'x' is not part of the notation")) << Screen();
    EXPECT_EQ(RowsWith("1: EEEx"), 1) << Screen();
    EXPECT_EQ(RowsWith("      ^"), 1) << "the caret under the x\n" << Screen();
    const double held = Elapsed().value_or(0);
    EXPECT_TRUE(WaitFor([&](const std::string&) { return Elapsed().value_or(0) > held + 0.5; })) << Screen();
    EXPECT_TRUE(LaneShows("E4")) << "the last good version plays on\n" << Screen();

    Save(Tune("G"));
    ASSERT_TRUE(LaneShows("G4")) << Screen();
    EXPECT_EQ(RowsWith("error"), 0) << Screen();

    fs::remove(tune_);
    ASSERT_TRUE(Shows("speaker: a.tune is gone; the last good version plays on")) << Screen();
    EXPECT_EQ(RowsWith("a.tune"), 2) << "the title, and one line\n" << Screen();
    EXPECT_TRUE(LaneShows("G4")) << Screen();
    Type("q");
    EXPECT_EQ(Status(), 0);
    EXPECT_TRUE(TerminalAsBefore());
    EXPECT_EQ(PaneFlag("#{alternate_on}"), "0");
    EXPECT_EQ(PaneFlag("#{cursor_flag}"), "1");
}

// e opens the tune file in $EDITOR at the row playing, with the terminal
// as it was before speaker (its mode, its own screen), while the sound goes
// on; the view comes back when the editor ends, and with --watch its save
// plays.
TEST_F(ViewWatch, TheEditKeyOpensTheEditorAtTheRowPlayingAndTheSavePlays) {
    cli_test::Write(tune_, "tick 400\n1: CCCC\n1: CCCC\n1: CCCC\n");  // rows at 0, 2.47 and 4.94 s
    cli_test::Write(dir_ / "editor.sh",
                    "#!/bin/sh\n"
                    "echo \"$@\" > args.txt\n"
                    "stty -g > editing.txt\n"
                    "while [ ! -e go ]; do sleep 0.02; done\n"
                    "sed 's/C/E/g' \"$2\" > \"$2.new\" && mv \"$2.new\" \"$2\"\n");
    fs::permissions(dir_ / "editor.sh", fs::perms::owner_all);
    Type("export EDITOR=./editor.sh");
    Press("Enter");
    Play("a.tune --view --watch --start-time 2.7", "[e] edit");
    ASSERT_TRUE(LaneShows("C4")) << Screen();
    const double before = Elapsed().value_or(0);
    Type("e");
    ASSERT_TRUE(WaitFor([&](const std::string&) { return fs::exists(dir_ / "editing.txt"); })) << Screen();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(cli_test::Slurp(dir_ / "args.txt"), "+3 a.tune\n") << "the second row of notes is line 3";
    EXPECT_EQ(cli_test::Slurp(dir_ / "editing.txt"), cli_test::Slurp(dir_ / "before.txt")) << "the terminal's own mode";
    EXPECT_EQ(PaneFlag("#{alternate_on}"), "0") << "the terminal's own screen\n" << Screen();
    cli_test::Write(dir_ / "go", "");
    ASSERT_TRUE(LaneShows("E4")) << "the edit plays, in the view again\n" << Screen();
    EXPECT_EQ(PaneFlag("#{alternate_on}"), "1");
    EXPECT_GT(Elapsed().value_or(0), before + 0.5) << "the sound went on meanwhile\n" << Screen();
    Type("q");
    EXPECT_EQ(Status(), 0);
    EXPECT_TRUE(TerminalAsBefore());
    EXPECT_EQ(PaneFlag("#{alternate_on}"), "0");
    EXPECT_EQ(PaneFlag("#{cursor_flag}"), "1");
}

TEST_F(ViewWatch, AnEditorThatCannotBeRunIsALineInTheView) {
    Type("export VISUAL=./none");
    Press("Enter");
    Play("a.tune --view", "[e] edit");
    Type("e");
    EXPECT_TRUE(Shows("speaker: cannot run the editor './none' (VISUAL or EDITOR names it)")) << Screen();
    EXPECT_EQ(PaneFlag("#{alternate_on}"), "1");
    EXPECT_TRUE(LaneShows("C4")) << Screen();
    Type("q");
    EXPECT_EQ(Status(), 0);
    EXPECT_TRUE(TerminalAsBefore());
}

}  // namespace

namespace {

// While paused, a save is seen at once (its errors, or the new version at
// the place where the sound stands), and the edit key opens the editor
// there; the pause holds until space.
TEST_F(ViewWatch, APauseTakesSavesAndTheEditKey) {
    cli_test::Write(dir_ / "editor.sh",
                    "#!/bin/sh\n"
                    "echo \"$@\" > args.txt\n"
                    "sed 's/E/G/g' \"$2\" > \"$2.new\" && mv \"$2.new\" \"$2\"\n");
    fs::permissions(dir_ / "editor.sh", fs::perms::owner_all);
    Type("export EDITOR=./editor.sh");
    Press("Enter");
    Play("a.tune --view --watch", "[e] edit");
    ASSERT_TRUE(WaitFor([&](const std::string&) { return Elapsed().value_or(0) >= 0.7; })) << Screen();
    Type(" ");
    ASSERT_TRUE(Shows("paused")) << Screen();
    const double at = Elapsed().value_or(0);

    cli_test::Write(tune_, "tick 400\n1: CCx\n");
    EXPECT_TRUE(Shows("a.tune:2:6: error: 'x' is not part of the notation")) << Screen();
    Save(Tune("E"));
    EXPECT_TRUE(LaneShows("E4")) << "the new version, still paused\n" << Screen();
    EXPECT_EQ(RowsWith("error"), 0) << Screen();
    EXPECT_TRUE(Shows("paused")) << Screen();

    Type("e");
    EXPECT_TRUE(LaneShows("G4")) << "the editor's save\n" << Screen();
    EXPECT_EQ(cli_test::Slurp(dir_ / "args.txt"), "+2 a.tune\n");
    EXPECT_TRUE(Shows("paused")) << Screen();
    EXPECT_NEAR(Elapsed().value_or(0), at, 0.15) << "the place it stands at\n" << Screen();

    Type(" ");
    EXPECT_TRUE(WaitFor([&](const std::string&) { return Elapsed().value_or(0) > at + 0.5; })) << Screen();
    EXPECT_TRUE(LaneShows("G4")) << Screen();
    Type("q");
    EXPECT_EQ(Status(), 0);
    EXPECT_TRUE(TerminalAsBefore());
    EXPECT_EQ(PaneFlag("#{alternate_on}"), "0");
}

}  // namespace
