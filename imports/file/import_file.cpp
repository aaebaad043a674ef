/*
 * Turns a file's bytes into tune text along one of two paths. ImportFile picks the format first;
 * text goes to ImportText, which refuses options meant for other formats and bytes that are not
 * text, then runs the matching importer and turns its diagnostics into messages. MIDI is parsed
 * and imported in ImportFile itself. Both paths read the finished tune back with CheckReadsBack
 * before handing it over. Errors found in a text come back as messages with an empty tune, while a
 * failure that stops the import is thrown.
 */
#include "imports/file/import_file.hpp"

#include <memory>
#include <stdexcept>

#include "export/midi/midi_file.hpp"
#include "imports/abc.hpp"
#include "imports/basic_play.hpp"
#include "imports/rtttl.hpp"
#include "imports/text_reader.hpp"
#include "music/music.hpp"

namespace imports::file {
namespace {

// Only the name is folded to lower case, so ext must be given in lower case: "SONG.BAS" ends with
// ".bas", but no name ends with ".BAS". The size test comes first because the subtraction below
// would wrap for a shorter name.
bool EndsWith(std::string_view name, std::string_view ext) {
    if (name.size() < ext.size()) return false;
    for (std::size_t i = 0; i < ext.size(); ++i) {
        const char c = name[name.size() - ext.size() + i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != ext[i]) return false;
    }
    return true;
}

// --format, else the name's extension, else what the file holds.
Format ChooseFormat(const Options& o, std::string_view path, std::string_view bytes) {
    // A value other than these four, empty or not, falls through to the name and then to the
    // bytes.
    if (o.format == "midi") return Format::Midi;
    if (o.format == "rtttl") return Format::Rtttl;
    if (o.format == "play") return Format::Play;
    if (o.format == "abc") return Format::Abc;
    if (EndsWith(path, ".abc")) return Format::Abc;
    // A lone PLAY string matches none of the three tests and ends as RTTTL; ImportText knows of
    // this case and adds a hint to the error.
    if (EndsWith(path, ".txt"))  // a ringtone, PLAY statements or ABC saved as text
        return LooksLikeRtttl(bytes)                                 ? Format::Rtttl
               : LooksLikeAbc(bytes)                                 ? Format::Abc
               : GuessPlayText(bytes) == PlayText::Program ? Format::Play
                                                                     : Format::Rtttl;
    if (EndsWith(path, ".rtttl") || EndsWith(path, ".rtx")) return Format::Rtttl;
    if (EndsWith(path, ".bas")) return Format::Play;
    // The bytes are looked at only after the text extensions, so a MIDI file named x.abc is still
    // taken for ABC.
    if (EndsWith(path, ".mid") || EndsWith(path, ".midi") || exports::midi::StartsAsMidi(bytes))
        return Format::Midi;
    if (LooksLikeRtttl(bytes)) return Format::Rtttl;
    if (LooksLikeAbc(bytes)) return Format::Abc;
    if (GuessPlayText(bytes) == PlayText::Program) return Format::Play;
    return Format::Midi;
}

// What the import makes must read as a tune without errors: where it would
// not, that is said in one line and nothing is made.
void CheckReadsBack(std::string_view name, const std::string& tune) {
    const auto music = std::make_unique<music::Music>();
    const tunefile::Source source(std::string(name) + ".tune", tune);
    const tunefile::Result read = tunefile::ReadTune(source, *music);
    // Warnings pass; the first error stops the import. Its line and column count in the generated
    // tune, not in the file the user gave.
    for (const tunefile::Diagnostic& d : read.diagnostics)
        if (d.severity == tunefile::Severity::Error)
            throw std::runtime_error(std::string(name) + ": cannot import it: the tune made from it has an error at line " +
                                     std::to_string(d.line) + ", column " + std::to_string(d.column) + " (" +
                                     d.message + ")");
}

// A ringtone, PLAY strings or ABC: their problems as the tune reader says
// its own, FILE:LINE:COLUMN with the row and a caret.
Imported ImportText(Format format, std::string_view name, std::string_view path, std::string_view bytes,
                    const Options& o) {
    if (o.tune && format != Format::Abc) throw std::runtime_error("--tune applies to ABC files only");
    const bool octaves = std::any_of(o.octaves.begin(), o.octaves.end(), [](const auto& m) { return m.has_value(); });
    // Options that a text import would ignore are refused instead. Where several are given, one is
    // named: the grid before the voices, the voices before the octaves.
    if (o.gridGiven || !o.voices.empty() || octaves)
        throw std::runtime_error(std::string(o.gridGiven ? "--grid" : !o.voices.empty() ? "--voices" : "--octave") +
                                 " applies to MIDI files only");
    const char* what = format == Format::Rtttl ? "an RTTTL ringtone" : format == Format::Abc ? "ABC" : "BASIC PLAY strings";
    const std::string shown(name);
    if (bytes.size() > MaxTextBytes)
        throw std::runtime_error(shown + ": more than " + std::to_string(MaxTextBytes >> 20) + " MiB, too long for " + what);
    // The trailing 0x1A bytes must go before the control character test below, which would refuse
    // them.
    std::string text(bytes);
    while (!text.empty() && text.back() == '\x1A') text.pop_back();  // DOS's end of file
    // Comes before the general test so that this fuller message wins; that test looks only for
    // bytes under 0x20 and would pass 0xFF itself.
    if (!text.empty() && static_cast<unsigned char>(text[0]) == 0xFF && format == Format::Play)
        throw std::runtime_error(shown + ": a tokenized BASIC program, not text: save it from BASIC as text (SAVE \"NAME\",A)");
    // Bytes from 0x80 up are let through, so accented text is accepted. Without the cast, a signed
    // char would make them negative and so less than 0x20.
    for (char c : text)
        if (c == '\0' || (static_cast<unsigned char>(c) < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\f'))
            throw std::runtime_error(shown + ": not text, so not " + std::string(what));
    const tunefile::Source source(shown, std::move(text));
    ImportSettings settings;
    settings.sourceName = shown;
    settings.engine = o.engine;
    settings.concert = o.concert;
    TextImport result;
    try {
        switch (format) {
            case Format::Rtttl: result = ImportRtttl(source, settings); break;
            case Format::Abc: result = ImportAbc(source, settings, o.tune); break;
            case Format::Play:
                // A .bas name settles that this is a program, so one with no PLAY statement is
                // refused rather than read as a single string.
                result = ImportPlay(source, EndsWith(path, ".bas") ? PlayText::Program : GuessPlayText(source.text()),
                                    settings);
                break;
            case Format::Midi: break;
        }
    } catch (const NotTheFormat& e) {
        // RTTTL chosen for a .txt name may be only ChooseFormat's last resort, so the message
        // tells how to ask for PLAY.
        const bool guessed = o.format.empty() && format == Format::Rtttl && EndsWith(path, ".txt");
        throw std::runtime_error(shown + ": " + e.what() + (guessed ? "; for one PLAY string, give --format play" : ""));
    }
    Imported out{format, {}, {}, result.errors};
    for (const tunefile::Diagnostic& d : result.diagnostics) {
        const char* severity = d.severity == tunefile::Severity::Error ? "error" : "warning";
        if (d.line == 0) {
            std::string line = shown + ": " + severity + ": " + d.message;
            out.messages.push_back({d.severity, line, line + "\n"});
        } else {
            out.messages.push_back({d.severity,
                                    shown + ":" + std::to_string(d.line) + ":" + std::to_string(d.column) + ": " +
                                        severity + ": " + d.message,
                                    tunefile::Format(source, d)});
        }
    }
    // The tune stays empty here, and the read-back is skipped because the messages already say
    // what is wrong.
    if (out.errors > 0) return out;
    CheckReadsBack(shown, result.tune);
    out.tune = std::move(result.tune);
    return out;
}

}  // namespace

std::string_view FormatName(Format format) {
    switch (format) {
        case Format::Midi: return "MIDI";
        case Format::Rtttl: return "RTTTL";
        case Format::Play: return "BASIC PLAY";
        case Format::Abc: return "ABC";
    }
    // Reached only by a value that is none of the enumerators.
    return {};
}

std::string Imported::ErrorCount(std::string_view name) const {
    return std::string(name) + ": " + std::to_string(errors) + (errors == 1 ? " error" : " errors");
}

Imported ImportFile(std::string_view name, std::string_view path, std::string_view bytes, const Options& options) {
    const Format format = ChooseFormat(options, path, bytes);
    if (format != Format::Midi) return ImportText(format, name, path, bytes, options);
    if (options.tune) throw std::runtime_error("--tune applies to ABC files only");
    midi::ImportSettings settings;
    settings.sourceName = std::string(name);
    settings.grid = options.grid;
    settings.voices = options.voices;
    settings.octaves = options.octaves;
    settings.engine = options.engine;
    settings.concert = options.concert;
    midi::ImportResult result;
    try {
        // Only FormatError gets the file's name put in front; other exceptions leave as they are.
        result = midi::ImportMidi(exports::midi::ReadFile(bytes), settings);
    } catch (const exports::midi::FormatError& e) {
        throw std::runtime_error(settings.sourceName + ": " + e.what());
    }
    CheckReadsBack(name, result.tune);
    Imported out{format, std::move(result.tune), {}, 0};
    // The warnings arrive as finished lines, so the block is the same line with a newline.
    for (std::string& w : result.warnings) out.messages.push_back({tunefile::Severity::Warning, w, w + "\n"});
    return out;
}

}  // namespace imports::file
