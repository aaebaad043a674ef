/*
 * Reads one tune of ABC text and turns it into notes for the speaker's voices. A single pass over
 * the tune's lines sends field lines to the handlers that set key, meter, unit length, tempo, part
 * and current voice, and sends music lines to a character scanner that appends elements to the
 * current voice. Those settings are shared state that takes effect from where it is read, so the
 * order of the text matters. Repeats are played out while scanning, by copying elements already
 * stored. Once the text is read, the header's part order is applied, then chords are spread over
 * the speaker's voices, and the result goes to the shared finishing step. Errors in the music are
 * recorded with their place, while text that is not ABC, or a tune number not found, throws.
 */
#include "imports/abc.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "imports/text_reader.hpp"

namespace imports {
namespace {

// The digit loops below stop counting at MaxNumber + 1, so a long run of digits cannot overflow
// and is still seen as too large.
constexpr std::int64_t MaxNumber = 10000;  // in a length, a meter, a tempo

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f'; }
bool Digit(char c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
bool Letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A field line: a letter, then ':' ("K:G", "w: words").
bool FieldLine(std::string_view line) { return line.size() >= 2 && Letter(line[0]) && line[1] == ':'; }

std::string Trim(std::string_view s) {
    std::size_t a = 0, b = s.size();
    while (a < b && Blank(s[a])) ++a;
    while (b > a && Blank(s[b - 1])) --b;
    return std::string(s.substr(a, b - a));
}

// A letter's place in C D E F G A B, and its semitone above C.
int LetterIndex(char upper) {
    // For a character that is not a note letter, find gives npos, which the cast turns into -1.
    // Callers rely on that and test for a negative result. Only capitals match, so lower case has
    // to be raised first.
    static constexpr std::string_view Letters = "CDEFGAB";
    return static_cast<int>(Letters.find(upper));
}
constexpr int Semitones[7] = {0, 2, 4, 5, 7, 9, 11};

// "3/8", "2+3/8", "120": a positive fraction, or none.
std::optional<Fraction> ReadFraction(std::string_view s) {
    // Terms joined by '+' are added into the numerator before the one denominator is read: "2+3/8"
    // gives num 2, then 5, over 8, so 5/8. Without a slash the denominator stays 1, so "120" is
    // 120/1.
    std::int64_t num = 0, den = 1;
    std::size_t i = 0;
    bool any = false;
    while (i < s.size()) {
        std::int64_t n = 0;
        if (!Digit(s[i])) return std::nullopt;
        for (; i < s.size() && Digit(s[i]); ++i) n = std::min<std::int64_t>(n * 10 + (s[i] - '0'), MaxNumber + 1);
        if (n > MaxNumber) return std::nullopt;
        num += n;
        any = true;
        if (i < s.size() && s[i] == '+') ++i;
        else break;
    }
    if (i < s.size() && s[i] == '/') {
        ++i;
        // Starting from 0 means a slash with no digits after it, as in "3/", is refused by the
        // same test as "3/0".
        den = 0;
        for (; i < s.size() && Digit(s[i]); ++i) den = std::min<std::int64_t>(den * 10 + (s[i] - '0'), MaxNumber + 1);
        if (den == 0 || den > MaxNumber) return std::nullopt;
    }
    // Leftover characters refuse the whole text, so a caller gets a fraction only when all of the
    // string was used. Zero is refused too, which lets callers divide by the result.
    if (!any || i != s.size() || num == 0) return std::nullopt;
    return Fraction(num, den);
}

// One note, chord or rest as read: its MIDI keys, highest first (none: a rest).
struct Element {
    std::vector<int> keys;
    // Length in quarter notes, with unit length, broken rhythm and tuplet already worked in, so a
    // later L: does not change it.
    Fraction quarters;
    // The tempo in force when the element was read. A Q: later in the text touches only the
    // elements that come after it.
    std::uint32_t tempo;
    bool tie = false;  // joined to the next of the same pitch
    std::uint32_t line, column;
    char part = 0;  // the P: part it belongs to, if any
};

// What is remembered for one ABC voice while the text switches between voices. Repeats, bar
// accidentals, ties, tuplets and broken rhythms are kept here, so music of another voice in
// between does not disturb them.
struct Voice {
    std::string id;
    std::vector<Element> events;
    // Index into events where the section a ':|' plays again begins. It is 0 at first, so a repeat
    // without an opening '|:' goes back to the start of the voice.
    std::size_t repeatStart = 0;
    std::optional<std::size_t> endingStart;  // where a first ending began
    std::size_t endingPasses = 1;            // the passes it is played in: 2 for [1,2
    // Keyed by the MIDI key without accidentals, octave included: ^f alters later f notes in that
    // octave until the bar line, but not F an octave lower.
    std::map<int, int> barAccidentals;       // natural key (letter and octave) to its alteration
    // Set by '>' or '<' and used up by the next element added, after which it is 1 again.
    Fraction broken{1};                      // the next element's share of a broken rhythm
    // How many of the coming elements still take the tuplet factor. A chord or a rest counts as
    // one.
    std::size_t tupletLeft = 0;
    Fraction tuplet{1};
    bool dropped = false;  // a fourth voice or more
    std::optional<int> transpose;  // semitones from its V: or K: (transpose=, octave=)
    // The last note read, and the one a tie holds: a tied note keeps its
    // accidental across the bar line into the note it is tied to.
    int lastNatural = -1, lastKey = -1, tiedNatural = -1, tiedKey = -1;
};

// Texts kept for the summary line written into the tune when the header ends. What is played comes
// from the reader's own fields, not from these.
struct Header {
    std::optional<std::uint32_t> number;
    std::string title, meterText = "none", unitText, tempoText, keyText = "C";
};

// Holds the state of one import and is good for one Run, which moves the collected notes out at
// the end. It keeps a reference to the settings and a view of the source's text, so both must
// outlive it.
class AbcReader {
public:
    AbcReader(const tunefile::Source& source, const ImportSettings& settings)
        : reader_(source), settings_(settings), text_(source.text()) {}
    TextImport Run(std::optional<std::uint32_t> tune);

private:
    void Field(char name, std::string_view value, std::size_t at, bool inHeader);
    bool Meter(std::string_view value, std::size_t at);
    bool Unit(std::string_view value, std::size_t at);
    void Tempo(std::string_view value, std::size_t at);
    void Key(std::string_view value, std::size_t at);
    void SelectVoice(std::string_view value, std::size_t at, bool inHeader);
    void Music(std::size_t from, std::size_t end);
    std::size_t BarLine(std::size_t p, std::size_t end);
    std::size_t Ending(std::size_t p, std::size_t end);
    // A note or rest at p: its key (-1 a rest, -2 a rest of whole bars) and length in units; p moves past it.
    std::optional<std::pair<int, Fraction>> Note(std::size_t& p, std::size_t end);
    std::optional<Fraction> Length(std::size_t& p, std::size_t end);
    void Add(std::vector<int> keys, Fraction units, std::size_t at);
    Voice& Current();
    void PartOrder(std::string_view value, std::size_t at);
    void PlayParts();
    void Lanes();

    TextReader reader_;
    const ImportSettings& settings_;
    std::string_view text_;
    ReadSource source_;
    Header header_;
    // Used in two places: the length of a whole-bar rest, and the default unit length when the
    // header has no L: field. Bar lines are not checked against it.
    Fraction meter_{4, 4};  // a bar, in whole notes
    bool meterGiven_ = false;
    // Empty until an L: is read or the header ends, where Run fills in the default. A Q: read
    // before that falls back to 1/8.
    std::optional<Fraction> unit_;  // L:, in whole notes
    std::uint32_t tempo_ = 120;     // quarter notes a minute
    std::array<int, 7> key_{};      // the signature's alteration of each letter
    // Kept apart from the voices' own values, so a voice whose V: line gives a shift uses that one
    // instead of adding the two.
    int transpose_ = 0;             // semitones from the header's K:, for voices that give none
    std::vector<Voice> voices_;
    // Unset while the header is read, because V: lines there only declare voices. Key uses this to
    // tell a shift for one voice from a shift for the whole tune.
    std::optional<std::size_t> current_;
    // Elements kept so far over all voices, rests and played-out repeats included. Once it passes
    // MaxNotes, the loops in Music and Run stop.
    std::size_t notes_ = 0;
    char part_ = 0;                // the part the body's P: names, while it lasts
    std::vector<char> partOrder_;  // the header's P:, played out (ABAB for (AB)2)
    std::size_t partOrderAt_ = 0;
    std::string partOrderText_;
    // Each kind of warning is given once for the whole tune, at the first place it applies.
    bool warnedGrace_ = false, warnedVoices_ = false, warnedOverlay_ = false, warnedChord_ = false;
};

// Sets the bar length and remembers that a meter was given. "none" and an empty value count as 4/4
// here, so they lead to the same default unit length as no M: at all.
bool AbcReader::Meter(std::string_view value, std::size_t at) {
    const std::string v = Trim(value);
    header_.meterText = v;
    if (v == "C") meter_ = Fraction(4, 4);
    else if (v == "C|") meter_ = Fraction(2, 2);
    else if (v == "none" || v.empty()) meter_ = Fraction(4, 4);
    else {
        // Brackets and blanks are dropped before reading, so "(2+3)/8" becomes "2+3/8" and gives
        // 5/8.
        std::string digits;
        for (char c : v)
            if (c != '(' && c != ')' && !Blank(c)) digits += c;
        const std::optional<Fraction> f = ReadFraction(digits);
        // ReadFraction would take a bare "6" as six whole notes, so a meter must also contain a
        // slash.
        if (!f || digits.find('/') == std::string::npos) {
            reader_.Error(at, "M: is a meter such as 6/8, C (4/4) or C| (2/2), not '" + Printable(v) + "'");
            return false;
        }
        meter_ = *f;
    }
    meterGiven_ = true;
    return true;
}

// Sets the unit that note lengths are counted in. A sum such as "1/8+1/8" is refused here because
// ReadFraction would accept the '+', which belongs to meters.
bool AbcReader::Unit(std::string_view value, std::size_t at) {
    const std::string v = Trim(value);
    const std::optional<Fraction> f = ReadFraction(v);
    if (!f || v.find('+') != std::string::npos) {
        reader_.Error(at, "L: is the unit note length, such as 1/8, not '" + Printable(v) + "'");
        return false;
    }
    unit_ = *f;
    header_.unitText = v;
    return true;
}

// "1/4=120", "3/8=60", "\"Allegro\" 1/4=120", or the old "120" (units a minute).
void AbcReader::Tempo(std::string_view value, std::size_t at) {
    // Quoted words are cut out first, so digits or an '=' inside them cannot be taken for the
    // tempo.
    std::string v;
    bool quoted = false;
    for (char c : value) {
        if (c == '"') quoted = !quoted;
        else if (!quoted) v += c;
    }
    v = Trim(v);
    if (v.empty()) return;  // a word for the tempo alone
    const auto word = [](std::string_view w) { return !w.empty() && std::all_of(w.begin(), w.end(), Letter); };
    const std::size_t eq = v.find('=');
    if (eq == std::string::npos && word(v)) return;  // Allegro, unquoted
    // Splits at the '=': the beats before it are read further down, the rate after it here.
    // Without '=' the whole text is the rate.
    std::string rate = Trim(eq == std::string::npos ? std::string_view(v) : std::string_view(v).substr(eq + 1));
    // "ca. 80" (about 80), "120-132" (a range): the first number.
    std::size_t about = 0;
    while (about < rate.size() && (Letter(rate[about]) || rate[about] == '.')) ++about;
    // Letters and dots in front are dropped only if digits follow somewhere, so "ca. 80" becomes
    // "80", while a rate without a number stays as it is and is refused below.
    if (about > 0 && about < rate.size() && rate.find_first_of("0123456789") != std::string::npos) rate = Trim(rate.substr(about));
    std::size_t digits = 0;
    while (digits < rate.size() && Digit(rate[digits])) ++digits;
    if (digits > 0 && digits < rate.size() && rate[digits] == '-') rate.resize(digits);
    const std::optional<Fraction> perMinute = ReadFraction(rate);
    // The beat of a bare "120" is the unit length known at this moment. The tempo is worked out at
    // once, so an L: further down does not change it.
    Fraction beat = unit_.value_or(Fraction(1, 8));
    bool ok = perMinute && rate.find('/') == std::string::npos;
    if (ok && eq != std::string::npos) {
        // With an '=' the beats are added up, so "1/4 3/8=40" has a beat of 5/8.
        beat = Fraction(0);
        std::string_view beats = std::string_view(v).substr(0, eq);
        while (ok && !beats.empty()) {
            std::size_t a = 0;
            while (a < beats.size() && Blank(beats[a])) ++a;
            std::size_t b = a;
            while (b < beats.size() && !Blank(beats[b])) ++b;
            if (a == b) break;
            const std::string_view token = beats.substr(a, b - a);
            // This test must come before the one for words: a lone "C" is made of letters too and
            // would be skipped, leaving no beat. What follows the C is completed to a fraction, so
            // "C" means 1 unit, "C2" means 2, and "C/" becomes "1/2".
            if (token[0] == 'C' && (token.size() == 1 || Digit(token[1]) || token[1] == '/')) {  // the older C=120, C2=120: unit notes
                std::string length(token.substr(1));
                if (length.empty() || length[0] == '/') length.insert(0, "1");
                if (length.back() == '/') length += "2";
                const std::optional<Fraction> f = ReadFraction(length);
                ok = f.has_value();
                if (f) beat = beat + *f * unit_.value_or(Fraction(1, 8));
                beats = beats.substr(b);
                continue;
            }
            if (word(token)) {  // "Allegro 1/4=120", unquoted
                beats = beats.substr(b);
                continue;
            }
            const std::optional<Fraction> f = ReadFraction(token);
            ok = f.has_value();
            if (f) beat = beat + *f;
            beats = beats.substr(b);
        }
        // If there were only words before the '=', the beat is still 0, and the field is refused
        // instead of giving a tempo of 0.
        ok = ok && beat.num > 0;
    }
    if (!ok) {
        reader_.Error(at, "Q: is a tempo such as 1/4=120 (quarter notes a minute), not '" + Printable(Trim(value)) + "'");
        return;
    }
    // Beats a minute times the beat in whole notes, times 4, gives quarter notes a minute:
    // "3/8=60" is 60 * 3/8 * 4 = 90.
    const Fraction quarters = *perMinute * beat * Fraction(4);
    // Rounds to the nearest whole number, halves upward: "1/8=75" is 37.5 quarters, which becomes
    // 38.
    const std::int64_t q = (quarters.num * 2 + quarters.den) / (2 * quarters.den);
    if (q < 1 || q > 9999) {
        reader_.Error(at, "Q: gives " + std::to_string(q) + " quarter notes a minute: 1 to 9999 play");
        return;
    }
    // One tempo serves all voices: a Q: in the body holds for whatever is read next, whichever
    // voice that belongs to.
    tempo_ = static_cast<std::uint32_t>(q);
    header_.tempoText = Trim(value);
    if (source_.tempoLine == 0) {
        const auto [line, column] = reader_.Place(at);
        source_.tempoLine = line;
        source_.tempoColumn = column;
    }
}

// A clef's name as K: and V: may give it alone: treble, bass3, alto, perc.
bool ClefWord(std::string_view w) {
    static constexpr std::string_view Clefs[] = {"treble", "bass", "alto", "tenor", "baritone", "soprano", "mezzosoprano", "perc"};
    for (std::string_view c : Clefs)
        if (w.starts_with(c)) {
            // After the name one digit may follow, for the staff line, and then nothing or an
            // octave mark: "treble-8" and "bass3" pass, "bassoon" does not. Returning at the first
            // matching name is enough, since no name in the list begins another.
            std::string_view rest = w.substr(c.size());
            if (!rest.empty() && Digit(rest[0])) rest.remove_prefix(1);
            return rest.empty() || rest == "+8" || rest == "-8";
        }
    return false;
}

// The semitones a K: or V: line's words move what sounds: transpose=N,
// octave=N (twelve each) and a clef an octave off (treble-8 sounds an octave
// below what is written; an octave= given takes its place); none where they
// give none.
std::optional<int> Transposition(std::string_view v) {
    std::optional<int> transpose, octave, clef;
    for (std::size_t i = 0; i < v.size();) {
        while (i < v.size() && Blank(v[i])) ++i;
        std::size_t w = i;
        while (w < v.size() && !Blank(v[w])) ++w;
        std::string_view word = v.substr(i, w - i);
        i = w;
        // With the prefix removed, "clef=treble-8" and a bare "treble-8" go through the same test.
        if (word.starts_with("clef=")) word.remove_prefix(5);
        if (ClefWord(word)) {
            clef = word.ends_with("-8") ? -12 : word.ends_with("+8") ? 12 : 0;
            continue;
        }
        for (const auto& [name, scale] : {std::pair<std::string_view, int>{"transpose=", 1}, {"octave=", 12}}) {
            if (!word.starts_with(name)) continue;
            std::string_view n = word.substr(name.size());
            const bool negative = n.starts_with('-');
            if (negative || n.starts_with('+')) n.remove_prefix(1);
            // At most two digits are taken, so stoi cannot fail on the range. A value that does
            // not fit this form is passed over without a message, as an unknown word is.
            if (n.empty() || n.size() > 2 || !std::all_of(n.begin(), n.end(), Digit)) continue;
            const int value = std::stoi(std::string(n)) * scale * (negative ? -1 : 1);
            (scale == 1 ? transpose : octave) = value;
        }
    }
    // No value at all differs from a shift of 0: a plain "treble" gives 0 and replaces an earlier
    // shift, while a line that says nothing about pitch leaves it alone.
    if (!transpose && !octave && !clef) return std::nullopt;
    // "treble-8 octave=1 transpose=-2" gives -2 + 12 = 10, with the clef's -12 set aside because
    // an octave was given.
    return transpose.value_or(0) + (octave ? *octave : clef.value_or(0));
}

// "G", "Am", "F#m", "Bbmix", "D dorian", "D ^g", "D exp ^f", "none", "bass":
// the signature. A K: that gives a clef or a setting alone keeps the key.
void AbcReader::Key(std::string_view value, std::size_t at) {
    const std::string v = Trim(value);
    // The new signature is built here and copied to key_ at the end, so a refused K: leaves the
    // old signature in force.
    std::array<int, 7> key{};
    std::size_t i = 0;
    auto refuse = [&] {
        reader_.Error(at, "K: is a key such as G, Am, F#m, Bb, Ddor or Amix (with accidentals such as ^f _b if "
                          "need be), not '" + Printable(v) + "'");
    };
    std::size_t firstWord = 0;
    while (firstWord < v.size() && !Blank(v[firstWord])) ++firstWord;
    const std::string_view first = std::string_view(v).substr(0, firstWord);
    // In the header this becomes the default for the tune. Once the body has a current voice, it
    // belongs to that voice alone. Unlike the shift, the signature is shared by all voices.
    if (const std::optional<int> shift = Transposition(v)) {
        if (current_) voices_[*current_].transpose = *shift;
        else transpose_ = *shift;
    }
    // Words that are a clef or a setting have to be caught before the note letters are tried. An
    // '=' at the very start is an accidental such as "=c", so it is left for the loop at the end.
    if (ClefWord(first) || first.starts_with("clef=") || (first.find('=') != std::string_view::npos && first[0] != '=')) {
        key = key_;  // K:bass, K:clef=alto, K:transpose=-2
        while (i < v.size() && !Blank(v[i])) ++i;
    } else if (i < v.size() && v[i] >= 'A' && v[i] <= 'G') {
        // Counts the signature in fifths, sharps above 0 and flats below. A '#' or 'b' on the key
        // note moves it by 7 and the mode by its own shift: "F#m" is -1 + 7 - 3 = 3 sharps, "Bbm"
        // is 5 - 7 - 3 = -5, five flats.
        static constexpr int LetterFifths[7] = {0, 2, 4, -1, 1, 3, 5};  // C D E F G A B
        int fifths = LetterFifths[LetterIndex(v[i])];
        ++i;
        if (i < v.size() && v[i] == '#') fifths += 7, ++i;
        else if (i < v.size() && v[i] == 'b') fifths -= 7, ++i;
        while (i < v.size() && Blank(v[i])) ++i;
        std::size_t w = i;
        while (w < v.size() && Letter(v[w])) ++w;
        std::string mode;
        for (std::size_t k = i; k < w; ++k) mode += Lower(v[k]);
        static const std::pair<const char*, int> Modes[] = {
            {"", 0}, {"maj", 0}, {"ion", 0}, {"m", -3}, {"min", -3}, {"aeo", -3}, {"mix", -1},
            {"dor", -2}, {"phr", -4}, {"lyd", 1}, {"loc", -5}};
        bool known = false;
        for (const auto& [name, shift] : Modes) {
            const std::string_view n = name;
            // Names of three letters match as a beginning, so "dor" also takes "dorian". The empty
            // name and "m" must match whole, otherwise "m" would claim "mix" and an empty mode
            // would claim any word.
            if (n.size() == 3 ? mode.size() >= 3 && mode.starts_with(n) : mode == n) {
                fifths += shift;
                known = true;
                break;
            }
        }
        if (known) i = w;  // else a word such as "treble" or "clef=bass": left for below
        // Beyond seven a letter would need a double sharp or flat, which the loops below cannot
        // express: "G#" is 1 + 7 = 8 and is refused, while "G#m" is 5 and passes.
        if (fifths > 7 || fifths < -7) return refuse();
        static constexpr int SharpOrder[7] = {3, 0, 4, 1, 5, 2, 6};  // F C G D A E B
        // Sharps are taken from the front of the order and flats from its back: 2 sharps alter F
        // and C, 3 flats alter B, E and A.
        for (int k = 0; k < fifths; ++k) key[static_cast<std::size_t>(SharpOrder[k])] = 1;
        for (int k = 0; k < -fifths; ++k) key[static_cast<std::size_t>(SharpOrder[6 - k])] = -1;
        // "exp": the accidentals that follow are the whole signature.
        std::size_t e = i;
        while (e < v.size() && Blank(v[e])) ++e;
        if (v.compare(e, 3, "exp") == 0 && (e + 3 == v.size() || Blank(v[e + 3]))) {
            // Forgets what the key name gave, so "D exp ^f" sharpens F alone and leaves C natural.
            key = {};
            i = e + 3;
        }
    } else if (v.starts_with("none")) {
        i = 4;
    } else if (v.starts_with("HP") || v.starts_with("Hp")) {  // the pipes: F and C sharp, G natural
        key[3] = key[0] = 1;
        i = 2;
    } else if (!v.empty() && v[0] != '^' && v[0] != '_' && v[0] != '=') {
        return refuse();
    }
    // Explicit accidentals: ^f _b =c (after blanks or not); other words (clef=, transpose=) are left.
    while (i < v.size()) {
        if (Blank(v[i])) {
            ++i;
        } else if (v[i] == '^' || v[i] == '_' || v[i] == '=') {
            int alter = 0;
            const std::size_t start = i;
            // A run of signs is added up: "^^" is 2, "_" is -1, and "=" adds nothing and so makes
            // the letter natural.
            for (; i < v.size() && (v[i] == '^' || v[i] == '_' || v[i] == '='); ++i) alter += v[i] == '^' ? 1 : v[i] == '_' ? -1 : 0;
            const int letter = i < v.size() ? LetterIndex(static_cast<char>(std::toupper(static_cast<unsigned char>(v[i])))) : -1;
            if (letter < 0) {
                if (start > 0 && !Blank(v[start - 1]) && v[start] == '=') {  // clef=bass
                    while (i < v.size() && !Blank(v[i])) ++i;
                    continue;
                }
                return refuse();
            }
            // Replaces what the signature gave this letter and keeps the rest: "D ^g" has F, C and
            // G sharp.
            key[static_cast<std::size_t>(letter)] = alter;
            ++i;
        } else {
            while (i < v.size() && !Blank(v[i])) ++i;
        }
    }
    key_ = key;
    header_.keyText = v.empty() ? "C" : v;
}

// Finds the voice by the first word of the value, or adds it when it is new. Settings after the
// name apply to a known voice too, so a V: in the body can change the shift its header line gave.
void AbcReader::SelectVoice(std::string_view value, std::size_t at, bool inHeader) {
    const std::string v = Trim(value);
    std::size_t w = 0;
    while (w < v.size() && !Blank(v[w])) ++w;
    const std::string id = v.substr(0, w);
    std::size_t index = voices_.size();
    for (std::size_t k = 0; k < voices_.size(); ++k)
        if (voices_[k].id == id) index = k;
    if (index == voices_.size()) {
        Voice voice;
        voice.id = id;
        // Places go to voices in the order they are first named, header lines included, even if no
        // notes follow. A voice too many is still stored, so its music can be scanned and thrown
        // away without landing in another voice.
        voice.dropped = std::count_if(voices_.begin(), voices_.end(), [](const Voice& x) { return !x.dropped; }) >=
                        static_cast<std::ptrdiff_t>(std::size_t{music::MaxVoices});
        if (voice.dropped && !warnedVoices_) {
            reader_.Warning(at, "voice '" + Printable(id) + "' is left out, and any after it: the speaker plays three voices");
            warnedVoices_ = true;
        }
        voices_.push_back(std::move(voice));
    }
    if (const std::optional<int> shift = Transposition(v.substr(w))) voices_[index].transpose = *shift;
    // In the header the line only declares a voice, and the body then starts with the first one
    // declared unless it names another.
    if (!inHeader) current_ = index;
}

// The header's P:, the order of the parts: "ABAB", "A2B", "(AB)3C", blanks
// and dots between. One part alone names the first, and orders nothing.
void AbcReader::PartOrder(std::string_view value, std::size_t at) {
    // Bounds both the repeat count and the length of the played-out order, so nested groups with
    // large numbers cannot grow without limit.
    constexpr std::size_t MaxParts = 1000;
    const std::string v = Trim(value);
    std::size_t i = 0;
    bool ok = true;
    // The sequence from i to its ')' or the end, played out.
    auto sequence = [&](auto& self, int depth) -> std::vector<char> {
        // One level of the order: reads letters and bracketed groups, repeats each by the number
        // after it, and returns at a ')' without consuming it. "(AB)2C" gives ABABC. On a mistake
        // it clears ok, which ends the loops at every level.
        std::vector<char> out;
        while (ok && i < v.size() && v[i] != ')') {
            std::vector<char> item;
            const char c = v[i];
            if (Blank(c) || c == '.') {
                ++i;
                continue;
            }
            if (c >= 'A' && c <= 'Z') {
                item.push_back(c);
                ++i;
            } else if (c == '(' && depth < 8) {
                ++i;
                item = self(self, depth + 1);
                if (i >= v.size()) ok = false;
                ++i;  // its ')'
            } else {
                ok = false;
                break;
            }
            std::size_t times = 1;
            if (i < v.size() && Digit(v[i])) {
                // Starts over from 0 so that the digits alone count. A written 0 leaves the item
                // out.
                times = 0;
                for (; i < v.size() && Digit(v[i]); ++i) times = std::min<std::size_t>(times * 10 + static_cast<std::size_t>(v[i] - '0'), MaxParts);
            }
            for (std::size_t k = 0; k < times && ok; ++k) {
                out.insert(out.end(), item.begin(), item.end());
                // The length is checked after every copy, so the list stops growing at most one
                // item beyond the limit.
                if (out.size() > MaxParts) ok = false;
            }
        }
        return out;
    };
    std::vector<char> order = sequence(sequence, 0);
    // Reading stops early at a ')' that has no opening bracket, so characters left over mean a
    // mistake as well. This is a warning, since the music can still be played as it stands.
    if (!ok || i != v.size()) {
        reader_.Warning(at, "P: is the order of the tune's parts, such as AABB or (AB)3, not '" + Printable(v) +
                                "': the parts are played as written");
        return;
    }
    if (order.size() > 1) {
        partOrder_ = std::move(order);
        partOrderAt_ = at;
        partOrderText_ = Printable(v);
    }
}

// Each voice's notes again in the order of the header's P:, those before the
// body's first P: first.
void AbcReader::PlayParts() {
    // If the body never names a part, the notes carry no labels, and applying the order would drop
    // or repeat nothing sensible, so the events stay as written.
    const bool anyPart = std::any_of(voices_.begin(), voices_.end(), [](const Voice& v) {
        return std::any_of(v.events.begin(), v.events.end(), [](const Element& e) { return e.part != 0; });
    });
    if (partOrder_.empty() || !anyPart) return;
    std::string missing;
    for (char label : partOrder_) {
        const bool held = std::any_of(voices_.begin(), voices_.end(), [&](const Voice& v) {
            return std::any_of(v.events.begin(), v.events.end(), [&](const Element& e) { return e.part == label; });
        });
        // A part missing from the tune is listed once, however often the order calls for it.
        if (!held && missing.find(label) == std::string::npos) missing += label;
    }
    if (!missing.empty())
        reader_.Warning(partOrderAt_, std::string(missing.size() == 1 ? "part " : "parts ") + missing +
                                          " of P: " + (missing.size() == 1 ? "is" : "are") + " not in the tune: left out");
    std::size_t total = 0;
    for (Voice& v : voices_) {
        std::vector<Element> played;
        for (const Element& e : v.events)
            if (e.part == 0) played.push_back(e);
        // With the order ABA, and A holding 4 elements and B 2, a voice ends up with 10. Repeats
        // inside a part are already played out in its events.
        for (char label : partOrder_) {
            for (const Element& e : v.events)
                if (e.part == label) played.push_back(e);
            // Stops copying as soon as the limit is passed. The total runs over all voices, since
            // the limit is for the tune as a whole.
            if (total + played.size() > MaxNotes) break;
        }
        total += played.size();
        if (total > MaxNotes) {
            reader_.Error(partOrderAt_, "more than " + std::to_string(MaxNotes) + " notes with the parts played in the order of P: a tune holds no more");
            return;
        }
        v.events = std::move(played);
    }
    source_.comments.push_back("Parts played in the order P:" + partOrderText_ + ".");
}

// Serves both whole field lines and inline fields such as [K:G] in the music. Within the tune it
// is the place where settings change, and an unknown letter is ignored without a message.
void AbcReader::Field(char name, std::string_view value, std::size_t at, bool inHeader) {
    switch (name) {
        case 'T':
            if (inHeader && header_.title.empty()) header_.title = Printable(Trim(value));
            break;
        case 'M': Meter(value, at); break;
        case 'L': Unit(value, at); break;
        case 'Q': Tempo(value, at); break;
        case 'K': Key(value, at); break;
        case 'V': SelectVoice(value, at, inHeader); break;
        case 'P':
            if (inHeader) {
                PartOrder(value, at);
            } else {
                const std::string label = Trim(value);
                // Only the first character of the label counts, to match the single letters of the
                // header's order. An empty P: puts the following notes outside any part.
                part_ = label.empty() ? char{0} : label[0];
            }
            break;
        default: break;  // composer, source, words, notes: nothing to hear
    }
}

// The voice that music goes to. Music before any V: in the body takes the first voice declared, or
// a nameless one made here. The reference points into voices_, so it must not be kept across a
// Field call, which may add a voice.
Voice& AbcReader::Current() {
    if (!current_) {
        if (voices_.empty()) voices_.push_back(Voice{});
        current_ = 0;
    }
    return voices_[*current_];
}

// Reads the length after a note, a rest or a chord, and gives 1 when nothing is written: "3/2" is
// 3/2, "/" is 1/2, and "//" is 1/4 because each slash multiplies the denominator.
std::optional<Fraction> AbcReader::Length(std::size_t& p, std::size_t end) {
    const std::size_t at = p;
    std::int64_t num = 1, den = 1;
    if (p < end && Digit(text_[p])) {
        num = 0;
        for (; p < end && Digit(text_[p]); ++p) num = std::min<std::int64_t>(num * 10 + (text_[p] - '0'), MaxNumber + 1);
    }
    while (p < end && text_[p] == '/') {
        ++p;
        if (p < end && Digit(text_[p])) {
            std::int64_t d = 0;
            for (; p < end && Digit(text_[p]); ++p) d = std::min<std::int64_t>(d * 10 + (text_[p] - '0'), MaxNumber + 1);
            den *= d;
        } else {
            den *= 2;
        }
        // Stopping here keeps the product small: den is at most 10000 before a multiplication, and
        // the factor at most 10001. The value is then refused below.
        if (den > MaxNumber) break;
    }
    if (num == 0 || den == 0 || num > MaxNumber || den > MaxNumber) {
        reader_.Error(at, "a length is a number, a fraction or slashes (A2, A/2, A3/2, A/), above 0 and at most " +
                              std::to_string(MaxNumber));
        return std::nullopt;
    }
    return Fraction(num, den);
}

// Callers may go on after a failure. A leading accidental, note letter or rest is passed before
// this gives up, so the scan in Music moves forward and cannot report the same character again and
// again.
std::optional<std::pair<int, Fraction>> AbcReader::Note(std::size_t& p, std::size_t end) {
    const std::size_t at = p;
    std::optional<int> alter;
    while (p < end && (text_[p] == '^' || text_[p] == '_' || text_[p] == '=')) {
        // An '=' alone gives 0, which is not the same as no accidental: 0 overrides the signature,
        // no value lets it stand.
        alter = alter.value_or(0) + (text_[p] == '^' ? 1 : text_[p] == '_' ? -1 : 0);
        ++p;
    }
    if (alter && p < end && (text_[p] == '/' || Digit(text_[p]))) {
        reader_.Error(at, "a microtone (^/ _/ ^3/4) is not played: the speaker's notes are semitones apart");
        return std::nullopt;
    }
    if (alter && (*alter > 2 || *alter < -2)) {
        reader_.Error(at, "an accidental is ^ ^^ _ __ or =");
        return std::nullopt;
    }
    if (p >= end) {
        reader_.Error(at, "an accidental without its note");
        return std::nullopt;
    }
    const char c = text_[p];
    int key;
    if (c == 'z' || c == 'x' || c == 'Z' || c == 'X') {
        if (alter) {
            reader_.Error(at, "an accidental before a rest");
            return std::nullopt;
        }
        key = c == 'Z' || c == 'X' ? -2 : -1;
        ++p;
    } else if (LetterIndex(static_cast<char>(std::toupper(static_cast<unsigned char>(c)))) >= 0) {
        const int letter = LetterIndex(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        // C is MIDI key 60 and c is 72. Each comma takes off an octave and each apostrophe adds
        // one, so "C," is 48 and "c'" is 84.
        int natural = 60 + Semitones[letter] + (c >= 'a' ? 12 : 0);
        for (++p; p < end && (text_[p] == ',' || text_[p] == '\''); ++p) natural += text_[p] == ',' ? -12 : 12;
        Voice& voice = Current();
        if (alter) voice.barAccidentals[natural] = *alter;
        const auto held = voice.barAccidentals.find(natural);
        // An accidental earlier in the bar comes before the key signature, which is used when this
        // pitch has none.
        key = natural + (held != voice.barAccidentals.end() ? held->second : key_[static_cast<std::size_t>(letter)]);
        // In "^f-|f" with K:C the bar line has cleared the sharp, yet the second f must match the
        // first for the tie to join them, so it takes 78 from the held note and not 77.
        if (!alter && voice.tiedNatural == natural) key = voice.tiedKey;
        voice.tiedNatural = -1;
        voice.lastNatural = natural;
        // Stored before the shift is added, because a tied note that takes this key gets the shift
        // on the next line. Storing it afterwards would move the note twice.
        voice.lastKey = key;
        key += voice.transpose.value_or(transpose_);
        if (key < 0 || key > 127) {
            reader_.Error(at, "this note is outside MIDI's range, 0 to 127");
            return std::nullopt;
        }
    } else {
        reader_.Error(at, alter ? "an accidental without its note" : Character(c) + " is not a note");
        return std::nullopt;
    }
    const std::optional<Fraction> length = Length(p, end);
    if (!length) return std::nullopt;
    return std::pair{key, *length};
}

// Stores one element in the current voice with its final length. Keys is empty for a rest. A
// dropped voice returns before counting, so its notes do not use up the limit.
void AbcReader::Add(std::vector<int> keys, Fraction units, std::size_t at) {
    Voice& voice = Current();
    if (voice.dropped) return;
    if (++notes_ > MaxNotes) {
        // Reports when the limit is first passed. BarLine sets the count to this same value after
        // its own error, so a note added after that stays silent.
        if (notes_ == MaxNotes + 1) reader_.Error(at, "more than " + std::to_string(MaxNotes) + " notes: a tune holds no more");
        return;
    }
    // Units times the unit length gives whole notes, and times 4 quarter notes: A2 with L:1/8 is 2
    // * 1/8 * 4 = 1. A broken rhythm or a tuplet then scales it, so an eighth in a triplet is 1/2
    // * 2/3 = 1/3.
    Fraction quarters = units * unit_.value_or(Fraction(1, 8)) * Fraction(4) * voice.broken;
    voice.broken = Fraction(1);
    if (voice.tupletLeft > 0) {
        quarters = quarters * voice.tuplet;
        --voice.tupletLeft;
    }
    // Lanes takes keys by position, so this order puts the top note of a chord in the first
    // speaker voice and drops the lowest when room runs out.
    std::sort(keys.begin(), keys.end(), std::greater<>());
    const auto [line, column] = reader_.Place(at);
    voice.events.push_back({std::move(keys), quarters, tempo_, false, line, column, part_});
}

// "|", "||", "|]", "[|", "|:", ":|", "::", "|1", ":|2": p at its first character.
std::size_t AbcReader::BarLine(std::size_t p, std::size_t end) {
    Voice& voice = Current();
    std::size_t q = p;
    // Takes the longest run of bar characters. A ']' counts only after the first one, and a '['
    // only before a '|', so a chord or an inline field right after the bar is not swallowed.
    while (q < end && (text_[q] == '|' || text_[q] == ':' || (text_[q] == ']' && q > p) ||
                       (text_[q] == '[' && q + 1 < end && text_[q + 1] == '|')))
        ++q;
    // ':' before the bar ends a repeat, after it starts one ("::" both).
    // A ':' alone is a dotted bar line, no repeat.
    const std::string_view bar = text_.substr(p, q - p);
    const bool endRepeat = bar.front() == ':' && bar != ":";
    const bool startRepeat = bar.size() > 1 && bar.back() == ':';
    // Accidentals last until the bar line. Those held by a tie are kept in separate fields and
    // survive this.
    voice.barAccidentals.clear();
    if (endRepeat && !voice.dropped) {
        // Copies the section from its start up to the first ending, or all of it if there is none.
        // For "AB|1C:|D" the events ABC gain AB, and D then follows: ABCABD.
        const std::size_t from = std::min(voice.repeatStart, voice.events.size());
        const std::size_t to = voice.endingStart.value_or(voice.events.size());
        // A first ending of passes 1 to N plays the section and it N times, then the section once more.
        const std::size_t again = voice.endingStart ? voice.endingPasses - 1 : 0;
        const std::size_t whole = voice.events.size() - from;
        // The size is worked out before copying, so a chain of repeats that keep doubling the
        // music is stopped before it takes the memory.
        if (notes_ + again * whole + (to - from) > MaxNotes) {
            reader_.Error(p, "more than " + std::to_string(MaxNotes) + " notes with the repeats played out: a tune holds no more");
            notes_ = MaxNotes + 1;
        } else {
            notes_ += again * whole + (to - from);
            for (std::size_t r = 0; r < again; ++r)
                for (std::size_t k = from; k < from + whole; ++k) voice.events.push_back(voice.events[k]);
            for (std::size_t k = from; k < to; ++k) voice.events.push_back(voice.events[k]);
        }
        // The next section starts here, so a later ':|' without its own '|:' does not go back over
        // music already repeated.
        voice.repeatStart = voice.events.size();
        voice.endingStart.reset();
    }
    if (startRepeat) {
        voice.repeatStart = voice.events.size();
        voice.endingStart.reset();
    }
    // A first ending: |1 or [1 (after blanks).
    std::size_t e = q;
    while (e < end && Blank(text_[e])) ++e;
    // A digit counts as an ending when it touches the bar line or a '[': "|1" and "| [1" do, "| 1"
    // does not.
    if (e < end && text_[e] == '[' && e + 1 < end && Digit(text_[e + 1])) ++e;
    if (e < end && Digit(text_[e]) && (e == q || text_[e - 1] == '[')) return Ending(e, end);
    return q;
}

// An ending's passes at p: "1", "2", "1,2", "1-3"; a first ending marks where it starts.
std::size_t AbcReader::Ending(std::size_t p, std::size_t end) {
    Voice& voice = Current();
    // "1,2" and "1-2" both give 2. "1,3" stays at 1, because pass 2 is missing between them.
    std::size_t passes = 0;  // how many from the first it covers without a gap
    bool first = true, range = false;
    while (p < end && (Digit(text_[p]) || text_[p] == ',' || text_[p] == '-')) {
        if (!Digit(text_[p])) {
            range = text_[p] == '-';
            ++p;
            continue;
        }
        std::size_t n = 0;
        // The limit of 100 also bounds how many copies of a section BarLine may have to make.
        for (; p < end && Digit(text_[p]); ++p) n = std::min<std::size_t>(n * 10 + static_cast<std::size_t>(text_[p] - '0'), 100);
        if (first && n != 1) {  // a later ending: nothing to mark
            while (p < end && (Digit(text_[p]) || text_[p] == ',' || text_[p] == '-')) ++p;
            return p;
        }
        if (range ? n > passes : n == passes + 1) passes = n;
        first = range = false;
    }
    while (p < end && (Digit(text_[p]) || text_[p] == ',' || text_[p] == '-')) ++p;
    if (passes >= 1) {
        voice.endingStart = voice.events.size();
        voice.endingPasses = passes;
    }
    return p;
}

// Scans the music of one line and acts on its first unread character. A branch either moves p
// forward or returns, so the loop ends. The order of the tests matters, since '[' may open an
// inline field, a bar line, an ending or a chord.
void AbcReader::Music(std::size_t from, std::size_t end) {
    std::size_t p = from;
    while (p < end && !reader_.full() && notes_ <= MaxNotes) {
        const char c = text_[p];
        if (Blank(c) || c == '`' || c == '\\' || c == '$' || c == 'y' || c == ')' || c == '.' || c == '~') {
            ++p;
        } else if (c == '%') {
            return;
        } else if (c == '"' || c == '!' || c == '+' || c == '{') {
            const char close = c == '{' ? '}' : c;
            const std::size_t stop = text_.find(close, p + 1);
            if (stop == std::string_view::npos || stop >= end) {
                if (c == '!' && Trim(text_.substr(p + 1, end - p - 1)).empty()) return;  // an older line break
                reader_.Error(p, std::string(c == '"' ? "a chord symbol or annotation" : c == '{' ? "grace notes" : "a decoration") +
                                     " without its closing '" + close + "'");
                return;
            }
            if (c == '{' && !warnedGrace_) {
                reader_.Warning(p, "grace notes are left out, here and after");
                warnedGrace_ = true;
            }
            p = stop + 1;
        } else if ((c >= 'H' && c <= 'W') || (c >= 'h' && c <= 'w')) {
            ++p;  // a decoration's letter: ~ trill, H fermata, T trill, u v bowing
        } else if (c == '&') {
            if (!warnedOverlay_) reader_.Warning(p, "a voice overlay (&) is left out: give the part a V: voice of its own");
            warnedOverlay_ = true;
            // Leaves out the rest of the line, since the notes after '&' would sound together with
            // the bar already read.
            return;
        } else if (c == '(') {
            // Without a digit the bracket opens a slur, which changes nothing here.
            ++p;
            if (p < end && Digit(text_[p])) {
                const std::size_t at = p - 1;
                // Reads a number of the tuplet and keeps the fallback when it is left out, so
                // "(3::2" still has the usual 2 for its middle value.
                auto number = [&](std::int64_t fallback) {
                    if (p >= end || !Digit(text_[p])) return fallback;
                    std::int64_t n = 0;
                    for (; p < end && Digit(text_[p]); ++p) n = std::min<std::int64_t>(n * 10 + (text_[p] - '0'), 100);
                    return n;
                };
                const std::int64_t n = number(0);
                // Two, four or eight notes take the time of 3, other counts the time of 2. The
                // factor is q/n: "(3" makes a note 2/3 as long, "(2" makes it 3/2.
                std::int64_t q = n == 2 || n == 4 || n == 8 ? 3 : 2;
                std::int64_t r = n;
                if (p < end && text_[p] == ':') {
                    ++p;
                    q = number(q);
                    if (p < end && text_[p] == ':') ++p, r = number(r);
                }
                if (n < 2 || n > 9 || q < 1 || r < 1 || r > 99) {
                    reader_.Error(at, "a tuplet is (2 to (9, as in (3abc or (3:2:3abc");
                    continue;
                }
                Voice& voice = Current();
                voice.tuplet = Fraction(q, n);
                // Replaces what is left of a tuplet that was not filled. The factors of two
                // tuplets are not combined.
                voice.tupletLeft = static_cast<std::size_t>(r);
            }
        } else if (c == '-') {
            Voice& voice = Current();
            // Marks the element just stored. For a chord this ties all its notes, and Lanes later
            // joins those that stay on the same pitch.
            if (!voice.events.empty()) voice.events.back().tie = true;
            voice.tiedNatural = voice.lastNatural;
            voice.tiedKey = voice.lastKey;
            ++p;
        } else if (c == '>' || c == '<') {
            const std::size_t at = p;
            int n = 0;
            for (; p < end && text_[p] == c; ++p) ++n;
            Voice& voice = Current();
            if (voice.dropped && n <= 3) continue;  // its notes are left out, and so is their rhythm
            if (n > 3 || voice.events.empty()) {
                reader_.Error(at, n > 3 ? "a broken rhythm is >, >> or >>> (or <)" : "a broken rhythm without a note before it");
                continue;
            }
            // The pair keeps its total length: '>' gives 3/2 and 1/2, '>>' gives 7/4 and 1/4. The
            // earlier note is already stored and is changed there, while the other share waits for
            // the next element.
            const Fraction shorter(1, std::int64_t{1} << n);
            const Fraction longer = Fraction(2) - shorter;
            voice.events.back().quarters = voice.events.back().quarters * (c == '>' ? longer : shorter);
            voice.broken = c == '>' ? shorter : longer;
        } else if (c == '[' && p + 2 < end && Letter(text_[p + 1]) && text_[p + 2] == ':') {
            const std::size_t stop = text_.find(']', p);
            if (stop == std::string_view::npos || stop >= end) {
                reader_.Error(p, "an inline field without its closing ']'");
                return;
            }
            // May change the current voice, key or unit in the middle of a line, so the branches
            // here ask for the current voice again each time.
            Field(text_[p + 1], text_.substr(p + 3, stop - p - 3), p, false);
            p = stop + 1;
        } else if (c == '|' || c == ':' || (c == '[' && p + 1 < end && (text_[p + 1] == '|' || Digit(text_[p + 1])))) {
            if (c == '[') {  // [| or an ending [1 [2
                if (text_[p + 1] == '|') p = BarLine(p, end);
                else p = Ending(p + 1, end);
            } else {
                p = BarLine(p, end);
            }
        } else if (c == '[') {
            const std::size_t at = p++;
            std::vector<int> keys;
            std::optional<Fraction> first;
            bool failed = false;
            while (p < end && text_[p] != ']') {
                if (Blank(text_[p]) || text_[p] == '-' || text_[p] == '.' || text_[p] == '~') {
                    ++p;
                    continue;
                }
                if (text_[p] == '!' || text_[p] == '"') {
                    const std::size_t stop = text_.find(text_[p], p + 1);
                    // An unclosed text inside the chord runs to the end of the line, where it is
                    // reported as a chord that is not closed.
                    p = stop == std::string_view::npos || stop >= end ? end : stop + 1;
                    continue;
                }
                const std::optional<std::pair<int, Fraction>> n = Note(p, end);
                if (!n) {
                    failed = true;
                    break;
                }
                if (n->first >= 0) keys.push_back(n->first);
                // The first note sets the length of the chord, and the length after the ']'
                // multiplies it: "[C2E]3" lasts 2 * 3 = 6 units.
                if (!first) first = n->second;
            }
            // Note has already reported the error. The scan goes on inside the chord, so what is
            // left of it is read as single notes.
            if (failed) continue;
            if (p >= end) {
                reader_.Error(at, "a chord without its closing ']'");
                return;
            }
            ++p;
            const std::optional<Fraction> outer = Length(p, end);
            if (!outer) continue;
            if (!first) {
                reader_.Error(at, "a chord without notes");
                continue;
            }
            Add(std::move(keys), *first * *outer, at);
        } else if (c == '^' || c == '_' || c == '=' || c == 'z' || c == 'x' || c == 'Z' || c == 'X' ||
                   LetterIndex(static_cast<char>(std::toupper(static_cast<unsigned char>(c)))) >= 0) {
            const std::size_t at = p;
            const std::optional<std::pair<int, Fraction>> n = Note(p, end);
            if (!n) continue;
            if (n->first == -2) {  // whole bars of rest
                // Turns bars into units, because Add multiplies by the unit length again: Z2 in
                // 4/4 with L:1/8 is 2 * 1 / (1/8) = 16 units, which makes 8 quarters.
                const Fraction bars = n->second * meter_ / unit_.value_or(Fraction(1, 8));
                Add({}, bars, at);
            } else {
                Add(n->first >= 0 ? std::vector<int>{n->first} : std::vector<int>{}, n->second, at);
            }
        } else {
            reader_.Error(p, Character(c) + " is not part of ABC music (notes A-G a-g, rests z, bar lines |, chords [CEG])");
            // Stepping over the unknown character lets later mistakes be reported too, until the
            // reader has enough of them.
            ++p;
        }
    }
}

// Each ABC voice into speaker voices: the first gets those the others leave
// (up to three), a chord's notes going to them highest first.
void AbcReader::Lanes() {
    constexpr std::size_t Lanes3 = music::MaxVoices;
    // Points into voices_, which must not grow while this list is in use.
    std::vector<const Voice*> used;
    // A voice that only rests (a staff of rests above the music) takes no speaker voice.
    for (const Voice& v : voices_)
        if (!v.dropped && std::any_of(v.events.begin(), v.events.end(), [](const Element& e) { return !e.keys.empty(); }))
            used.push_back(&v);
    std::size_t next = 0;
    for (std::size_t k = 0; k < used.size() && next < Lanes3; ++k) {
        const Voice& v = *used[k];
        // With one sounding voice there is room for 3 notes at once, with two the first gets 2 and
        // the other 1, with three they get 1 each. This keeps next inside the speaker's voices.
        const std::size_t room = k == 0 ? Lanes3 - std::min(used.size(), Lanes3) + 1 : 1;
        std::size_t widest = 1;
        for (const Element& e : v.events) {
            widest = std::max(widest, e.keys.size());
            if (e.keys.size() > room && !warnedChord_) {
                // Added to the list directly because an element remembers its line and column, not
                // its offset in the text.
                reader_.diagnostics().push_back({tunefile::Severity::Warning, e.line, e.column,
                                                 "a chord of " + std::to_string(e.keys.size()) + " notes: " +
                                                     std::to_string(room) + (room == 1 ? " voice is" : " voices are") +
                                                     " free for it, so its lowest notes are left out, here and after",
                                                 true});
                warnedChord_ = true;
            }
        }
        // Takes no more speaker voices than the widest chord fills, so a plain melody uses one.
        const std::size_t lanes = std::min(widest, room);
        for (std::size_t j = 0; j < lanes; ++j, ++next) {
            std::vector<SourceNote>& out = source_.voices[next];
            bool tied = false;
            for (const Element& e : v.events) {
                // A chord narrower than the lanes leaves rests in the lower ones, which keeps the
                // lanes in step: after [CEG], a single A sounds in the first while the other two
                // rest.
                const int key = j < e.keys.size() ? e.keys[j] : -1;
                // Joins a tied note to the one before it and merges rests in a row. The tempo must
                // be the same, as one note carries one tempo. Equal notes without a tie stay
                // apart, so they are struck again.
                if (tied && key >= 0 && !out.empty() && out.back().key == key && out.back().tempo == e.tempo)
                    out.back().quarters = out.back().quarters + e.quarters;
                else if (key < 0 && !out.empty() && out.back().key < 0 && out.back().tempo == e.tempo)
                    out.back().quarters = out.back().quarters + e.quarters;
                else
                    out.push_back({key, e.quarters, e.tempo, e.line, e.column});
                tied = e.tie;
            }
        }
    }
}

TextImport AbcReader::Run(std::optional<std::uint32_t> tune) {
    // Guarantees that the search below finds a start, because this test passes only on a line that
    // begins with X: or K:.
    if (!LooksLikeAbc(text_)) throw NotTheFormat("not ABC (X:1, T:TITLE, M:4/4, L:1/8, K:G, then the notes)");
    // The lines, and where each tune starts: at X:, else at the first field.
    std::vector<std::pair<std::size_t, std::size_t>> lines;
    // Includes the empty last line after a final line break. A '\r' stays at the end of its line,
    // where it counts as a blank.
    for (std::size_t from = 0; from <= text_.size();) {
        std::size_t end = std::min(text_.find('\n', from), text_.size());
        lines.push_back({from, end});
        from = end + 1;
    }
    auto lineText = [&](std::size_t k) { return text_.substr(lines[k].first, lines[k].second - lines[k].first); };
    auto blankLine = [&](std::size_t k) { return Trim(lineText(k)).empty(); };
    std::vector<std::size_t> starts;
    for (std::size_t k = 0; k < lines.size(); ++k)
        if (lineText(k).starts_with("X:")) starts.push_back(k);
    if (starts.empty())
        for (std::size_t k = 0; k < lines.size(); ++k)
            if (FieldLine(lineText(k))) {
                starts.push_back(k);
                break;
            }
    auto numberOf = [&](std::size_t k) -> std::optional<std::uint32_t> {
        const std::string v = lineText(k).starts_with("X:") ? Trim(lineText(k).substr(2)) : std::string();
        // Nine digits fit in 32 bits, so the conversion below cannot overflow. A longer or
        // malformed number counts as none, and such a tune cannot be chosen by number.
        if (v.empty() || v.size() > 9 || !std::all_of(v.begin(), v.end(), Digit)) return std::nullopt;
        return static_cast<std::uint32_t>(std::stoul(v));
    };
    std::size_t chosen = 0;
    // Without a number asked for, the first tune is taken. If two tunes share the number, the
    // earlier one wins.
    if (tune) {
        chosen = starts.size();
        for (std::size_t k = 0; k < starts.size(); ++k)
            if (numberOf(starts[k]) == tune) {
                chosen = k;
                break;
            }
        if (chosen == starts.size()) {
            std::string held;
            for (std::size_t k = 0; k < starts.size() && k < 10; ++k)
                if (const auto n = numberOf(starts[k])) held += (held.empty() ? "X:" : ", X:") + std::to_string(*n);
            throw NotTheFormat("no tune X:" + std::to_string(*tune) + " in the file" +
                               (held.empty() ? std::string() : " (it holds " + held + (starts.size() > 10 ? ", ..." : "") + ")"));
        }
    }
    const std::size_t first = starts[chosen];
    if (starts.size() > 1) {
        std::string others;
        std::size_t listed = 0;
        for (std::size_t k = 0; k < starts.size(); ++k)
            if (k != chosen && ++listed <= 5) others += (others.empty() ? "" : ", ") + Printable(Trim(lineText(starts[k])));
        if (starts.size() - 1 > 5) others += ", ...";
        reader_.Warning(lines[first].first, "the file holds " + std::to_string(starts.size()) + " tunes; the others (" +
                                                others + ") are left out: --tune N takes tune X:N");
    }
    header_.number = numberOf(first);
    source_.kind = "the ABC tune";
    bool inHeader = true;
    for (std::size_t k = first; k < lines.size() && !reader_.full() && notes_ <= MaxNotes; ++k) {
        // A tune ends at the next X: or at a blank line, in the header as in the body.
        if (k > first && (lineText(k).starts_with("X:") || blankLine(k))) break;
        const std::string_view line = lineText(k);
        const std::size_t at = lines[k].first;
        if (line.starts_with("%%begin")) {  // %%begintext ... %%endtext: words to print, not music
            std::size_t w = 7;
            while (w < line.size() && Letter(line[w])) ++w;
            // Builds the closing line from the opening one, "%%begintext" to "%%endtext". The
            // block is skipped as a whole, so blank lines within it do not end the tune. Without a
            // closing line the rest of the text is skipped.
            const std::string close = "%%end" + std::string(line.substr(7, w - 7));
            while (k + 1 < lines.size() && !lineText(k + 1).starts_with(close)) ++k;
            ++k;
            continue;
        }
        if (line.starts_with("%")) continue;
        if (line.starts_with("+:")) continue;  // the words of the field before, continued
        if (FieldLine(line)) {
            std::string_view value = line.substr(2);
            const std::size_t comment = value.find('%');
            // Cuts off a comment after '%', except in lines of words, where the sign may be part
            // of the text.
            if (comment != std::string_view::npos && line[0] != 'w' && line[0] != 'W') value = value.substr(0, comment);
            Field(line[0], value, at, inHeader);
            if (line[0] == 'K' && inHeader) {
                inHeader = false;
                // Without an L: the unit depends on the meter: 2/4 is below 3/4 and gives 1/16,
                // while 3/4, 6/8 and no meter give 1/8. This has to wait for K:, as M: and L: may
                // come in either order.
                if (!unit_) unit_ = meterGiven_ && meter_ < Fraction(3, 4) ? Fraction(1, 16) : Fraction(1, 8);
                const std::string unit = unit_ ? std::to_string(unit_->num) + "/" + std::to_string(unit_->den) : "1/8";
                // Written when the header ends, so it shows the tune's opening settings and not
                // the changes made in the body.
                source_.comments.push_back("ABC tune " + (header_.number ? "X:" + std::to_string(*header_.number) + " " : std::string()) +
                                           (header_.title.empty() ? std::string("(no title)") : "'" + header_.title + "'") +
                                           ": M:" + Printable(header_.meterText) + ", L:" + unit + ", Q:" +
                                           (header_.tempoText.empty() ? std::string("1/4=120") : Printable(header_.tempoText)) +
                                           ", K:" + Printable(header_.keyText) + ".");
            }
            continue;
        }
        if (inHeader) {
            reader_.Error(at, "music before the K: field that ends the tune's header");
            break;
        }
        Music(at, lines[k].second);
    }
    // Said only when nothing else went wrong, since an earlier error may be the reason the K: was
    // not reached.
    if (inHeader && reader_.errors() == 0) reader_.Error(lines[first].first, "the tune has no K: field, which ends its header and starts its music");
    // The parts must be put in order first, because Lanes merges ties and rests between neighbours
    // and keeps no part labels. Finish comes last, as it takes source_ away.
    PlayParts();
    Lanes();
    TextImport out = Finish(reader_, std::move(source_), settings_);
    // A repeat played out would say each warning of its notes twice.
    std::vector<tunefile::Diagnostic> once;
    for (tunefile::Diagnostic& d : out.diagnostics)
        if (d.line == 0 || std::none_of(once.begin(), once.end(), [&](const tunefile::Diagnostic& x) {
                return x.line == d.line && x.column == d.column && x.message == d.message;
            }))
            once.push_back(std::move(d));
    out.diagnostics = std::move(once);
    return out;
}

}  // namespace

// Looks at the beginnings of lines and does not check the music, so a true result promises a start
// line for Run but not a tune that reads without errors.
bool LooksLikeAbc(std::string_view text) {
    // A tune's X: line anywhere (a file may open with free text), or a K:
    // after fields and comments alone.
    bool fieldsOnly = true;
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t end = std::min(text.find('\n', from), text.size());
        const std::string_view line = text.substr(from, end - from);
        if (line.starts_with("X:") || (fieldsOnly && line.starts_with("K:"))) return true;
        // Free text above rules out a later K: as proof, because such a line may turn up in
        // ordinary writing. An X: line still counts after it.
        if (!line.empty() && line[0] != '%' && !FieldLine(line) && !Trim(line).empty()) fieldsOnly = false;
        from = end + 1;
    }
    return false;
}

// Uses a fresh reader for each call, so nothing carries over between tunes. NotTheFormat from Run
// passes through to the caller, while mistakes in the music come back in the result's diagnostics.
TextImport ImportAbc(const tunefile::Source& source, const ImportSettings& settings, std::optional<std::uint32_t> tune) {
    return AbcReader(source, settings).Run(tune);
}

}  // namespace imports
