// The notation: one left-to-right pass over a line for one voice, with at
// most one character of lookahead.
#include "music/music.hpp"

namespace music {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return c >= 'A' && c <= 'G'; }

// Highest pitch the engines' 64-entry tables can play: D of octave 5.
constexpr std::uint8_t HighestPitch = 63;

}  // namespace

// Returns the pitch class counted from 1, or 0 for a rest, and leaves i after the letter and at
// most one accidental. In C## the second # stays behind for ParseLine to report.
std::uint8_t Music::ReadNote(const char* line, std::uint16_t count, std::uint16_t& i) const {
    const char c = line[i++];
    if (!IsLetter(c)) return 0;  // 'R'; ParseLine hands over nothing else
    std::uint8_t pc = LetterTable[c - 'A'];
    if (i < count) {
        if (line[i] == '#') {
            ++pc;
            ++i;
        } else if (line[i] == 'b') {
            --pc;
            ++i;
        }
    }
    return pc;
}

// Works on copies of duration, octave and lastPitchClass and stores them at the end, so they carry
// over to the voice's next line. position is not copied, because Insert and DeleteEvent move it in
// voices_.
void Music::ParseLine(std::uint8_t voice, const char* line, std::uint16_t count) {
    if (voice < 1 || voice > MaxVoices) return;
    VoiceState& v = voices_[voice - 1];
    Rational duration = v.duration;
    std::uint8_t octave = v.octave;
    std::uint8_t lastPitchClass = v.lastPitchClass;
    const std::uint16_t start = v.position;

    at_.voice = voice;
    std::uint16_t i = 0;
    while (i < count && line[i] != '\0') {
        const char c = line[i];
        at_.column = i;
        at_.character = c;
        // Cleared so that an earlier note's accidental does not linger for this character.
        at_.accidental = 0;
        if (c == ' ') {
            ++i;
        } else if (c == '*' || c == '/') {
            // Without a digit the factor is 2. Only one digit is read: *12 multiplies by 1 and
            // leaves the 2 as an unknown character.
            std::int16_t f = 2;
            if (i + 1 < count && IsDigit(line[i + 1])) {
                f = static_cast<std::int16_t>(line[i + 1] - '0');
                i = static_cast<std::uint16_t>(i + 2);
            } else {
                ++i;
            }
            if (c == '/' && f == 0) {
                Report(Problem::DivisorZero);
                continue;
            }
            const Rational factor{f, 1};
            std::optional<Rational> d = c == '*' ? TryMul(factor, duration) : TryDiv(duration, factor);
            if (!d) {
                Report(Problem::DurationOutOfRange);
                continue;
            }
            // No factor brings a zero length back, so only the step from nonzero to zero is
            // reported.
            if (d->num == 0 && duration.num != 0) Report(Problem::DurationZero);
            duration = *d;
        } else if (c == '3') {
            ++i;
            std::optional<Rational> d = TryDiv(duration, Rational{3, 1});
            if (d) duration = *d; else Report(Problem::DurationOutOfRange);
        } else if (c == 'u') {
            if (octave < 8) ++octave; else Report(Problem::OctaveMarkIgnored);
            ++i;
        } else if (c == 'd') {
            if (octave > 0) --octave; else Report(Problem::OctaveMarkIgnored);
            ++i;
        } else if (c == 'R' || IsLetter(c)) {
            const std::uint16_t noteEnd = i;
            const std::uint8_t pc = ReadNote(line, count, i);
            if (i > noteEnd + 1) at_.accidental = line[noteEnd + 1];
            // A rest leaves octave and lastPitchClass alone, so the next note is still placed
            // relative to the note before the rest.
            if (pc == 0) {
                if (c == 'C') Report(Problem::CbIsRest);
                AddNote(voice, 0, duration);
                continue;
            }
            std::uint8_t chosen = octave;
            // Moves the octave by one when the classes lie more than six apart, which picks the
            // nearer note: after class 12 in octave 3 (pitch 48), class 1 gives d = -11, hence
            // octave 4 and pitch 49.
            if (lastPitchClass != 0) {
                const int d = pc - lastPitchClass;
                if (d > 6 && chosen > 0) --chosen;
                else if (d < -6 && chosen < 8) ++chosen;
            }
            const auto pitch = static_cast<std::uint8_t>(chosen * 12 + pc);
            if (pitch > HighestPitch) {
                ReportNote(Problem::PitchTooHigh, chosen, pitch);
                continue;  // the note is left out; the voice stays as before it
            }
            octave = chosen;
            lastPitchClass = pc;
            AddNote(voice, pitch, duration);
        } else {
            Report(c == '#' || c == 'b' ? Problem::StrayAccidental : Problem::UnknownCharacter);
            ++i;
        }
    }
    v.duration = duration;
    v.octave = octave;
    v.lastPitchClass = lastPitchClass;
    // Joins neighbouring ScaleEvents from where the line began: 2/1 followed by 1/2 cancels, and
    // both go.
    MergeScaleEvents(start);
    // What follows (a direct AddNote, SetTickLength) is no longer in this line.
    at_ = {};
}

}  // namespace music
