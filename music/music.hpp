#pragma once
// The Music library: builds one Score from notation lines of up to three
// voices and hands it to an engine. All storage is fixed; nothing allocates.
#include <cstdint>
#include <optional>

#include "music/diagnostic.hpp"
#include "music/note_observer.hpp"
#include "music/rational.hpp"
#include "music/score.hpp"
#include "music/engine.hpp"

namespace music {

class Music {
public:
    Music();                                // no engine: Play does nothing
    explicit Music(music::Engine& engine);  // Play hands the score to it

    // Entry points. A line is `count` characters; it ends at its first NUL
    // or at the count, whichever comes first.
    void Voice1(const char* line, std::uint16_t count) { ParseLine(1, line, count); }
    void Voice2(const char* line, std::uint16_t count) { ParseLine(2, line, count); }
    void Voice3(const char* line, std::uint16_t count) { ParseLine(3, line, count); }
    void SetTickLength(std::uint16_t tickLength);
    void Play();

    // The steps below are public so that tests can drive them one by one.
    void ParseLine(std::uint8_t voice, const char* line, std::uint16_t count);
    std::uint8_t ReadNote(const char* line, std::uint16_t count, std::uint16_t& i) const;
    void AddNote(std::uint8_t voice, std::uint8_t pitch, Rational length);
    bool PutScale(std::uint16_t at, Rational from, Rational to);
    bool SplitChord(std::uint16_t at, Rational first, Rational whole);
    void InsertEvent(std::uint16_t at);
    void DeleteEvent(std::uint16_t at);
    void MergeScaleEvents(std::uint16_t from);

    const Score& score() const { return score_; }
    // Direct access, for tests and tools that lay out or change events by hand.
    Score& score() {
        ++edits_;
        return score_;
    }
    const VoiceState& voice(std::uint8_t v) const { return voices_[v - 1]; }
    VoiceState& voice(std::uint8_t v) { return voices_[v - 1]; }
    const DiagnosticLog& diagnostics() const { return log_; }
    void ClearDiagnostics() { log_.Clear(); }
    // Largest event count seen while building, EndEvent not counted.
    std::uint16_t peakCount() const { return peak_; }
    // Told of each note placed from now on; nullptr (the default) for none.
    void SetNoteObserver(NoteObserver* observer) { observer_ = observer; }
    NoteObserver* noteObserver() const { return observer_; }

    // Pitch class of each natural note, indexed by letter - 'A'.
    static constexpr std::uint8_t LetterTable[7] = {10, 12, 1, 3, 5, 6, 8};

private:
    // Opens n blank events at `at`, or refuses (and says so) when they do not fit.
    bool Insert(std::uint16_t at, std::uint16_t n = 1);
    bool HasRoomFor(int inserts) const { return score_.count + inserts <= MaxEvents - 1; }
    // A split's factors and the events it inserts, worked out before any edit
    // so that the room asked for is exactly the room used.
    struct SplitPlan {
        Rational toFirst{1, 1};  // whole -> first, before the first part
        Rational toRest{1, 1};   // first -> rest, between the parts; 1/1: equal parts, none
        Rational back{1, 1};     // rest -> whole, after the second part
        std::uint16_t inserts = 0;
        std::optional<Problem> refusal{};
    };
    // Plans are filled in place: built in a callee's frame and copied out,
    // their narrow fields cost a store-forwarding stall per note.
    static void PlanSplit(Rational first, Rational whole, SplitPlan& split);
    bool WriteSplit(std::uint16_t at, const SplitPlan& split);
    struct NotePlan {
        enum End { Filled, Append, Split } end = Filled;
        std::uint16_t pos = 0;  // where the note's last step happens
        Rational held{1, 1};    // chordLength at pos
        Rational left{0, 1};    // what is left of the note there
        Rational toNew{1, 1};   // Append: held -> left before the new chord; 1/1: none
        SplitPlan split{};      // Split: how the chord at pos is cut
        std::optional<Problem> refusal{};  // why the note cannot be placed whole
    };
    static void Refuse(NotePlan& plan, Problem p) { plan.refusal = p; }
    void PlanNote(const VoiceState& v, Rational length, NotePlan& plan) const;
    void Report(Problem p);
    void ReportNote(Problem p, std::uint8_t octave, std::uint8_t pitch);

    Score score_{};
    VoiceState voices_[MaxVoices];
    music::Engine* engine_ = nullptr;
    NoteObserver* observer_ = nullptr;
    DiagnosticLog log_;
    std::uint16_t peak_ = 0;
    // Changes to the events' kinds or factors, the only things a note's plan
    // reads. A note refused once is refused again, without walking the score,
    // while nothing it depends on has changed: a voice far behind the others
    // would otherwise walk to the end for every one of a row of bad notes.
    std::uint32_t edits_ = 0;
    struct Refusal {
        std::uint32_t edits;
        std::uint16_t position;
        Rational chordLength, length;
        std::optional<Problem> problem;
    };
    Refusal refused_[MaxVoices]{};
    // Where the parser stands, for diagnostics.
    struct {
        std::uint8_t voice = 0;
        std::uint16_t column = 0;
        char character = 0;
        char accidental = 0;
    } at_;
};

}  // namespace music
