/*
 * Turns the first RTTTL ringtone of a text into one voice of timed notes, which Finish sorts out
 * into diagnostics or a finished tune. Run splits the text at its first two colons, feeds the
 * settings between them to Setting and then each comma-separated item after them to Setting or
 * Note. Both work on the same running defaults, so an item's effect depends on what was read
 * before it and the text must be taken in order. Mistakes are collected with their places and
 * reading goes on with the next item, until the reader is full or the note cap is passed.
 */
#include "imports/rtttl.hpp"

#include <cctype>
#include <optional>

#include "imports/text_reader.hpp"

namespace imports {
namespace {

constexpr int MaxDots = 4;
constexpr std::uint32_t MaxBeats = 9999;

// Line ends count as blanks, so a ringtone's notes may run over several lines.
bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }
// The cast to unsigned char matters: std::tolower is undefined for the negative values a plain
// char can hold.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool IsLength(std::uint32_t d) { return d == 1 || d == 2 || d == 4 || d == 8 || d == 16 || d == 32 || d == 64; }

// The values that hold where the ringtone names none; a valid setting replaces one of them for the
// notes after it.
struct Settings {
    std::uint32_t duration = 4, octave = 6, beats = 63;
};

class RtttlReader {
public:
    RtttlReader(const tunefile::Source& source, const ImportSettings& settings)
        : reader_(source), settings_(settings), text_(source.text()) {}
    TextImport Run();

private:
    // The digits at i (blanks skipped before them), or none; i moves past them.
    std::optional<std::uint32_t> Number(std::size_t& i, std::size_t end) {
        while (i < end && Blank(text_[i])) ++i;
        if (i >= end || !Digit(text_[i])) return std::nullopt;
        std::uint32_t n = 0;
        // The cap keeps the product within 32 bits however many digits follow, and lies above
        // every limit the callers check, so a huge number is still refused and not wrapped into
        // range. All its digits are consumed either way.
        for (; i < end && Digit(text_[i]); ++i) n = std::min<std::uint32_t>(n * 10 + static_cast<std::uint32_t>(text_[i] - '0'), 100000);
        return n;
    }
    // `amongNotes` tells a setting found between notes from one in the header; it only affects
    // which place is kept for the tempo.
    void Setting(std::size_t from, std::size_t end, bool amongNotes);
    void Note(std::size_t from, std::size_t end);

    TextReader reader_;
    const ImportSettings& settings_;
    std::string_view text_;
    Settings now_;
    // Filled as reading goes on and moved out at the end of Run, so a reader serves for one run.
    ReadSource source_;
    std::size_t notes_ = 0;
    bool tempoGiven_ = false;
};

// "d=8", "o = 5", "b=140": from..end holds one item of the settings.
void RtttlReader::Setting(std::size_t from, std::size_t end, bool amongNotes) {
    std::size_t i = from;
    while (i < end && Blank(text_[i])) ++i;
    // A blank item, as after a doubled comma, is no mistake in the settings.
    if (i == end) return;
    const std::size_t keyAt = i;
    const char key = Lower(text_[i++]);
    while (i < end && Blank(text_[i])) ++i;
    if (i >= end || text_[i] != '=') {
        reader_.Error(keyAt, "a setting is d=, o= or b= with a number, as in d=4,o=6,b=63");
        return;
    }
    ++i;
    const std::size_t valueAt = i;
    const std::optional<std::uint32_t> v = Number(i, end);
    while (i < end && Blank(text_[i])) ++i;
    // Checked before the value, so an unknown setting gets a warning whatever stands after its
    // '=', while one without '=' has already been refused as an error.
    if (key != 'd' && key != 'o' && key != 'b') {
        reader_.Warning(keyAt, "unknown setting " + Character(text_[keyAt]) + " ignored (d=, o= and b= are the settings)");
        return;
    }
    // Points at what follows the number if there is one, else at where it should start: for "d=8x"
    // that is the x.
    if (!v || i != end) {
        reader_.Error(v ? i : valueAt, std::string(1, key) + "= takes a whole number");
        return;
    }
    switch (key) {
        case 'd':
            if (!IsLength(*v)) reader_.Error(valueAt, "d= is a note's length: 1, 2, 4, 8, 16, 32 or 64 (a whole note divided by it), not " + std::to_string(*v));
            else now_.duration = *v;
            break;
        case 'o':
            if (*v > 9) reader_.Error(valueAt, "o= is an octave, 0 to 9 (octave 4 holds A 440 Hz), not " + std::to_string(*v));
            else now_.octave = *v;
            break;
        default:
            if (*v < 1 || *v > MaxBeats) {
                reader_.Error(valueAt, "b= is beats (quarter notes) a minute, 1 to " + std::to_string(MaxBeats) + ", not " + std::to_string(*v));
            } else {
                now_.beats = *v;
                // The place kept here is where a warning about the tune's total time will point.
                // In the header the last valid b= wins; among the notes only the first counts, and
                // only if the header gave none.
                if (!amongNotes || !tempoGiven_) {
                    const auto [line, column] = reader_.Place(keyAt);
                    source_.tempoLine = line;
                    source_.tempoColumn = column;
                }
                tempoGiven_ = true;
            }
            break;
    }
}

// "8c#.6", "4p", "a": from..end holds one note command.
void RtttlReader::Note(std::size_t from, std::size_t end) {
    std::size_t i = from;
    const std::size_t lengthAt = i;
    std::uint32_t length = now_.duration;
    if (const std::optional<std::uint32_t> d = Number(i, end)) {
        if (!IsLength(*d)) {
            reader_.Error(lengthAt, "a note's length is 1, 2, 4, 8, 16, 32 or 64 (a whole note divided by it), not " +
                                        std::to_string(*d));
            return;
        }
        length = *d;
    }
    while (i < end && Blank(text_[i])) ++i;
    if (i >= end) {
        reader_.Error(lengthAt, "a length without a note: a note is c, d, e, f, g, a, b (or h), or p for a pause");
        return;
    }
    const std::size_t letterAt = i;
    static constexpr int Semitones[] = {9, 11, 0, 2, 4, 5, 7};  // a to g
    const char letter = Lower(text_[i++]);
    // Stays -1 for a pause, which the checks below use to refuse a sharp on it.
    int semitone = -1;
    if (letter >= 'a' && letter <= 'g') semitone = Semitones[letter - 'a'];
    else if (letter == 'h') semitone = 11;
    else if (letter != 'p') {
        reader_.Error(letterAt, Character(text_[letterAt]) + " is not a note: a note is c, d, e, f, g, a, b (or h), or p for a pause");
        return;
    }
    int dots = 0;
    std::optional<std::uint32_t> octave;
    bool sharp = false;
    for (; i < end; ++i) {
        const char c = text_[i];
        if (Blank(c)) continue;
        // A sharp must come straight after the letter, blanks aside: "c#6" is read, "c6#" falls
        // through to the error.
        if (c == '#' && semitone >= 0 && !sharp && !octave && dots == 0) {
            sharp = true;
        } else if (c == '.') {
            if (++dots > MaxDots) {
                reader_.Error(i, "a note takes at most " + std::to_string(MaxDots) + " dots");
                return;
            }
        } else if (Digit(c) && !octave) {
            octave = static_cast<std::uint32_t>(c - '0');
        } else {
            reader_.Error(i, Character(c) + (Digit(c) ? " is a second octave: a note takes one digit after its letter"
                                                      : " is not part of a note ([length] letter [#] [octave] [.])"));
            return;
        }
    }
    // Pauses count too. Going past the cap also ends the loop in Run, so this error is given once.
    if (++notes_ > MaxNotes) {
        reader_.Error(letterAt, "more than " + std::to_string(MaxNotes) + " notes: a tune holds no more");
        return;
    }
    // Each dot adds half of what the last added: 3/2, 7/4, ...
    const Fraction dotted(2 * (std::int64_t{1} << dots) - 1, std::int64_t{1} << dots);
    // A whole note is 4 quarters: "8c." gives 4/8 * 3/2 = 3/4 of a quarter note.
    const Fraction quarters = Fraction(4, length) * dotted;
    // A MIDI key, or -1 for a pause: "a4" gives 12 * (4 + 1) + 9 = 69. A sharp on b runs on into
    // the next octave, so "b#4" would be 72, though only "b#4" order is read.
    const int key = semitone < 0 ? -1 : 12 * (static_cast<int>(octave.value_or(now_.octave)) + 1) + semitone + (sharp ? 1 : 0);
    const auto [line, column] = reader_.Place(letterAt);
    // Each note carries the tempo in force when it was read, so a later b= leaves it alone.
    source_.voices[0].push_back({key, quarters, now_.beats, line, column});
}

TextImport RtttlReader::Run() {
    // Once this holds, both colons exist, so the two searches below cannot come back empty.
    if (!LooksLikeRtttl(text_))
        throw NotTheFormat("not an RTTTL ringtone (NAME:d=4,o=6,b=63:NOTES, the settings optional)");
    const std::size_t nameEnd = text_.find(':');
    const std::size_t settingsEnd = text_.find(':', nameEnd + 1);
    std::size_t nameStart = 0;
    while (nameStart < nameEnd && Blank(text_[nameStart])) ++nameStart;
    std::size_t nameStop = nameEnd;
    while (nameStop > nameStart && Blank(text_[nameStop - 1])) --nameStop;
    const std::string name = Printable(text_.substr(nameStart, nameStop - nameStart));

    source_.kind = "the ringtone";
    {
        // Without any b= the tempo's place is the start of the settings.
        const auto [line, column] = reader_.Place(nameEnd + 1);
        source_.tempoLine = line;
        source_.tempoColumn = column;
    }
    for (std::size_t i = nameEnd + 1; i < settingsEnd && !reader_.full();) {
        const std::size_t comma = std::min(text_.find(',', i), settingsEnd);
        Setting(i, comma, false);
        i = comma + 1;
    }
    // Built before the notes are read, so it quotes the header's values and not changes made among
    // the notes.
    source_.comments.push_back("Ringtone " + (name.empty() ? std::string("(no name)") : "'" + name + "'") +
                               ": d=" + std::to_string(now_.duration) + ", o=" + std::to_string(now_.octave) +
                               ", b=" + std::to_string(now_.beats) + ".");

    // The notes run to the end, or to a line that starts another ringtone.
    std::size_t end = text_.size();
    for (std::size_t nl = text_.find('\n', settingsEnd); nl != std::string_view::npos; nl = text_.find('\n', nl + 1)) {
        const std::size_t lineEnd = std::min(text_.find('\n', nl + 1), text_.size());
        // A colon has no place in a note or a setting, so one on a later line marks a new name.
        if (text_.substr(nl + 1, lineEnd - nl - 1).find(':') != std::string_view::npos) {
            std::size_t at = nl + 1;
            while (at < lineEnd && Blank(text_[at])) ++at;
            reader_.Warning(at, "another ringtone starts here and is left out: speaker import takes the first");
            end = nl;
            break;
        }
    }
    for (std::size_t i = settingsEnd + 1; i < end && !reader_.full() && notes_ <= MaxNotes;) {
        // Bounded by `end`, as the next comma may belong to the ringtone left out.
        const std::size_t comma = std::min(text_.find(',', i), end);
        std::size_t first = i;
        while (first < comma && Blank(text_[first])) ++first;
        if (first == comma) {
            // Nothing is said of a comma that closes the list, since the loop ends after it.
            if (comma < end) reader_.Warning(comma, "an empty note between commas is skipped");
        } else if (text_.substr(first, comma - first).find('=') != std::string_view::npos) {
            Setting(first, comma, true);
        } else {
            Note(first, comma);
        }
        i = comma + 1;
    }
    return Finish(reader_, std::move(source_), settings_);
}

}  // namespace

bool LooksLikeRtttl(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && Blank(text[i])) ++i;
    const std::size_t lineEnd = std::min(text.find('\n', i), text.size());
    const std::size_t first = text.find(':', i);
    // Also covers no colon at all, as npos is larger than any line end.
    if (first >= lineEnd) return false;
    const std::size_t second = text.find(':', first + 1);
    if (second >= lineEnd) return false;
    // The settings are empty or hold key=value pairs.
    const std::string_view settings = text.substr(first + 1, second - first - 1);
    // The first character that is not blank decides: "Note: see: this" is refused for want of a
    // '=', while "Name::8c" passes with empty settings.
    for (char c : settings)
        if (!Blank(c)) return settings.find('=') != std::string_view::npos;
    return true;
}

TextImport ImportRtttl(const tunefile::Source& source, const ImportSettings& settings) {
    return RtttlReader(source, settings).Run();
}

}  // namespace imports
