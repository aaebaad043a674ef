/*
 * Turns a recorded Diagnostic into a severity and an English sentence, and keeps diagnostics in a
 * log of fixed size. The log asks for the severity of each entry as it is recorded, so its error
 * count depends on the same table callers can query. Sentences are built only on request from the
 * fields stored in the Diagnostic, which is why those must be filled in when the problem occurs.
 */
#include "music/diagnostic.hpp"

#include <cstdio>

namespace music {
namespace {

// Printable ASCII appears in quotes, anything else as hex. Where char is signed, bytes from 0x80
// up are negative and fail the first test; the cast then keeps them to two digits, 0xE9 rather
// than 0xFFFFFFE9.
std::string Quoted(char c) {
    char buf[32];
    if (c >= 0x20 && c < 0x7F) std::snprintf(buf, sizeof buf, "'%c'", c);
    else std::snprintf(buf, sizeof buf, "byte 0x%02X", static_cast<unsigned char>(c));
    return buf;
}

// An accidental of 0 means none and must not be appended, as it would put a NUL into the name.
std::string NoteName(const Diagnostic& d) {
    std::string name(1, d.character);
    if (d.accidental != 0) name += d.accidental;
    return name;
}

}  // namespace

// There is no default label, so compilers can warn when a new Problem is not sorted here. A value
// outside the enumerators counts as an Error.
Severity SeverityOf(Problem p) {
    switch (p) {
        case Problem::DurationZero:
        case Problem::CbIsRest:
        case Problem::AfterTickLength:
        case Problem::OctaveMarkIgnored:
            return Severity::Warning;
        case Problem::UnknownCharacter:
        case Problem::StrayAccidental:
        case Problem::DivisorZero:
        case Problem::DurationOutOfRange:
        case Problem::PitchTooHigh:
        case Problem::LengthOutOfRange:
        case Problem::FactorTooLarge:
        case Problem::ScoreFull:
        case Problem::NoRoomForTickEvent:
            return Severity::Error;
    }
    return Severity::Error;
}

std::string Describe(const Diagnostic& d) {
    switch (d.problem) {
        case Problem::UnknownCharacter:
            return Quoted(d.character) + " is not part of the notation; skipped";
        case Problem::StrayAccidental:
            return Quoted(d.character) + " is an accidental only directly after a note letter; skipped";
        case Problem::DivisorZero:
            return "'/0' divides by zero; the duration stays as it was";
        case Problem::DurationZero:
            return "the duration becomes zero; the notes and rests after it add nothing";
        case Problem::DurationOutOfRange:
            return "this mark would take the duration beyond 32767 in numerator or denominator; ignored";
        case Problem::PitchTooHigh: {
            char buf[160];
            // Pitch is octave * 12 + pitch class, so the limit quoted here is 5 * 12 + 3 = 63. The
            // name has at most two characters and each number at most three digits, so the text
            // fits buf.
            std::snprintf(buf, sizeof buf,
                          "%s of octave %u (pitch %u) is too high: D of octave 5 (pitch 63) is the "
                          "highest note; the note is left out",
                          NoteName(d).c_str(), unsigned{d.octave}, unsigned{d.pitch});
            return buf;
        }
        case Problem::LengthOutOfRange:
            return "this note's length against the chords under it leaves the range of a length "
                   "(terms up to 32767); the note is left out";
        case Problem::FactorTooLarge:
            return "this note needs a change of length by a factor with a term above 255 "
                   "between chords; the note is left out";
        case Problem::ScoreFull:
            return "the score is full (20001 events); the note is left out";
        case Problem::CbIsRest:
            return "'Cb' is read as a rest, not as the B below";
        case Problem::AfterTickLength:
            return "voice " + std::to_string(d.voice) +
                   " gets its first note after the tick length is set; it starts after the tick event";
        case Problem::OctaveMarkIgnored:
            // Any character other than 'u' gets the 'd' sentence.
            return d.character == 'u' ? "'u' at octave 8, the highest, is ignored"
                                      : "'d' at octave 0, the lowest, is ignored";
        case Problem::NoRoomForTickEvent:
            return "the score is full (20001 events) and has no room for the tick event; the tick length is "
                   "not set, so the score plays at the engine's own";
    }
    return "unknown problem";
}

// Errors are counted before the capacity check, so dropped ones count too: 70 errors in an empty
// log leave 64 entries, 6 dropped and an error count of 70.
void DiagnosticLog::Record(const Diagnostic& d) {
    if (SeverityOf(d.problem) == Severity::Error) ++errors_;
    if (size_ < Capacity) items_[size_++] = d;
    else ++dropped_;
}

}  // namespace music
