/*
 * Turns the PLAY statements of a BASIC program, or one bare PLAY string, into notes and rests for
 * each voice. Run first gathers the statements: ReadProgram goes line by line, ReadLine steps over
 * what isn't a PLAY, and ReadPlay collects the quoted strings with their offsets. It then performs
 * them in file order: RestUntil brings a voice up to the latest one, and Play carries out the
 * string's commands, storing its notes through Add. Octave, length, tempo and elapsed time stay
 * with each voice from one statement to the next, so the order matters. Errors go to reader_ and
 * reading goes on until that is full; Finish makes the result.
 */
#include "imports/basic_play.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

#include "imports/text_reader.hpp"

namespace imports {
namespace {

constexpr int MaxDots = 4;

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }
// The cast matters: toupper is undefined for a negative char, which bytes above 127 can be.
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }
// The signs $ % ! # count as part of a word, as they can end a BASIC name, so PLAY$ is not taken
// for the keyword PLAY.
bool WordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '$' || c == '%' || c == '!' || c == '#' || c == '_'; }

// The characters of one string, each with its offset in the source.
struct Char {
    char c;
    std::size_t offset;
};
using PlayString = std::vector<Char>;

// One PLAY. A voice left out, as the first is in PLAY ,"C", has no value; that differs from an
// empty string, which still brings its voice up to the others.
struct Statement {
    std::array<std::optional<PlayString>, music::MaxVoices> voices;
};

// A voice's settings and clock. They outlive the string that set them: an O2 in one PLAY still
// holds in that voice's next.
struct Voice {
    int octave = 4;
    std::uint32_t length = 4;  // a whole note divided by it
    std::uint32_t tempo = 120;
    Fraction sounds{7, 8};     // of each note's length: MN
    // Time is kept in minutes, not quarter notes, because each voice has its own tempo and only
    // minutes can be compared between them.
    long double minutes = 0;   // its time so far
    // The same time as a fraction, so that voices line up without rounding. Once it is empty it
    // stays so, and RestUntil works from `minutes` instead.
    std::optional<Fraction> exactMinutes = Fraction(0);
};

class PlayReader {
public:
    PlayReader(const tunefile::Source& source, const ImportSettings& settings) : reader_(source), settings_(settings), text_(source.text()) {}
    TextImport Run(PlayText kind);

private:
    std::vector<Statement> ReadProgram();
    void ReadLine(std::size_t from, std::size_t end, std::vector<Statement>& out);
    std::size_t ReadPlay(std::size_t p, std::size_t end, std::vector<Statement>& out);
    void Play(std::size_t v, const PlayString& s);
    void Add(std::size_t v, int key, Fraction quarters, std::size_t offset);
    void RestUntil(std::size_t v, const Voice& latest);

    TextReader reader_;
    // A reference, as text_ is a view: what the caller passed in must outlive the reader.
    const ImportSettings& settings_;
    std::string_view text_;
    std::array<Voice, music::MaxVoices> voices_;
    ReadSource source_;
    // Notes and pauses placed so far in all voices together, held against MaxNotes.
    std::size_t notes_ = 0;
    std::optional<std::size_t> firstOther_;  // the first statement not run
    bool tempoPlaced_ = false;
    bool warnedVolume_ = false;
};

// Whether `word`, given in capitals, stands at p in either case and ends there. It doesn't look at
// the character before p, so a caller that scans through text must check that itself. Needs p <=
// end, since end - p is unsigned.
bool WordAt(std::string_view text, std::size_t p, std::size_t end, std::string_view word) {
    if (end - p < word.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if (Upper(text[p + k]) != word[k]) return false;
    return p + word.size() == end || !WordCharacter(text[p + word.size()]);
}

// Past the statement at p: to its ':' (outside strings) or the line's end.
std::size_t StatementEnd(std::string_view text, std::size_t p, std::size_t end) {
    bool quoted = false;
    for (; p < end; ++p) {
        if (text[p] == '"') quoted = !quoted;
        else if (text[p] == ':' && !quoted) return p;
    }
    return end;
}

// Past the statement at p, as StatementEnd, or past a THEN or ELSE in it:
// the PLAY of `IF K THEN PLAY "C" ELSE PLAY "D"` is taken too (once each).
std::size_t ClauseEnd(std::string_view text, std::size_t p, std::size_t end) {
    // A ':' or a THEN inside quotes is text, not structure, so it must not end the clause.
    bool quoted = false;
    for (; p < end; ++p) {
        const char c = text[p];
        if (c == '"') quoted = !quoted;
        else if (quoted) continue;
        else if (c == ':') return p;
        else if ((p == 0 || !WordCharacter(text[p - 1])) && (WordAt(text, p, end, "THEN") || WordAt(text, p, end, "ELSE")))
            return p + 4;
    }
    return end;
}

// Reads the PLAY whose keyword is at p and returns where ReadLine goes on. After an error in a
// string the whole statement is dropped, including strings already read, and reading resumes at
// the next ':' or line end.
std::size_t PlayReader::ReadPlay(std::size_t p, std::size_t end, std::vector<Statement>& out) {
    const std::size_t keyword = p;
    p += 4;
    while (p < end && Blank(text_[p])) ++p;
    // PLAY ON, OFF and STOP trap events; nothing to hear.
    if (WordAt(text_, p, end, "ON") || WordAt(text_, p, end, "OFF") || WordAt(text_, p, end, "STOP"))
        return StatementEnd(text_, p, end);
    Statement st;
    std::size_t voice = 0;
    bool any = false;
    while (true) {
        while (p < end && Blank(text_[p])) ++p;
        if (p >= end || text_[p] == ':') break;
        if (text_[p] == '\'') {  // a comment to the line's end
            p = end;
            break;
        }
        // Stepping past ELSE lets ReadLine take what follows as a statement of its own, so `PLAY
        // "C" ELSE PLAY "D"` gives two.
        if (WordAt(text_, p, end, "ELSE")) {  // IF ... THEN PLAY "C" ELSE ...
            p += 4;
            break;
        }
        // Each comma moves on one voice whether or not a string came before it: "C",,"E" fills the
        // first and third and leaves the second without a value.
        if (text_[p] == ',') {
            if (++voice >= music::MaxVoices) {
                reader_.Error(p, "PLAY takes at most three strings, one for each voice");
                return StatementEnd(text_, p, end);
            }
            ++p;
            continue;
        }
        // A second string with no comma between fails here too, as the voice already has its
        // value.
        if (text_[p] != '"' || st.voices[voice]) {
            std::size_t stop = p;
            while (stop < end && WordCharacter(text_[stop])) ++stop;
            const std::string word = Printable(text_.substr(p, std::max(stop, p + 1) - p));
            reader_.Error(p, (st.voices[voice] ? "'" + word + "' follows the string: a comma goes between PLAY's strings"
                                               : "'" + word + "' is not a string in quotes: speaker import runs nothing of "
                                                 "the program, so it takes PLAY's strings only as they are written"));
            return StatementEnd(text_, p, end);
        }
        // A string, perhaps joined to more with '+'.
        PlayString s;
        while (true) {
            ++p;  // the opening quote
            // Each character keeps its own offset, so an error in a string joined from several
            // pieces still points at the right place in the source.
            for (; p < end && text_[p] != '"'; ++p) s.push_back({text_[p], p});
            if (p < end) ++p;  // a string may run to the line's end unclosed
            std::size_t q = p;
            while (q < end && Blank(text_[q])) ++q;
            // p stays just past the closing quote here; the blanks are passed over by the outer
            // loop.
            if (q >= end || text_[q] != '+') break;
            ++q;
            while (q < end && Blank(text_[q])) ++q;
            if (q >= end || text_[q] != '"') {
                p = q;
                std::size_t stop = p;
                while (stop < end && WordCharacter(text_[stop])) ++stop;
                reader_.Error(p, "'" + Printable(text_.substr(p, std::max(stop, p + 1) - p)) +
                                     "' is not a string in quotes: speaker import runs nothing of the program, so it "
                                     "takes PLAY's strings only as they are written");
                return StatementEnd(text_, p, end);
            }
            p = q;
        }
        st.voices[voice] = std::move(s);
        any = true;
    }
    if (!any) reader_.Error(keyword, "PLAY without a string");
    else out.push_back(std::move(st));
    return p;
}

// Reads one line, without its newline. Colons are skipped before each statement, which also
// guarantees progress: ClauseEnd would return at once if it began on one.
void PlayReader::ReadLine(std::size_t from, std::size_t end, std::vector<Statement>& out) {
    std::size_t p = from;
    while (p < end && Blank(text_[p])) ++p;
    while (p < end && Digit(text_[p])) ++p;  // the line number
    while (p < end && !reader_.full()) {
        while (p < end && (Blank(text_[p]) || text_[p] == ':')) ++p;
        if (p >= end || text_[p] == '\'' || WordAt(text_, p, end, "REM")) return;
        if (WordAt(text_, p, end, "PLAY")) {
            p = ReadPlay(p, end, out);
        } else {
            // Only the first such statement is kept, for the one warning Run gives at the end. END
            // is not counted, as leaving it out changes nothing that is heard.
            if (!firstOther_ && !WordAt(text_, p, end, "END")) firstOther_ = p;
            p = ClauseEnd(text_, p, end);
        }
    }
}

std::vector<Statement> PlayReader::ReadProgram() {
    std::vector<Statement> out;
    for (std::size_t from = 0; from < text_.size() && !reader_.full();) {
        // On a last line with no newline, find gives npos and min turns that into the text's end;
        // from then passes the size and the loop stops.
        const std::size_t end = std::min(text_.find('\n', from), text_.size());
        ReadLine(from, end, out);
        from = end + 1;
    }
    return out;
}

// Appends a note, or a rest where key is -1, and moves the voice's clock on. The tempo is stored
// with each note, so a later T leaves earlier ones alone. Two quarters at tempo 120 add 2/120, or
// 1/60 of a minute.
void PlayReader::Add(std::size_t v, int key, Fraction quarters, std::size_t offset) {
    Voice& voice = voices_[v];
    const auto [line, column] = reader_.Place(offset);
    source_.voices[v].push_back({key, quarters, voice.tempo, line, column});
    const Fraction minutes = quarters / Fraction(voice.tempo);
    voice.minutes += static_cast<long double>(minutes.num) / static_cast<long double>(minutes.den);
    if (voice.exactMinutes) voice.exactMinutes = CheckedAdd(*voice.exactMinutes, minutes);
}

// A rest that brings voice v to where `latest` has got.
void PlayReader::RestUntil(std::size_t v, const Voice& latest) {
    Voice& voice = voices_[v];
    const std::optional<Fraction> exactGap =
        voice.exactMinutes && latest.exactMinutes ? CheckedAdd(*latest.exactMinutes, Fraction(-voice.exactMinutes->num, voice.exactMinutes->den))
                                                  : std::nullopt;
    // Exact where its terms leave room to count it in quarter notes.
    if (exactGap && exactGap->num < (std::int64_t{1} << 40) && exactGap->den < (std::int64_t{1} << 40)) {
        const Fraction gap = *exactGap;
        // The latest voice itself has a gap of zero and gets no rest. Otherwise a gap of 1/60
        // minute at tempo 120 becomes a rest of two quarters, in this voice's own tempo.
        if (gap.num > 0) {
            source_.voices[v].push_back({-1, gap * Fraction(voice.tempo), voice.tempo, 0, 0});
            voice.minutes = latest.minutes;
            voice.exactMinutes = latest.exactMinutes;
        }
        return;
    }
    const long double gap = latest.minutes - voice.minutes;
    constexpr std::int64_t Fine = 7680;  // a rounded rest, in parts of a quarter note
    // Minutes times tempo gives quarters: 1/60 at tempo 120 is 2, or 15360 parts. A gap that
    // rounds to nothing places no rest and leaves the clock as it was.
    const std::int64_t parts = std::llround(gap * voice.tempo * Fine);
    if (parts <= 0) return;
    source_.voices[v].push_back({-1, Fraction(parts, Fine), voice.tempo, 0, 0});
    voice.minutes = latest.minutes;
    // The rest was rounded, so the exact time can no longer be vouched for.
    voice.exactMinutes.reset();
}

// Performs one string for voice v. The cursor j is shared by the lambdas below, each of which
// moves it past what it reads. After an error the loop goes on with the next command, so one pass
// can report several.
void PlayReader::Play(std::size_t v, const PlayString& s) {
    Voice& voice = voices_[v];
    std::size_t j = 0;
    auto blanks = [&] {
        while (j < s.size() && (Blank(s[j].c) || s[j].c == ';')) ++j;
    };
    // The number after a command, if any (blanks before it skipped).
    auto number = [&]() -> std::optional<std::uint32_t> {
        std::size_t k = j;
        while (k < s.size() && Blank(s[k].c)) ++k;
        if (k >= s.size() || !Digit(s[k].c)) return std::nullopt;
        std::uint32_t n = 0;
        // Stopping at 100000 keeps a long run of digits from overflowing, while every digit is
        // still consumed; the value is beyond all the ranges checked later, so it is refused
        // there.
        for (; k < s.size() && Digit(s[k].c); ++k) n = std::min<std::uint32_t>(n * 10 + static_cast<std::uint32_t>(s[k].c - '0'), 100000);
        j = k;
        return n;
    };
    auto dots = [&]() -> std::optional<int> {
        int d = 0;
        while (j < s.size() && (s[j].c == '.' || Blank(s[j].c))) {
            // A dot too many gives no value, and the callers then place no note.
            if (s[j].c == '.' && ++d > MaxDots) {
                reader_.Error(s[j].offset, "a note takes at most " + std::to_string(MaxDots) + " dots");
                return std::nullopt;
            }
            ++j;
        }
        return d;
    };
    // A note or pause of a whole note / `length`, dotted; a note sounds
    // for its part of that and rests the rest.
    auto place = [&](int key, std::uint32_t length, int dotCount, std::size_t offset) {
        // Counted before anything is stored. The error is given once, at the first note over the
        // limit; later ones are dropped silently.
        if (++notes_ > MaxNotes) {
            if (notes_ == MaxNotes + 1) reader_.Error(offset, "more than " + std::to_string(MaxNotes) + " notes: a tune holds no more");
            return;
        }
        // In quarter notes: length 8 gives 4/8, a half. Each dot multiplies by 3/2, so two dots
        // make 9/4 of the length.
        Fraction q(4, length);
        for (int k = 0; k < dotCount; ++k) q = q * Fraction(3, 2);
        // A pause, or a note under ML, is a single entry; splitting it would add a needless rest.
        if (key < 0 || voice.sounds == Fraction(1)) {
            Add(v, key, q, offset);
            return;
        }
        Add(v, key, q * voice.sounds, offset);
        // The rest is what remains of q, so the two add up to it exactly. A dotted quarter under
        // MN is 3/2: 21/16 sounded and 3/16 silent.
        Add(v, -1, q - q * voice.sounds, offset);
    };
    // The number a command must have, within low to high; otherwise the error is recorded and
    // nothing returned, so the caller leaves its setting unchanged. Call it with j just past the
    // command's letter.
    auto needs = [&](char command, std::size_t at, std::uint32_t low, std::uint32_t high, const char* what) -> std::optional<std::uint32_t> {
        std::size_t k = j;
        while (k < s.size() && Blank(s[k].c)) ++k;
        if (k < s.size() && s[k].c == '=') {
            reader_.Error(s[k].offset, std::string(1, command) + "= takes its number from a variable, which speaker import cannot run: write the number");
            // Skips the variable's name up to the ';', or its letters would be read as notes and
            // commands.
            j = k + 1;
            while (j < s.size() && s[j].c != ';') ++j;
            return std::nullopt;
        }
        const std::optional<std::uint32_t> n = number();
        if (!n) {
            reader_.Error(at, std::string(1, command) + " takes " + what + ", " + std::to_string(low) + " to " + std::to_string(high));
            return std::nullopt;
        }
        if (*n < low || *n > high) {
            reader_.Error(at, std::string(1, command) + " takes " + what + ", " + std::to_string(low) + " to " +
                                  std::to_string(high) + ", not " + std::to_string(*n));
            return std::nullopt;
        }
        return n;
    };
    // Counted from C, where each octave starts, so A and B are the highest two.
    static constexpr int Semitones[] = {9, 11, 0, 2, 4, 5, 7};  // A to G
    while (!reader_.full()) {
        blanks();
        if (j >= s.size()) return;
        const Char at = s[j++];
        const char c = Upper(at.c);
        if (c >= 'A' && c <= 'G') {
            int key = 12 * (voice.octave + 2) + Semitones[c - 'A'];  // octave 3 starts at middle C, MIDI 60
            std::size_t k = j;  // blanks are nothing, here too ("B -")
            while (k < s.size() && Blank(s[k].c)) ++k;
            // j moves only if a sign is found; otherwise the blanks are left for number() to skip.
            if (k < s.size() && (s[k].c == '#' || s[k].c == '+')) ++key, j = k + 1;
            else if (k < s.size() && s[k].c == '-') --key, j = k + 1;
            // A number after the note holds for that note alone; voice.length, which L sets, is
            // not touched.
            std::uint32_t length = voice.length;
            const std::size_t lengthAt = j < s.size() ? s[j].offset : at.offset;
            if (const std::optional<std::uint32_t> n = number()) {
                if (*n < 1 || *n > 64) {
                    reader_.Error(lengthAt, "a note's length is 1 to 64 (a whole note divided by it), not " + std::to_string(*n));
                    continue;
                }
                length = *n;
            }
            if (const std::optional<int> d = dots()) place(key, length, *d, at.offset);
        } else if (c == 'N') {
            if (const std::optional<std::uint32_t> n = needs('N', at.offset, 0, 84, "a note number (0 a rest)"))
                if (const std::optional<int> d = dots()) place(*n == 0 ? -1 : 23 + static_cast<int>(*n), voice.length, *d, at.offset);
        } else if (c == 'P') {
            if (const std::optional<std::uint32_t> n = needs('P', at.offset, 1, 64, "a pause's length"))
                if (const std::optional<int> d = dots()) place(-1, *n, *d, at.offset);
        } else if (c == 'O') {
            if (const std::optional<std::uint32_t> n = needs('O', at.offset, 0, 6, "an octave")) voice.octave = static_cast<int>(*n);
        } else if (c == 'L') {
            if (const std::optional<std::uint32_t> n = needs('L', at.offset, 1, 64, "a length (a whole note divided by it)")) voice.length = *n;
        } else if (c == 'T') {
            if (const std::optional<std::uint32_t> n = needs('T', at.offset, 32, 255, "quarter notes a minute")) {
                voice.tempo = *n;
                // Each T changes its own voice, but the place kept for the tune's tempo is that of
                // the first valid T read in any voice.
                if (!tempoPlaced_) {
                    const auto [line, column] = reader_.Place(at.offset);
                    source_.tempoLine = line;
                    source_.tempoColumn = column;
                    tempoPlaced_ = true;
                }
            }
        } else if (c == '<') {
            // At the lowest octave < has no effect and is no error, unlike an O out of range; >
            // does the same at 6.
            voice.octave = std::max(voice.octave - 1, 0);
        } else if (c == '>') {
            voice.octave = std::min(voice.octave + 1, 6);
        } else if (c == 'M') {
            blanks();
            const char m = j < s.size() ? Upper(s[j].c) : '\0';
            if (m == 'N') voice.sounds = Fraction(7, 8);
            else if (m == 'L') voice.sounds = Fraction(1);
            else if (m == 'S') voice.sounds = Fraction(3, 4);
            else if (m != 'F' && m != 'B') {
                reader_.Error(at.offset, "M is followed by N, L or S (how long notes sound) or F or B");
                continue;
            }
            ++j;
        } else if (c == 'V') {
            // The volume of the PCjr's, Tandy's and QB64's PLAY: the speaker has one.
            if (needs('V', at.offset, 0, 100, "a volume") && !warnedVolume_) {
                reader_.Warning(at.offset, "V (the volume) is left out, here and after: the speaker plays at one volume");
                warnedVolume_ = true;
            }
        } else if (c == 'X') {
            reader_.Error(at.offset, "X plays a string held in a variable, which speaker import cannot run: write its notes in the string");
            while (j < s.size() && s[j].c != ';') ++j;
        } else {
            reader_.Error(at.offset, Character(at.c) + " is not a PLAY command (A to G, N, P, O, <, >, L, T, MN, ML, MS, MF, MB)");
        }
    }
}

TextImport PlayReader::Run(PlayText kind) {
    std::vector<Statement> statements;
    if (kind == PlayText::Program) {
        statements = ReadProgram();
        // Thrown only if there were no errors either; with errors, the run goes on so that they
        // reach Finish.
        if (statements.empty() && reader_.errors() == 0) throw NotTheFormat("no PLAY statement to import");
    } else {
        Statement st;
        st.voices[0].emplace();
        // The whole text is the first voice's string, so an offset is simply the index.
        for (std::size_t i = 0; i < text_.size(); ++i) st.voices[0]->push_back({text_[i], i});
        statements.push_back(std::move(st));
    }
    for (const Statement& st : statements) {
        // Each PLAY starts once every voice has ended the one before.
        const Voice latest = *std::max_element(voices_.begin(), voices_.end(), [](const Voice& a, const Voice& b) { return a.minutes < b.minutes; });
        for (std::size_t v = 0; v < music::MaxVoices && !reader_.full(); ++v) {
            // A voice not named is left behind and catches up when next used: after PLAY "C" then
            // PLAY ,"E", the second voice rests one quarter before its E.
            if (!st.voices[v]) continue;
            RestUntil(v, latest);
            Play(v, *st.voices[v]);
        }
    }
    if (firstOther_)
        reader_.Warning(*firstOther_, "statements other than PLAY are not run: each PLAY statement is taken once, in "
                                      "the order of the file, whatever loops or jumps there are");
    source_.kind = "the PLAY strings";
    std::size_t voices = 0;
    for (const auto& v : source_.voices) voices += !v.empty();
    source_.comments.push_back(kind == PlayText::Program
                                   ? "BASIC PLAY statements: " + std::to_string(statements.size()) + ", in " +
                                         std::to_string(voices) + (voices == 1 ? " voice." : " voices.")
                                   : "A BASIC PLAY string.");
    source_.comments.push_back("Each note sounds 7/8 of its length unless ML (all) or MS (3/4) says otherwise; the "
                               "rest is a rest.");
    // source_ is moved out, so a reader is good for one Run.
    return Finish(reader_, std::move(source_), settings_);
}

}  // namespace

// Finds PLAY as a word of its own anywhere, even within quotes or a comment. A bare string would
// not hold it, since Y is no PLAY command.
PlayText GuessPlayText(std::string_view text) {
    for (std::size_t p = 0; p + 4 <= text.size(); ++p)
        if ((p == 0 || !WordCharacter(text[p - 1])) && WordAt(text, p, text.size(), "PLAY")) return PlayText::Program;
    return PlayText::String;
}

TextImport ImportPlay(const tunefile::Source& source, PlayText kind, const ImportSettings& settings) {
    // A new reader for each call, so clocks, settings and counts start afresh.
    return PlayReader(source, settings).Run(kind);
}

}  // namespace imports
