#pragma once
// What the library refused or read in an unusual way. The library never
// stops or throws: it records one of these and carries on with the score
// intact, and callers (the tune reader, the CLI) report them.
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace music {

enum class Problem : std::uint8_t {
    UnknownCharacter,   // skipped
    StrayAccidental,    // '#' or 'b' not directly after a letter: skipped
    DivisorZero,        // '/0': duration unchanged
    DurationZero,       // '*0': later notes of the voice add nothing
    DurationOutOfRange, // mark refused: duration unchanged
    PitchTooHigh,       // note left out
    LengthOutOfRange,   // note left out: a chord length would leave the range
    FactorTooLarge,     // note left out: needs a ScaleEvent term above 255
    ScoreFull,          // note left out
    CbIsRest,           // 'Cb' placed as a rest
    AfterTickLength,    // voice's first note came after SetTickLength
    NoRoomForTickEvent, // SetTickLength on a full score: no TickEvent written
    OctaveMarkIgnored,  // 'u' at octave 8 or 'd' at octave 0: nothing changes
};

enum class Severity : std::uint8_t { Warning, Error };

struct Diagnostic {
    Problem problem;
    std::uint8_t voice;       // 1..3; 0 for the score as a whole (SetTickLength)
    std::uint16_t column;     // index of the offending character in the line
    char character;           // the character at column (the letter for notes)
    char accidental;          // '#', 'b' or 0, for notes
    std::uint8_t octave;      // for notes
    std::uint8_t pitch;       // for notes: octave * 12 + pitch class
};

Severity SeverityOf(Problem p);
// One sentence, no location and no severity: "'x' is not part of the notation; skipped".
std::string Describe(const Diagnostic& d);

// Fixed storage: the first Capacity diagnostics are kept, the rest counted.
class DiagnosticLog {
public:
    static constexpr std::size_t Capacity = 64;
    void Record(const Diagnostic& d);
    void Clear() { size_ = 0; dropped_ = 0; errors_ = 0; }
    std::span<const Diagnostic> entries() const { return {items_.data(), size_}; }
    std::size_t dropped() const { return dropped_; }
    std::size_t errors() const { return errors_; }  // kept and dropped
private:
    std::array<Diagnostic, Capacity> items_{};
    std::size_t size_ = 0;
    std::size_t dropped_ = 0;
    std::size_t errors_ = 0;
};

}  // namespace music
