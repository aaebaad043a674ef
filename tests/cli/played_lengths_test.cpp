// The warnings of notes played far from their written length speak of the
// engine and starting tick length the command plays with: --engine and
// --tick in place of the tune's own, on every command that takes them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/speaker_runner.hpp"

namespace {

using cli_test::Outcome;

// On PulseSynth the third note's tick length truncates to 0, which it plays
// as 65536; WaveSynth plays it as its shortest chord, as written.
constexpr const char* Pulse = "engine pulse\ntick 100\n1: /9C/9D/9E\n";
constexpr const char* Wave = "# the engine is the default one\ntick 100\n1: /9C/9D/9E\n";
// Two ticks of 40000 wrap in 16 bits; two of 100 do not.
constexpr const char* Plain = "1: C*C\n";
constexpr const char* Wraps = "tick 40000\n1: C*C\n";

const std::string Truncates = ":3:12: warning: this note's length, 100/729 ticks, truncates to 0 ticks: PulseSynth plays "
                              "it as 65536 ticks, 91.0 s\n";
const std::string WaveWraps = ":6: warning: the tick length wraps at this note in WaveSynth's 16-bit arithmetic: 80000 "
                              "ticks play as 14464, 22.3 s\n";
const std::string PulseWraps = ":6: warning: the tick length wraps at this note in PulseSynth's 16-bit arithmetic: "
                               "80000 ticks play as 14464, 20.1 s\n";

const std::string DuetHour = ":11:16: warning: the tune lasts more than an hour on PulseSynth (2:57:46); the hour "
                             "passes during this note\n";

TEST(PlayedLengths, WarnOfTheEngineAndTickTheCommandPlaysWith) {
    const std::filesystem::path dir = cli_test::Scratch();
    cli_test::Write(dir / "pulse.tune", Pulse);
    cli_test::Write(dir / "wave.tune", Wave);
    cli_test::Write(dir / "plain.tune", Plain);
    cli_test::Write(dir / "wraps.tune", Wraps);
    struct Case {
        std::string args;
        std::string warning;  // after the file's name; empty: none
    };
    const std::vector<Case> cases = {
        // The tune's own engine and tick.
        {"check pulse.tune", "pulse.tune" + Truncates},
        {"check wave.tune", ""},
        {"check wraps.tune", "wraps.tune:2" + WaveWraps},
        // --engine in place of the tune's.
        {"info pulse.tune --engine wave", ""},
        {"info wave.tune --engine pulse", "wave.tune" + Truncates},
        {"render pulse.tune --engine wave --end-time 0.01 -o out.wav --force", ""},
        {"render wave.tune --engine pulse --end-time 0.01 -o out.wav --force", "wave.tune" + Truncates},
        {"play pulse.tune --engine wave --end-time 0.01", ""},
        {"play wave.tune --engine pulse --end-time 0.01", "wave.tune" + Truncates},
        {"export pulse.tune --engine wave -o out.mid --force", ""},
        {"export wave.tune --engine pulse -o out.mid --force", "wave.tune" + Truncates},
        {"trace pulse.tune --engine wave --end-time 0.01", ""},
        {"trace wave.tune --engine pulse --end-time 0.01", "wave.tune" + Truncates},
        // --tick in place of the tune's starting tick length.
        {"check wraps.tune --tick 100", ""},
        {"check plain.tune --tick 40000", "plain.tune:1" + WaveWraps},
        {"info plain.tune --tick 40000", "plain.tune:1" + WaveWraps},
        {"score wraps.tune --tick 100", ""},
        {"score plain.tune --tick 40000", "plain.tune:1" + WaveWraps},
        {"render wraps.tune --tick 100 --end-time 0.01 -o out.wav --force", ""},
        {"export plain.tune --tick 40000 -o out.mid --force", "plain.tune:1" + WaveWraps},
        // Both at once.
        {"info plain.tune --engine pulse --tick 40000", "plain.tune:1" + PulseWraps},
        {"info - --engine pulse < wave.tune", "<stdin>" + Truncates},
        // A built-in tune by name: its own tune file's warnings, where the command plays it otherwise.
        {"check duet", ""},
        {"info trio --engine pulse", ""},
        {"check duet --tick 40000", "duet.tune" + DuetHour},
        {"render duet --tick 40000 --end-time 0.01 -o out.wav --force", "duet.tune" + DuetHour},
        {"info trio --engine pulse --tick 40000", "trio.tune:16:18: warning: the tune lasts more than an hour on PulseSynth (2:35:25)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = cli_test::Speaker(c.args, dir, "SDL_AUDIODRIVER=dummy");
        EXPECT_EQ(r.status, 0) << r.err;
        if (c.warning.empty()) {
            EXPECT_EQ(r.err.find("warning:"), std::string::npos) << r.err;
        } else {
            EXPECT_NE(r.err.find(c.warning), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("warning:"), r.err.rfind("warning:")) << r.err;  // that one alone
        }
    }
    // Check counts a built-in tune's warnings as a file's.
    EXPECT_TRUE(cli_test::Speaker("check duet --tick 40000", dir).err.ends_with("speaker: duet: 1 warning\n"));
}

}  // namespace
