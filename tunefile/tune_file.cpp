// The tune file reader: rows to calls on a Music, with every problem placed
// at its file line and column.
#include "tunefile/tune_file.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <tuple>

#include "music/chord_walk.hpp"
#include "synth/engines.hpp"
#include "tunefile/played_lengths.hpp"
#include "tunefile/tune_file_internal.hpp"

namespace tunefile {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Whether a notation text holds a note or a rest, i.e. can move its voice on.
bool HasNoteOrRest(std::string_view text) {
    for (char c : text)
        if (c == 'R' || (c >= 'A' && c <= 'G')) return true;
    return false;
}

// Whether a row's first word, read as a directive, is notation: a note or
// a rest first, then nothing but the notation's signs ("CDEC", "C#/2D").
bool LooksLikeNotes(std::string_view word) {
    constexpr std::string_view Signs = "ABCDEFGR#b*/3ud0123456789";
    return !word.empty() && HasNoteOrRest(word.substr(0, 1)) && word.find_first_not_of(Signs) == std::string_view::npos;
}

// Where a '#' meant as a comment starts in a notation text: one that starts
// a word and is no sharp put before its note letter.
std::size_t CommentStart(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '#' && (i == 0 || IsBlank(text[i - 1])) &&
            (i + 1 == text.size() || text[i + 1] < 'A' || text[i + 1] > 'G'))
            return i;
    return std::string_view::npos;
}

// The library's sentence for one of its diagnostics, said better where the
// text shows more than the library sees: a character beyond ASCII is one
// problem, not one per byte (none for the bytes after the first), and a
// second digit after a mark is a number the mark cannot take.
std::optional<std::string> Explain(std::string_view text, const music::Diagnostic& d) {
    // A small note letter reads as nothing, 'b' as a flat and 'd' as the
    // octave-down mark: say so where the first of them goes wrong.
    const bool smallLetter = (d.problem == music::Problem::StrayAccidental && d.character == 'b') ||
                             (d.problem == music::Problem::UnknownCharacter && d.character >= 'a' && d.character <= 'g');
    if (smallLetter)
        return music::Describe(d) + ": notes are capital A-G" +
               (text.find('d') != std::string_view::npos ? ", and a small 'd' lowers the octave" : "");
    if (d.problem == music::Problem::PitchTooHigh)
        return music::Describe(d) +
               " (each note takes the octave nearest the voice's note before it; 'd' before it steps an octave "
               "down)";
    if (d.problem == music::Problem::UnknownCharacter) {
        const std::size_t i = d.column;
        if (IsContinuation(text[i])) return std::nullopt;
        if (static_cast<unsigned char>(text[i]) >= 0x80) {
            std::size_t end = i + 1;
            while (end < text.size() && IsContinuation(text[end])) ++end;
            return Quote(text.substr(i, end - i)) + " is not part of the notation; skipped";
        }
        if (IsDigit(text[i]) && i >= 2 && IsDigit(text[i - 1]) && (text[i - 2] == '*' || text[i - 2] == '/'))
            return "a mark takes one digit, 1 to 9: " + Quote(text.substr(i - 2, 2)) + " is read and this " +
                   Quote(text.substr(i, 1)) + " is skipped";
    }
    return music::Describe(d);
}

// The bytes after the first of a character, from index `from` on.
std::size_t ContinuationBytes(std::string_view text, std::size_t from) {
    std::size_t n = 0;
    for (std::size_t i = from; i < text.size(); ++i) n += IsContinuation(text[i]) ? 1 : 0;
    return n;
}

constexpr const char* CommentInRow =
    "comments are whole rows, starting with '#'; this '#' and the rest of the row are left out";

// A voice number as written, cut short when it is absurdly long.
std::string Shorten(std::string_view digits) {
    return digits.size() <= 10 ? std::string(digits) : std::string(digits.substr(0, 10)) + "...";
}

struct Word {
    std::string_view text;
    std::uint32_t column;  // 1-based
};

std::vector<Word> SplitWords(std::string_view row, std::size_t from) {
    std::vector<Word> words;
    std::size_t i = from;
    while (i < row.size()) {
        while (i < row.size() && IsBlank(row[i])) ++i;
        const std::size_t start = i;
        while (i < row.size() && !IsBlank(row[i])) ++i;
        if (i > start) words.push_back({row.substr(start, i - start), static_cast<std::uint32_t>(start + 1)});
    }
    return words;
}

// A whole number of plain digits; above `limit` it is held at limit + 1.
std::optional<std::uint32_t> WholeNumber(std::string_view word, std::uint32_t limit) {
    if (word.empty()) return std::nullopt;
    std::uint32_t n = 0;
    for (char c : word) {
        if (!IsDigit(c)) return std::nullopt;
        n = n > limit ? n : n * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return n > limit ? limit + 1 : n;
}

class Reader final : public music::NoteObserver {
public:
    Reader(const Source& source, music::Music& music, const ReadOptions& options)
        : source_(source), music_(music), options_(options) {}
    Result Run();
    // Maps each placed note to the row being sent, then passes it on.
    void NotePlaced(const music::PlacedNote& note) override;
    void Listen(music::NoteObserver* next) { next_ = next; }

private:
    struct Row {
        std::uint32_t line;
        std::uint8_t voice;
        std::string_view text;
        std::uint32_t column;  // where the text starts in the file row, 1-based
    };
    struct Block {
        std::uint32_t line, column;
        std::uint32_t count;
        std::vector<Row> rows;
    };
    struct Setting {
        std::uint32_t line;
        std::string value;
    };

    void Read();
    void Add(Severity s, std::uint32_t line, std::uint32_t column, std::string message, bool showRow = true);
    void Error(std::uint32_t line, std::uint32_t column, std::string message) {
        Add(Severity::Error, line, column, std::move(message));
    }
    void ReadRow(std::uint32_t line, std::string_view row);
    void VoiceRow(std::uint32_t line, std::string_view row, std::size_t at);
    void Directive(std::uint32_t line, const std::vector<Word>& words);
    std::optional<std::uint32_t> Number(std::uint32_t line, const std::vector<Word>& words, const char* what,
                                        std::uint32_t highest);
    bool NothingAfter(std::uint32_t line, const std::vector<Word>& words, std::size_t used, const char* takes);
    void SetAgain(std::optional<Setting>& setting, std::uint32_t line, std::string value, const char* what);
    void CloseBlock();
    void Send(const Row& row);
    void CollectLibraryDiagnostics(const Row& row);
    void WarnEarlyEnds();
    void WarnPlayedLengths();
    void CountErrors(std::size_t n, std::uint32_t line);
    bool Stopped() const { return errorsSeen_ >= MaxErrors; }
    bool Listed(Severity s, std::uint32_t line);

    const Source& source_;
    music::Music& music_;
    const ReadOptions& options_;
    Result result_;
    std::set<std::tuple<std::uint32_t, std::uint32_t, std::string>> said_;
    std::vector<Diagnostic> closing_;  // why reading or listing stopped: said last
    std::optional<Block> block_;
    std::optional<Setting> tick_, engine_;
    std::size_t notationRows_ = 0;
    std::size_t rowsSent_ = 0, charactersSent_ = 0;
    bool tooLong_ = false;
    std::size_t errorsSeen_ = 0;
    bool warningsCut_ = false;
    std::array<std::optional<Row>, music::MaxVoices> lastNotes_;  // each voice's last row with notes
    VoicesPlaced placed_;  // as written, by ordinal, beside the source map
    const Row* sending_ = nullptr;  // the row the library is reading now
    music::NoteObserver* next_ = nullptr;  // the caller's observer
};

void Reader::NotePlaced(const music::PlacedNote& note) {
    if (sending_ != nullptr && note.voice >= 1 && note.voice <= music::MaxVoices) {
        result_.sourceMap[note.voice - 1u].push_back({sending_->line, sending_->column + note.column});
        placed_[note.voice - 1u].push_back({note.length, note.rest()});
    }
    if (next_ != nullptr) next_->NotePlaced(note);
}

void Reader::Add(Severity s, std::uint32_t line, std::uint32_t column, std::string message, bool showRow) {
    if (Stopped()) return;
    // A repeated row says the same again; once is enough. Only what is
    // listed is remembered, so this stays as small as the list.
    auto key = std::make_tuple(line, column, message);
    if (!said_.contains(key) && Listed(s, line)) {
        said_.insert(std::move(key));
        result_.diagnostics.push_back({s, line, column, std::move(message), showRow});
        ++(s == Severity::Error ? result_.errors : result_.warnings);
    }
    if (s == Severity::Error) CountErrors(1, line);
}

bool Reader::Listed(Severity s, std::uint32_t line) {
    if (s == Severity::Error || result_.warnings < MaxWarnings) return true;
    if (!warningsCut_) {
        warningsCut_ = true;
        closing_.push_back({Severity::Warning, line, 1, "too many warnings; the rest are not shown", false});
        ++result_.warnings;
    }
    return false;
}

void Reader::CountErrors(std::size_t n, std::uint32_t line) {
    // Every error counts, also one said before or not listed: refused notes
    // are what costs the library time, so this is what bounds the work.
    const bool wasStopped = Stopped();
    errorsSeen_ += n;
    if (wasStopped || !Stopped()) return;
    closing_.push_back({Severity::Error, line, 1, "too many errors; the rest of the file is not read", false});
    ++result_.errors;
}

Result Reader::Run() {
    Read();
    // Found in the order of the work (a tick row is applied after all rows,
    // voices' ends are known at the end); told in the order of the file, as
    // a compiler does. The notes that reading stopped close the list.
    std::stable_sort(result_.diagnostics.begin(), result_.diagnostics.end(),
                     [](const Diagnostic& a, const Diagnostic& b) {
                         return std::tie(a.line, a.column) < std::tie(b.line, b.column);
                     });
    result_.diagnostics.insert(result_.diagnostics.end(), closing_.begin(), closing_.end());
    return std::move(result_);
}

void Reader::Read() {
    const std::string_view text = source_.text();
    if (text.empty()) {
        Add(Severity::Error, 1, 1, "the file is empty", false);
        return;
    }
    if (std::optional<NotText> bad = FindNotText(text)) {
        const auto [line, column] = source_.LineColumn(bad->offset);
        Add(Severity::Error, line, column, bad->message, false);
        return;
    }
    for (std::uint32_t line = 1; line <= source_.rowCount() && !Stopped(); ++line)
        ReadRow(line, source_.Row(line));
    if (block_ && !Stopped()) {
        Error(block_->line, block_->column, "this repeat block has no 'end'; it runs to the end of the file");
        CloseBlock();
    }
    if (Stopped()) return;
    if (notationRows_ == 0)
        Add(Severity::Error, 1, 1, "the file holds no notation rows; there is nothing to play", false);
    if (tick_) {
        // The library may refuse the tick length (a full score has no room
        // for it); that is said at the row that set it.
        music_.ClearDiagnostics();
        music_.SetTickLength(*result_.tickLength);
        for (const music::Diagnostic& d : music_.diagnostics().entries())
            Add(music::SeverityOf(d.problem) == music::Severity::Error ? Severity::Error : Severity::Warning,
                tick_->line, 1, music::Describe(d));
        if (music_.score().events[0].byte[0] != music::TickEvent) result_.tickLength.reset();
    }
    if (tooLong_) return;  // a tune cut short would only mislead
    WarnEarlyEnds();
    WarnPlayedLengths();
}

void Reader::ReadRow(std::uint32_t line, std::string_view row) {
    if (row.size() > MaxRowLength) {
        Error(line, MaxRowLength + 1, "this row is longer than 65535 characters; it is left out");
        return;
    }
    std::size_t i = 0;
    while (i < row.size() && IsBlank(row[i])) ++i;
    if (i == row.size() || row[i] == '#') return;  // blank or comment
    if (IsDigit(row[i])) return VoiceRow(line, row, i);
    if (IsAsciiLetter(row[i])) return Directive(line, SplitWords(row, i));
    // The text is UTF-8 by now: a character is its lead byte and what follows.
    std::size_t end = i + 1;
    while (end < row.size() && IsContinuation(row[end])) ++end;
    const std::string what = static_cast<unsigned char>(row[i]) < 0x80 ? QuoteCharacter(row[i])
                                                                       : Quote(row.substr(i, end - i));
    Error(line, static_cast<std::uint32_t>(i + 1),
          "a row cannot start with " + what +
              "; it holds notation after a voice number ('1: '), a directive, or a comment ('#')");
}

void Reader::VoiceRow(std::uint32_t line, std::string_view row, std::size_t at) {
    std::size_t i = at;
    while (i < row.size() && IsDigit(row[i])) ++i;
    const std::string_view number = row.substr(at, i - at);
    const auto column = [](std::size_t index) { return static_cast<std::uint32_t>(index + 1); };
    if (i == row.size() || row[i] != ':') {
        Error(line, column(i), "expected ':' after the voice number");
        return;
    }
    const std::optional<std::uint32_t> voice = WholeNumber(number, music::MaxVoices);
    if (!voice || *voice < 1 || *voice > music::MaxVoices) {
        Error(line, column(at), "there is no voice " + Shorten(number) + "; the voices are 1, 2 and 3");
        return;
    }
    ++i;  // the colon
    if (i < row.size()) {
        if (row[i] != ' ') {
            Error(line, column(i), "expected one space after '" + std::string(number) +
                                       ":'; the notation starts after it");
            return;
        }
        ++i;
    }
    ++notationRows_;
    // What follows a comment's '#' would be errors letter by letter: it is
    // left out, and the '#' said once.
    const std::string_view text = row.substr(i);
    const std::size_t comment = CommentStart(text);
    const Row r{line, static_cast<std::uint8_t>(*voice), text.substr(0, comment), column(i)};
    if (block_) block_->rows.push_back(r);
    Send(r);
    if (comment != std::string_view::npos)
        Error(line, column(i + comment), CommentInRow);
}

std::optional<std::uint32_t> Reader::Number(std::uint32_t line, const std::vector<Word>& words, const char* what,
                                            std::uint32_t highest) {
    const std::string range = std::string(what) + ": a whole number from 1 to " + std::to_string(highest);
    if (words.size() < 2) {
        Error(line, static_cast<std::uint32_t>(words[0].column + words[0].text.size()),
              Quote(words[0].text) + " needs a " + range);
        return std::nullopt;
    }
    const std::optional<std::uint32_t> n = WholeNumber(words[1].text, highest);
    if (!n || *n < 1 || *n > highest) {
        Error(line, words[1].column, Quote(words[1].text) + " is not a " + range);
        return std::nullopt;
    }
    return n;
}

bool Reader::NothingAfter(std::uint32_t line, const std::vector<Word>& words, std::size_t used, const char* takes) {
    if (words.size() <= used) return true;
    if (words[used].text.starts_with('#')) {
        Error(line, words[used].column, CommentInRow);
        return true;  // the row holds without what the '#' left out
    }
    Error(line, words[used].column,
          "unexpected " + Quote(words[used].text) + ": " + Quote(words[0].text) + " takes " + takes);
    return false;
}

void Reader::SetAgain(std::optional<Setting>& setting, std::uint32_t line, std::string value, const char* what) {
    if (setting)
        Add(Severity::Warning, line, 1,
            std::string("the ") + what + " is set again; " + value + " replaces " + setting->value + " from line " +
                std::to_string(setting->line));
    setting = Setting{line, std::move(value)};
}

void Reader::Directive(std::uint32_t line, const std::vector<Word>& words) {
    const std::string_view name = words[0].text;
    if (name == "tick") {
        const std::optional<std::uint32_t> n = Number(line, words, "tick length", music::MaxTickLength);
        if (!n || !NothingAfter(line, words, 2, "one value")) return;
        SetAgain(tick_, line, std::to_string(*n), "tick length");
        result_.tickLength = static_cast<std::uint16_t>(*n);
    } else if (name == "engine") {
        if (words.size() < 2) {
            Error(line, static_cast<std::uint32_t>(words[0].column + name.size()), "'engine' needs wave or pulse");
            return;
        }
        const std::string_view kind = words[1].text;
        const std::optional<synth::EngineKind> engine = synth::EngineFromName(kind);
        if (!engine) {
            Error(line, words[1].column, "unknown engine " + Quote(kind) + "; the engines are wave and pulse");
            return;
        }
        if (!NothingAfter(line, words, 2, "one value")) return;
        SetAgain(engine_, line, std::string(kind), "engine");
        result_.engine = *engine;
    } else if (name == "repeat") {
        if (block_) {
            Error(line, words[0].column,
                  "a repeat block cannot hold another; the block from line " + std::to_string(block_->line) +
                      " is still open");
            return;
        }
        // A bad count still opens the block, played once, so that its 'end'
        // is not reported as well.
        const std::optional<std::uint32_t> n = Number(line, words, "repeat count", MaxRepeat);
        if (n) NothingAfter(line, words, 2, "one value");
        block_ = Block{line, words[0].column, n.value_or(1), {}};
    } else if (name == "end") {
        if (!block_) {
            Error(line, words[0].column, "'end' without a 'repeat' before it");
            return;
        }
        NothingAfter(line, words, 1, "nothing after it");
        CloseBlock();
    } else if (LooksLikeNotes(name)) {
        // A first tune is often typed as its notes alone.
        Error(line, words[0].column, "notes without a voice: a row of notes starts with '1: ', '2: ' or '3: '");
    } else {
        Error(line, words[0].column,
              "unknown directive " + Quote(name) + "; the directives are tick, engine, repeat and end");
    }
}

void Reader::CloseBlock() {
    // The first pass went to the library as the rows were read.
    const Block block = std::move(*block_);
    block_.reset();
    for (std::uint32_t pass = 1; pass < block.count && !Stopped(); ++pass)
        for (const Row& r : block.rows) {
            if (Stopped()) break;
            Send(r);
        }
}

void Reader::Send(const Row& row) {
    if (tooLong_ || Stopped()) return;
    if (rowsSent_ == MaxRowsSent || charactersSent_ + row.text.size() > MaxCharactersSent) {
        tooLong_ = true;
        Error(row.line, 1,
              rowsSent_ == MaxRowsSent
                  ? "the tune is too long: more than " + std::to_string(MaxRowsSent) +
                        " notation rows, repeats counted; the rest is left out"
                  : "the tune is too long: more than " + std::to_string(MaxCharactersSent) +
                        " characters of notation, repeats counted; the rest is left out");
        return;
    }
    ++rowsSent_;
    charactersSent_ += row.text.size();
    music_.ClearDiagnostics();
    const auto count = static_cast<std::uint16_t>(row.text.size());
    sending_ = &row;
    switch (row.voice) {
        case 1: music_.Voice1(row.text.data(), count); break;
        case 2: music_.Voice2(row.text.data(), count); break;
        default: music_.Voice3(row.text.data(), count); break;
    }
    sending_ = nullptr;
    if (HasNoteOrRest(row.text)) lastNotes_[row.voice - 1] = row;
    CollectLibraryDiagnostics(row);
}

void Reader::CollectLibraryDiagnostics(const Row& row) {
    const music::DiagnosticLog& log = music_.diagnostics();
    std::size_t errors = 0;
    for (const music::Diagnostic& d : log.entries()) {
        const bool error = music::SeverityOf(d.problem) == music::Severity::Error;
        errors += error ? 1 : 0;
        if (std::optional<std::string> message = Explain(row.text, d))
            Add(error ? Severity::Error : Severity::Warning, row.line, row.column + d.column, std::move(*message));
    }
    if (log.dropped() == 0) return;
    // The library reports every byte beyond ASCII, each an error, left to
    // right: those after the last kept entry that continue a character are
    // no problems of their own.
    const std::size_t parts = std::min({ContinuationBytes(row.text, log.entries().back().column + 1u),
                                        log.dropped(), log.errors() - errors});
    const std::size_t dropped = log.dropped() - parts;
    const std::size_t unlisted = log.errors() - errors - parts;  // errors among the dropped
    if (dropped == 0) return;
    // Just past the last problem shown, where those not shown begin.
    Add(unlisted > 0 ? Severity::Error : Severity::Warning, row.line,
        row.column + log.entries().back().column + 1u,
        dropped == 1 ? "1 more problem in this row is not shown"
                     : std::to_string(dropped) + " more problems in this row are not shown");
    if (unlisted > 1) CountErrors(unlisted - 1, row.line);
}

void Reader::WarnEarlyEnds() {
    for (std::uint8_t v = 1; v <= music::MaxVoices; ++v) {
        const std::uint16_t position = music_.voice(v).position;
        if (position == 0 || !lastNotes_[v - 1]) continue;  // a silent voice
        // What the chords from the voice's end on last, in base ticks;
        // nothing when a term would overflow.
        std::optional<music::WideRational> rest = music::WideRational{};
        bool chordsAfter = false;
        for (const music::ChordStep& c : music::Chords(music_.score())) {
            if (c.index < position) continue;
            chordsAfter = true;
            rest = rest && c.exact ? music::TryAdd(*rest, c.length) : std::nullopt;
        }
        if (!chordsAfter) continue;
        const Row& last = *lastNotes_[v - 1];
        const std::string voice = "voice " + std::to_string(v);
        Add(Severity::Warning, last.line, static_cast<std::uint32_t>(last.column + last.text.size()),
            rest ? voice + " ends " + SayTicks(*rest) + " before the others; it rests to the end"
                 : voice + " ends before the others; it rests to the end");
    }
}

void Reader::WarnPlayedLengths() {
    const synth::EngineKind engine = options_.engine.value_or(result_.engine.value_or(synth::EngineKind::Wave));
    for (const LengthWarning& w : WarnOfPlayedLengths(music_.score(), engine, placed_, options_.tickLength)) {
        const SourcePlace at = result_.sourceMap[w.voice - 1][w.ordinal];
        Add(Severity::Warning, at.line, at.column, w.message);
    }
}

}  // namespace

Result ReadTune(const Source& source, music::Music& music, const ReadOptions& options) {
    Reader reader(source, music, options);
    music::NoteObserver* const caller = music.noteObserver();
    reader.Listen(caller);
    music.SetNoteObserver(&reader);
    Result result = reader.Run();
    music.SetNoteObserver(caller);
    return result;
}

}  // namespace tunefile
