// speaker play --view in a real terminal: what it shows while a tune plays
// (the time, the playhead, the notes sounding, the row of notation that
// sounds), and the terminal it leaves behind.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/tmux_shell.hpp"

namespace {

using namespace std::chrono_literals;

// A note a second in voice 1 (over two rows), three in two seconds in
// voice 2: at --speed 0.5 each lasts twice that.
constexpr const char* Steps =
    "# steps\n"        // line 1
    "engine pulse\n"   // 2
    "tick 120\n"       // 3
    "1: *6C D E\n"     // 4: C at column 6, D at 8, E at 10
    "1: F G A\n"       // 5: F at 4, G at 6, A at 8
    "2: *9dG A\n"      // 6
    "2: B\n"           // 7
    "3: *6dC G C G C G\n";

struct Expected {
    double from, to;  // seconds of the play, at --speed 0.5
    const char* note;
    const char* place;  // "line:column"
};
constexpr Expected Voice1[] = {{0, 2, "C4", "4:6"},  {2, 4, "D4", "4:8"},   {4, 6, "E4", "4:10"},
                               {6, 8, "F4", "5:4"}, {8, 10, "G4", "5:6"}, {10, 12, "A4", "5:8"}};

std::vector<std::string> Rows(const std::string& screen) {
    std::vector<std::string> rows;
    std::istringstream in(screen);
    for (std::string row; std::getline(in, row);) rows.push_back(row);
    return rows;
}

class View : public cli_test::TmuxShell {
protected:
    void SetUp() override { Start(100, 30); }

    std::string Tune() const { return cli_test::Write(dir_ / "steps.tune", Steps); }

    // The elapsed time in the title row, in seconds.
    static std::optional<double> Elapsed(const std::vector<std::string>& rows) {
        if (rows.empty()) return std::nullopt;
        const std::size_t slash = rows[0].find(" / ");
        if (slash == std::string::npos) return std::nullopt;
        const std::size_t start = rows[0].rfind(' ', slash - 1);
        unsigned m = 0;
        double s = 0;
        if (std::sscanf(rows[0].c_str() + start + 1, "%u:%lf", &m, &s) != 2) return std::nullopt;
        return m * 60 + s;
    }
};

// Captures at known times: the clock follows the wall clock, the lane and
// the notation show the note of that time, and the note's box runs under
// the playhead.
TEST_F(View, FollowsTheMusic) {
    Play(Tune() + " --view --speed 0.5", "voice 1", true);
    const auto started = std::chrono::steady_clock::now();
    int checked = 0;
    for (int capture = 0; capture < 12; ++capture) {
        std::this_thread::sleep_for(400ms);
        const std::string screen = Screen();
        const std::vector<std::string> rows = Rows(screen);
        const std::optional<double> t = Elapsed(rows);
        ASSERT_TRUE(t) << screen;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        EXPECT_NEAR(*t, wall, 1.0) << screen;
        EXPECT_NE(rows[0].find("steps.tune"), std::string::npos) << screen;
        EXPECT_NE(rows[0].find(" / 0:12.0"), std::string::npos) << screen;
        const Expected* now = nullptr;
        for (const Expected& e : Voice1)
            if (*t > e.from + 0.15 && *t < e.to - 0.15) now = &e;
        if (now == nullptr) continue;  // too near a change of note to tell
        ++checked;
        // The playhead: its mark on the ruler and its line through the lanes.
        ASSERT_GE(rows.size(), 30u) << screen;
        const std::size_t playhead = rows[1].find('v');
        ASSERT_NE(playhead, std::string::npos) << screen;
        std::size_t lane = 0;
        while (lane < rows.size() && rows[lane].rfind("voice 1", 0) != 0) ++lane;
        ASSERT_LT(lane + 1, rows.size()) << screen;
        EXPECT_EQ(rows[lane + 1].rfind(std::string("  ") + now->note + " ", 0), 0u) << screen;
        bool underPlayhead = false;
        for (std::size_t r = lane; r < rows.size() && r < lane + 10; ++r) {
            if (r > lane && rows[r].rfind("voice 2", 0) == 0) break;
            const char c = playhead < rows[r].size() ? rows[r][playhead] : ' ';
            EXPECT_NE(c, ' ') << "row " << r << " at the playhead\n" << screen;
            underPlayhead = underPlayhead || (c != '|' && c != ' ');
        }
        EXPECT_TRUE(underPlayhead) << "the sounding note crosses the playhead\n" << screen;
        // The notation: where voice 1's note is written, and its row with a
        // 1 under the note's letter.
        EXPECT_NE(screen.find(std::string("voice 1 at ") + now->place), std::string::npos) << screen;
        const std::string line = std::string(now->place).substr(0, 1);
        const std::size_t column = std::stoul(std::string(now->place).substr(2));
        bool marked = false;
        for (std::size_t r = 0; r + 1 < rows.size(); ++r) {
            if (rows[r].rfind("    " + line + " | ", 0) != 0) continue;
            const std::size_t letter = 7 + column;  // the row's text starts at column 8
            marked = letter < rows[r + 1].size() && rows[r + 1][letter] == '1' &&
                     rows[r][letter] == now->note[0];
        }
        EXPECT_TRUE(marked) << screen;
    }
    EXPECT_GE(checked, 6);
    Press("C-c");
    AskStatus();
    EXPECT_EQ(Status(), 130);
    EXPECT_TRUE(TerminalAsBefore());
    EXPECT_EQ(PaneFlag("#{alternate_on}"), "0");
    EXPECT_EQ(PaneFlag("#{cursor_flag}"), "1");
}

// However play ends, the screen, the cursor and the terminal's mode are as
// they were, and the shell's screen is back.
TEST_F(View, EveryEndGivesTheTerminalBack) {
    const std::string tune = Tune();
    // Signals straight to speaker, the shell's child: the second of two
    // Ctrl-Cs, 10 ms apart, lands while the first is fading the sound out.
    const auto signal = [&](const std::string& name, int times) {
        const std::string shell = PaneFlag("#{pane_pid}");
        cli_test::Shell("for i in $(seq " + std::to_string(times) + "); do pkill -" + name + " -P " + shell +
                        "; sleep 0.01; done");
    };
    struct Case {
        const char* name;
        const char* args;
        std::function<void()> act;  // once the view shows; none to play to the end
        int status;
    };
    const Case cases[] = {
        {"the end", " --view --speed 3", nullptr, 0},
        {"q", " --view", [&] { Type("q"); }, 0},
        {"Ctrl-C", " --view", [&] { Press("C-c"); }, 130},
        {"Ctrl-C twice", " --view", [&] { signal("INT", 2); }, 130},
        {"SIGHUP", " --view", [&] { signal("HUP", 1); }, 129},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Type("clear");
        Press("Enter");
        // A shell ends a list of commands at a signal: the status is asked
        // for afterwards.
        const bool bySignal = c.status > 128;
        Play(tune + c.args, "voice 1", bySignal);
        if (c.act) c.act();
        if (bySignal) AskStatus();
        EXPECT_EQ(Status(10s), c.status) << Screen();
        EXPECT_TRUE(TerminalAsBefore());
        EXPECT_EQ(PaneFlag("#{alternate_on}"), "0");
        EXPECT_EQ(PaneFlag("#{cursor_flag}"), "1");
        std::filesystem::remove(dir_ / "after.txt");
    }
    Type("echo typed-back");
    Press("Enter");
    EXPECT_TRUE(Shows("$ echo typed-back")) << Screen();
}

// Ctrl-Z gives the shell its screen back; fg brings the view back whole.
TEST_F(View, CtrlZAndFg) {
    Play(Tune() + " --view", "voice 1", true);
    Press("C-z");
    ASSERT_TRUE(Shows("Stopped")) << Screen();
    EXPECT_EQ(PaneFlag("#{alternate_on}"), "0");
    EXPECT_EQ(PaneFlag("#{cursor_flag}"), "1");
    Type("fg");
    Press("Enter");
    EXPECT_TRUE(Shows("voice 3")) << Screen();
    EXPECT_EQ(PaneFlag("#{alternate_on}"), "1");
    Type("q");
    AskStatus();
    EXPECT_EQ(Status(), 0);
    EXPECT_TRUE(TerminalAsBefore());
    EXPECT_EQ(PaneFlag("#{alternate_on}"), "0");
}

// The view follows the terminal's size as it changes: smaller, too small
// (the progress line alone), and large again.
TEST_F(View, FollowsTheTerminalsSize) {
    Play(Tune() + " --view --speed 0.5", "voice 1");
    const auto resize = [&](int columns, int rows) {
        Tmux("resize-window -t play -x " + std::to_string(columns) + " -y " + std::to_string(rows));
    };
    resize(50, 12);
    EXPECT_TRUE(WaitFor([](const std::string& s) {
        return s.find("voice 3") != std::string::npos && s.find("voice 1 at ") != std::string::npos &&
               s.find("[space] pause") != std::string::npos;
    })) << Screen();
    resize(40, 8);
    EXPECT_TRUE(WaitFor([](const std::string& s) {
        return s.find("voice 1") == std::string::npos && s.find("/ 0:12.0") != std::string::npos;
    })) << Screen();
    resize(100, 30);
    EXPECT_TRUE(Shows("voice 1 at ")) << Screen();
    Type("q");
    EXPECT_EQ(Status(), 0);
    EXPECT_EQ(PaneFlag("#{alternate_on}"), "0");
}

// A built-in tune shows the rows of its tune file as they sound, and names
// its notes as that file writes them: trio's voice 2 plays "AABb", a B flat,
// not an A sharp.
TEST_F(View, BuiltInTuneShowsItsNotationAndSpelling) {
    Play("trio --view", "voice 3");
    EXPECT_TRUE(Shows("trio - WaveSynth - tick 324")) << Screen();
    EXPECT_TRUE(Shows("   13 |   1: CCC  *3/2C/3CDE")) << Screen();
    EXPECT_TRUE(Shows("voice 2 at 14:8")) << Screen();
    EXPECT_TRUE(WaitFor([](const std::string& s) {
        const std::vector<std::string> rows = Rows(s);
        for (std::size_t r = 0; r + 1 < rows.size(); ++r)
            if (rows[r].rfind("voice 2", 0) == 0) return rows[r + 1].rfind("  Bb2 ", 0) == 0;
        return false;
    })) << Screen();
    EXPECT_EQ(Screen().find("A#"), std::string::npos) << Screen();
    Type("q");
    EXPECT_EQ(Status(), 0);
}

// Duet's semiquavers on a low terminal, where notes of many pitches share a
// lane's row: each name stands apart, whole or shortened, never run into
// another ("D4CB3").
TEST_F(View, ShortNotesNamesNeverRunTogether) {
    Start(80, 14);
    Play("duet --view --start-time 21", "voice 2");
    int names = 0;
    for (int capture = 0; capture < 6; ++capture) {
        std::this_thread::sleep_for(300ms);
        const std::string screen = Screen();
        const std::vector<std::string> rows = Rows(screen);
        // The lanes: from under the ruler to the first blank row.
        for (std::size_t r = 2; r < rows.size() && !rows[r].empty(); ++r) {
            std::string name;
            for (std::size_t c = 9; c <= rows[r].size(); ++c) {
                const char ch = c < rows[r].size() ? rows[r][c] : ' ';
                if (std::string(" -=|+").find(ch) == std::string::npos) {
                    name += ch;
                    continue;
                }
                if (name.empty()) continue;
                ++names;
                EXPECT_TRUE(std::regex_match(name, std::regex("[A-G][#b]?[0-9]?")))
                    << "'" << name << "' in row " << r << "\n" << screen;
                name.clear();
            }
        }
    }
    EXPECT_GT(names, 20);
    Type("q");
    EXPECT_EQ(Status(), 0);
}

// Too small a terminal for the view: the progress line, on the shell's
// own screen.
TEST_F(View, SmallTerminalGetsTheProgressLine) {
    Start(40, 10);
    Play(Tune() + " --view", "/ 0:06.0");
    EXPECT_EQ(PaneFlag("#{alternate_on}"), "0");
    Type("q");
    EXPECT_EQ(Status(), 0);
    EXPECT_TRUE(TerminalAsBefore());
}

// Started in the background (&), play plays there, and keeps off the
// terminal: not stopped by it for setting its mode, no view drawn over the
// shell; fg brings the view and the keys.
TEST_F(View, AJobInTheBackgroundPlaysAndFgBringsTheView) {
    Tune();
    Type("'" + cli_test::Binary + "' play steps.tune --view &");
    Press("Enter");
    const auto job = [&](const std::string& state) {
        Type("clear; jobs");
        Press("Enter");
        return Shows("]+  " + state, 2s);
    };
    ASSERT_TRUE(job("Running")) << Screen();
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(job("Running")) << Screen();
    EXPECT_EQ(Screen().find("Stopped"), std::string::npos) << Screen();
    EXPECT_EQ(PaneFlag("#{alternate_on}"), "0");
    EXPECT_EQ(Screen().find("voice 1"), std::string::npos) << "no view over the shell\n" << Screen();
    Type("fg");
    AfterIt();
    Press("Enter");
    EXPECT_TRUE(Shows("voice 1")) << Screen();
    EXPECT_EQ(PaneFlag("#{alternate_on}"), "1");
    Type("q");
    EXPECT_EQ(Status(), 0) << Screen();
    EXPECT_TRUE(TerminalAsBefore());
    EXPECT_EQ(PaneFlag("#{alternate_on}"), "0");
    EXPECT_EQ(PaneFlag("#{cursor_flag}"), "1");
}

// A terminal that knows no escapes (TERM=dumb, as an editor's shell buffer
// is): no view, and the progress line and a save's report are sent as plain
// text, each line written over the last with blanks.
TEST_F(View, ADumbTerminalIsSentNoEscapes) {
    Start(100, 10, "TERM=dumb");
    Tune();
    const std::filesystem::path raw = dir_ / "raw.txt";
    Tmux("pipe-pane -t play -o 'cat > " + raw.string() + "'");
    Play("steps.tune --view --watch --end-time 1.5", "/ 0:01.5");
    cli_test::Write(dir_ / "steps.tune", "1: CDx\n");
    EXPECT_TRUE(Shows("speaker: steps.tune: 1 error; the last good version plays on")) << Screen();
    EXPECT_EQ(Status(), 0);
    Tmux("pipe-pane -t play");
    const std::string sent = cli_test::Slurp(raw);
    EXPECT_NE(sent.find("/ 0:01.5"), std::string::npos) << sent;
    EXPECT_EQ(sent.find('\x1b'), std::string::npos) << sent;
    EXPECT_TRUE(TerminalAsBefore());
}

}  // namespace

namespace {

// Standard error not a terminal (a log file): no view, and no progress line
// in its place.
TEST(ViewOffTerminal, WritesNothing) {
    const cli_test::Outcome r = cli_test::Speaker("play solo --view --end-time 0.3", cli_test::Scratch(),
                                                  "SDL_AUDIODRIVER=dummy");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

}  // namespace
