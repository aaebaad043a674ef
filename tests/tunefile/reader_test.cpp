// The reader: what each kind of row does, and every message word for word.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/tunefile/fixture.hpp"
#include "music/invariants.hpp"
#include "music/note_view.hpp"

using namespace std::string_literals;

namespace tunefile {
namespace {
using testing::ElementsAre;
using testing::IsEmpty;

// Feeds short tune texts to the reader and checks the reports, the totals, the score and the map
// from notes back to the text. The table tests pass their cases to ExpectSaid, which reads the
// text through the fixture's Read and compares the reports, in order, as "line:column: severity:
// message"; an empty list means the text draws no report. Other tests compare the score bytes of
// two texts that should mean the same, or call ReadTune directly so that they can set a note
// observer first. A Read owns its Music, so nothing carries over from one text to the next.
struct Case {
    std::string text;
    std::vector<std::string> said;
};

// Beyond the wording, this recounts the severities in the list, so the totals in the Result cannot
// drift from the reports. BrokenInvariant is asked after refused texts as well: a row in error
// must not leave the Music in a bad state.
void ExpectSaid(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const Read r(c.text);
        EXPECT_EQ(r.said, c.said) << c.text;
        std::size_t errors = 0;
        // The comparison adds 0 or 1. What is not an error has to turn up in the warnings total
        // below.
        for (const Diagnostic& d : r.result.diagnostics) errors += d.severity == Severity::Error;
        EXPECT_EQ(r.result.errors, errors) << c.text;
        EXPECT_EQ(r.result.warnings, r.result.diagnostics.size() - errors) << c.text;
        EXPECT_EQ(music::BrokenInvariant(*r.music), "") << c.text;
    }
}

TEST(Reader, RowAndDirectiveMessages) {
    ExpectSaid({
        {"tempo 3\n1: C", {"1:1: error: unknown directive 'tempo'; the directives are tick, engine, repeat and end"}},
        {"  Tick 3\n1: C", {"1:3: error: unknown directive 'Tick'; the directives are tick, engine, repeat and end"}},
        // Notes typed without their voice: said as such, not as a directive.
        {"CDEC *G\n1: C", {"1:1: error: notes without a voice: a row of notes starts with '1: ', '2: ' or '3: '"}},
        {"1: C\n  C#/2D R", {"2:3: error: notes without a voice: a row of notes starts with '1: ', '2: ' or '3: '"}},
        {"BIG 3\n1: C", {"1:1: error: unknown directive 'BIG'; the directives are tick, engine, repeat and end"}},
        {"1: C\n4: C", {"2:1: error: there is no voice 4; the voices are 1, 2 and 3"}},
        {"1: C\n0: C", {"2:1: error: there is no voice 0; the voices are 1, 2 and 3"}},
        {"1: C\n12345678901234: C", {"2:1: error: there is no voice 1234567890...; the voices are 1, 2 and 3"}},
        {"1:C\n1: C", {"1:3: error: expected one space after '1:'; the notation starts after it"}},
        {"1 C\n1: C", {"1:2: error: expected ':' after the voice number"}},
        {"1: C\n2", {"2:2: error: expected ':' after the voice number"}},
        {"*C\n1: C",
         {"1:1: error: a row cannot start with '*'; it holds notation after a voice number ('1: '), a directive, "
          "or a comment ('#')"}},
        {"\x01\n1: C",
         {"1:1: error: a row cannot start with byte 0x01; it holds notation after a voice number ('1: '), a "
          "directive, or a comment ('#')"}},
        {"\xC3\xA9\n1: C",
         {"1:1: error: a row cannot start with '\xC3\xA9'; it holds notation after a voice number ('1: '), a "
          "directive, or a comment ('#')"}},
        {"tick\n1: C", {"1:5: error: 'tick' needs a tick length: a whole number from 1 to 65535"}},
        {"tick 0\n1: C", {"1:6: error: '0' is not a tick length: a whole number from 1 to 65535"}},
        {"tick 65536\n1: C", {"1:6: error: '65536' is not a tick length: a whole number from 1 to 65535"}},
        {"tick  -5\n1: C", {"1:7: error: '-5' is not a tick length: a whole number from 1 to 65535"}},
        {"tick 99999999999999999999\n1: C",
         {"1:6: error: '99999999999999999999' is not a tick length: a whole number from 1 to 65535"}},
        {"tick 120 130\n1: C", {"1:10: error: unexpected '130': 'tick' takes one value"}},
        {"engine\n1: C", {"1:7: error: 'engine' needs wave or pulse"}},
        {"engine square\n1: C", {"1:8: error: unknown engine 'square'; the engines are wave and pulse"}},
        {"engine wave x\n1: C", {"1:13: error: unexpected 'x': 'engine' takes one value"}},
        {"tick 100\n1: C\ntick 120", {"3:1: warning: the tick length is set again; 120 replaces 100 from line 1"}},
        {"engine wave\nengine pulse\n1: C",
         {"2:1: warning: the engine is set again; pulse replaces wave from line 1"}},
        {"repeat\n1: C\nend", {"1:7: error: 'repeat' needs a repeat count: a whole number from 1 to 999"}},
        {"repeat 1000\n1: C\nend", {"1:8: error: '1000' is not a repeat count: a whole number from 1 to 999"}},
        {"repeat 2 times\n1: C\nend", {"1:10: error: unexpected 'times': 'repeat' takes one value"}},
        {"repeat 2\n1: C\nrepeat 3\nend\nend",
         {"3:1: error: a repeat block cannot hold another; the block from line 1 is still open",
          "5:1: error: 'end' without a 'repeat' before it"}},
        {"repeat 2\n1: C\nend now", {"3:5: error: unexpected 'now': 'end' takes nothing after it"}},
        {"1: CC\n  repeat 2\n2: C", {"2:3: error: this repeat block has no 'end'; it runs to the end of the file"}},
    });
}

// An empty file, a NUL byte or broken UTF-8 ends the reading before the first row, so such a file
// gets one report, even where good rows come before the bad byte.
TEST(Reader, FileMessages) {
    // The NUL case needs the s suffix: a plain literal would end at the NUL when made into a
    // string. The length limit is checked before a row is known to be a comment: "# " and 65534
    // dashes make 65536 characters, reported at the first one too many. "1: C" and 65531 blanks
    // make 65535, which still fits.
    ExpectSaid({
        {"", {"1:1: error: the file is empty"}},
        {"\xEF\xBB\xBF", {"1:1: error: the file is empty"}},
        {"# only a comment\n\n   \n", {"1:1: error: the file holds no notation rows; there is nothing to play"}},
        {"1: C\n2: a\0b\n"s, {"2:5: error: the file is not text: it holds a NUL byte"}},
        {"1: C\n# \xFF\n", {"2:3: error: the file is not text: byte 0xFF here is not UTF-8"}},
        {"# \xC3\n", {"1:3: error: the file is not text: byte 0xC3 here is not UTF-8"}},           // cut short
        {"# \xED\xA0\x80\n", {"1:3: error: the file is not text: byte 0xED here is not UTF-8"}},  // surrogate
        {"# \xC0\xAF\n", {"1:3: error: the file is not text: byte 0xC0 here is not UTF-8"}},      // overlong
        {"# " + std::string(65534, '-') + "\n1: C",
         {"1:65536: error: this row is longer than 65535 characters; it is left out"}},
        {"1: C" + std::string(65531, ' ') + "\n", {}},  // 65535 characters: fine
    });
}

TEST(Reader, FilesMistakenForTunesAreNamed) {
    const std::string sound = " sound file, not a tune";
    ExpectSaid({
        {"RIFF\x24\0\0\0WAVEfmt "s, {"1:1: error: this is a WAV" + sound}},
        {"RF64\xFF\xFF\xFF\xFFWAVEds64"s, {"1:1: error: this is a WAV (RF64)" + sound}},
        {"FORM\0\0\0\x10" "AIFFCOMM"s, {"1:1: error: this is an AIFF" + sound}},
        {"fLaC\0\0\0\x22" ""s, {"1:1: error: this is a FLAC" + sound}},
        {"OggS\0\x02\0\0"s, {"1:1: error: this is an Ogg" + sound}},
        {"ID3\x04\0\0\0\0"s, {"1:1: error: this is an MP3" + sound}},
        {"\xFF\xFB\x90\x64"s, {"1:1: error: this is an MP3" + sound}},
        {"MThd\0\0\0\x06\0\x01"s, {"1:1: error: this is a MIDI file, not a tune: speaker import makes a tune of it"}},
        {"\x89PNG\r\n\x1A\n"s, {"1:1: error: this is a PNG picture, not a tune"}},
        {"%PDF-1.5\n%\xE2\xE3\xCF\xD3\n"s, {"1:1: error: this is a PDF document, not a tune"}},
        // Only a file that is not text is taken for one of those.
        {"RIFF\n1: C"s, {"1:1: error: unknown directive 'RIFF'; the directives are tick, engine, repeat and end"}},
        {"RIFX\0"s, {"1:5: error: the file is not text: it holds a NUL byte"}},
    });
}

TEST(Reader, LibraryMessagesAtTheirFileColumns) {
    ExpectSaid({
        {"1: C x", {"1:6: error: 'x' is not part of the notation; skipped"}},
        {"  2: #C", {"1:6: error: '#' is an accidental only directly after a note letter; skipped"}},
        {"1: C/0D", {"1:5: error: '/0' divides by zero; the duration stays as it was"}},
        {"1: C*0D", {"1:5: warning: the duration becomes zero; the notes and rests after it add nothing"}},
        {"1: *9*9*9*9*9",
         {"1:12: error: this mark would take the duration beyond 32767 in numerator or denominator; ignored"}},
        {"1: *9*9*4C",
         {"1:10: error: this note needs a change of length by a factor with a term above 255 between chords; the "
          "note is left out"}},
        {"1: *3*3*3*3*3C\n2: /3/3/3/3/3C",
         {"2:14: error: this note's length against the chords under it leaves the range of a length (terms up to "
          "32767); the note is left out"}},
        {"1: " + std::string(music::MaxEvents, 'C'),
         {"1:20004: error: the score is full (20001 events); the note is left out"}},
        {"1: Cb", {"1:4: warning: 'Cb' is read as a rest, not as the B below"}},
        // A '\r' that ends no line is part of the row.
        {"1: C\rD\n", {"1:5: error: byte 0x0D is not part of the notation; skipped"}},
    });
}

TEST(Reader, NotationMistakesSaidOnce) {
    // Voice rows and directives share this sentence, so the cases differ in the place put before
    // it.
    const std::string comment =
        "error: comments are whole rows, starting with '#'; this '#' and the rest of the row are left out";
    // The row in the repeat block is stored already cut at its '#', and the '#' is reported when
    // the row is read, not when it is sent, so three passes give one report. Columns count bytes:
    // the first character in the three-byte case starts at 4, the next at 7. In '*325C' the '2'
    // has the mark two places before it and gets the longer sentence; the '5' does not.
    ExpectSaid({
        // A '#' that starts a word, and is no sharp put before its note.
        {"1: CDE # a comment", {"1:8: " + comment}},
        {"1: # all of it", {"1:4: " + comment}},
        {"1: C\t#x", {"1:5: error: byte 0x09 is not part of the notation; skipped", "1:6: " + comment}},
        {"1: C#D #", {"1:8: " + comment}},
        {"repeat 3\n  2: C # D x\nend", {"2:8: " + comment}},
        {"1: C #D", {"1:6: error: '#' is an accidental only directly after a note letter; skipped"}},
        // After a directive's value: the directive holds.
        {"tick 120 # fast\n1: C", {"1:10: " + comment}},
        {"repeat 2 #twice\n1: C\nend #", {"1:10: " + comment, "3:5: " + comment}},
        {"1: C ##", {"1:6: " + comment}},
        // A character beyond ASCII, named whole.
        {"1: C\xC3\xA9" "D", {"1:5: error: '\xC3\xA9' is not part of the notation; skipped"}},
        {"1: \xE2\x82\xAC\xF0\x9F\x8E\xB5",
         {"1:4: error: '\xE2\x82\xAC' is not part of the notation; skipped",
          "1:7: error: '\xF0\x9F\x8E\xB5' is not part of the notation; skipped"}},
        // A second digit after a mark; a '3' there is a triplet mark.
        {"1: C*32D", {"1:7: error: a mark takes one digit, 1 to 9: '*3' is read and this '2' is skipped"}},
        {"1: /16C", {"1:6: error: a mark takes one digit, 1 to 9: '/1' is read and this '6' is skipped"}},
        {"1: *325C",
         {"1:6: error: a mark takes one digit, 1 to 9: '*3' is read and this '2' is skipped",
          "1:7: error: '5' is not part of the notation; skipped"}},
        {"1: *33C /93C", {}},
        {"1: C5", {"1:5: error: '5' is not part of the notation; skipped"}},
    });
    // What follows the '#' never reaches the voice.
    EXPECT_EQ(Bytes(*Read("1: CDE # a DEF").music), Bytes(*Read("1: CDE ").music));
    // A '#' after the value leaves the directive in force, so both texts set 120 and play CD
    // twice. The temporary Read lives to the end of the full expression, which keeps its Music
    // valid while the bytes are copied.
    EXPECT_EQ(Bytes(*Read("tick 120 # fast\nrepeat 2 # x\n1: CD\nend # x").music),
              Bytes(*Read("tick 120\nrepeat 2\n1: CD\nend").music));
}

TEST(Reader, ManyCharactersBeyondAsciiAreCountedAsCharacters) {
    std::string row = "1: ";
    for (int i = 0; i < 70; ++i) row += "\xC3\xA9";
    const Read r(row);
    // The library keeps 64 bytes' problems: 32 characters, then 38 unseen.
    ASSERT_EQ(r.said.size(), 33u);
    EXPECT_EQ(r.said[31], "1:66: error: '\xC3\xA9' is not part of the notation; skipped");
    EXPECT_EQ(r.said.back(), "1:68: error: 38 more problems in this row are not shown");
    EXPECT_EQ(r.result.errors, 33u);
    // A character cut by the library's limit is said once, with nothing unseen.
    const Read cut("1: " + std::string(63, 'x') + "\xC3\xA9");
    ASSERT_EQ(cut.said.size(), 64u);
    EXPECT_EQ(cut.said.back(), "1:67: error: '\xC3\xA9' is not part of the notation; skipped");
    const Read one("1: " + std::string(63, 'x') + "\xC3\xA9x");
    EXPECT_EQ(one.said.back(), "1:68: error: 1 more problem in this row is not shown");
}

TEST(Reader, MistakesThatTeachTheNotation) {
    const std::string nearest =
        "; the note is left out (each note takes the octave nearest the voice's note before it; 'd' before it "
        "steps an octave down)";
    ExpectSaid({
        // Small letters: 'd' is taken for the octave mark, the others are no notation.
        {"1: C\n3: cdec",
         {"2:4: error: 'c' is not part of the notation; skipped: notes are capital A-G, and a small 'd' lowers "
          "the octave",
          "2:6: error: 'e' is not part of the notation; skipped: notes are capital A-G, and a small 'd' lowers "
          "the octave",
          "2:7: error: 'c' is not part of the notation; skipped: notes are capital A-G, and a small 'd' lowers "
          "the octave"}},
        {"1: g", {"1:4: error: 'g' is not part of the notation; skipped: notes are capital A-G"}},
        {"1: C b",
         {"1:6: error: 'b' is an accidental only directly after a note letter; skipped: notes are capital A-G"}},
        {"1: x", {"1:4: error: 'x' is not part of the notation; skipped"}},
        // The climb of an octave that the nearest-octave rule makes.
        {"1: CDEFGABC CDEFGABC",
         {"1:15: error: E of octave 5 (pitch 65) is too high: D of octave 5 (pitch 63) is the highest note" +
              nearest,
          "1:16: error: F of octave 5 (pitch 66) is too high: D of octave 5 (pitch 63) is the highest note" +
              nearest,
          "1:17: error: G of octave 5 (pitch 68) is too high: D of octave 5 (pitch 63) is the highest note" +
              nearest}},
        {"1: uE",
         {"1:5: error: E of octave 5 (pitch 65) is too high: D of octave 5 (pitch 63) is the highest note" +
              nearest}},
    });
    EXPECT_EQ(Read("1: CDEFGABC dCDEFGABC").said, std::vector<std::string>{});
}

TEST(Reader, DiagnosticsInTheOrderOfTheFile) {
    // Found at the end (a tick length the full score cannot take, a voice's
    // early end, an open repeat) but told at their rows.
    ExpectSaid({
        {"1: C\n2: CCb\n1: x\nrepeat 2\n1: C",
         {"2:5: warning: 'Cb' is read as a rest, not as the B below",
          "2:7: warning: voice 2 ends 1 tick before the others; it rests to the end",
          "3:4: error: 'x' is not part of the notation; skipped",
          "4:1: error: this repeat block has no 'end'; it runs to the end of the file"}},
        {"tick 100\n1: C/0\ntick 120\n2: x",
         {"2:5: error: '/0' divides by zero; the duration stays as it was",
          "3:1: warning: the tick length is set again; 120 replaces 100 from line 1",
          "4:4: error: 'x' is not part of the notation; skipped"}},
    });
}

TEST(Reader, NotesThatPlayFarLongerOrShorterThanWritten) {
    ExpectSaid({
        // PulseSynth plays a tick length of 0 as 65536 (150 samples each at 108 kHz).
        {"engine pulse\ntick 100\n1: /9C/9D/9E",
         {"3:12: warning: this note's length, 100/729 ticks, truncates to 0 ticks: PulseSynth plays it as 65536 "
          "ticks, 91.0 s"}},
        // WaveSynth plays it as its shortest chord, which is what was meant.
        {"engine wave\ntick 100\n1: /9C/9D/9E", {}},
        {"tick 100\n1: /9C/9D/9E", {}},
        // A tick length of 0 stays 0 for the rest of the tune: said once, where it begins.
        {"engine pulse\ntick 100\n1: /9/9/3C *3*9*9C",
         {"3:10: warning: this note's length, 100/243 ticks, truncates to 0 ticks: PulseSynth plays it as 65536 "
          "ticks, 91.0 s; the tick length stays 0 from here on, so every later chord plays as long"}},
        // On WaveSynth the short note is fine, and the whole tick after it is not.
        {"engine wave\ntick 100\n1: /9/9/3C *3*9*9C",
         {"3:10: warning: this note's length, 100/243 ticks, truncates to 0 ticks, and the tick length stays 0 from "
          "here on: WaveSynth plays every later chord in 0.002 s, however long it is written"}},
        {"engine wave\ntick 100\n1: /9/9/3C /C", {}},
        // Through truncations on the way: 100/9 is 11, and 11 * 2/9 is 2, not 2 4/9; 2/3 of it is 1.
        {"engine pulse\ntick 100\n1: /9C*2/9C*2/3C/2C",
         {"3:19: warning: this note's length, 200/243 ticks, truncates to 0 ticks: PulseSynth plays it as 65536 "
          "ticks, 91.0 s"}},
        // A rest that short; the end of a rest that short.
        {"engine pulse\ntick 100\n1: C\n2: /9/9/3R *3*9*9",
         {"4:10: warning: this rest's length, 100/243 ticks, truncates to 0 ticks: PulseSynth plays it as 65536 "
          "ticks, 91.0 s; the tick length stays 0 from here on, so every later chord plays as long",
          "4:18: warning: voice 2 ends 242/243 ticks before the others; it rests to the end"}},
        {"engine pulse\ntick 100\n1: /7C\n2: /3/8/2*7R",
         {"3:7: warning: voice 1 ends 1/336 ticks before the others; it rests to the end",
          "4:12: warning: part of this rest's length truncates to 0 ticks where another voice's note starts or "
          "ends: PulseSynth plays that part as 65536 ticks, and the rest as 91.0 s"}},
        // A length past 16 bits wraps: the 2-tick chord plays shorter than the 1-tick one.
        {"engine wave\ntick 40000\n1: C*C",
         {"3:6: warning: the tick length wraps at this note in WaveSynth's 16-bit arithmetic: 80000 ticks play as "
          "14464, 22.3 s"}},
        {"engine pulse\ntick 40000\n1: C*C/C",
         {"3:6: warning: the tick length wraps at this note in PulseSynth's 16-bit arithmetic: 80000 ticks play as "
          "14464, 20.1 s; every length after it is cut alike"}},
        // WaveSynth's product wraps on the way to a length that would fit.
        {"engine wave\ntick 40000\n1: C*2/3C",
         {"3:9: warning: the tick length wraps at this note in WaveSynth's 16-bit arithmetic: 26666 2/3 ticks play "
          "as 4821, 7.43 s"}},
        {"engine pulse\ntick 40000\n1: C*2/3C", {}},
        {"tick 65535\n1: CDE/9/9C", {}},
    });
    // A repeated row says it once.
    EXPECT_EQ(Read("engine pulse\ntick 100\nrepeat 20\n1: /9/9/3C *3*9*9\nend").said.size(), 1u);
}

TEST(Reader, TunesOfMoreThanAnHour) {
    ExpectSaid({
        // 40 notes of 91 s: the hour passes during the 40th, said once with the row.
        {"engine pulse\ntick 1\n1: /2\nrepeat 40\n1: C\nend",
         {"5:4: warning: this note's length, 1/2 ticks, truncates to 0 ticks: PulseSynth plays it as 65536 ticks, "
          "91.0 s; the tick length stays 0 from here on, so every later chord plays as long",
          "5:4: warning: the tune lasts more than an hour on PulseSynth (1:00:40); the hour passes during this "
          "note"}},
        // Written so: 65535 ticks of 111 samples at 72 kHz, 101 s a note.
        {"tick 65535\n1: " + std::string(35, 'C'), {}},
        {"tick 65535\n1: " + std::string(35, 'C') + "RC",
         {"2:39: warning: the tune lasts more than an hour on WaveSynth (1:02:18); the hour passes during this rest"}},
    });
}

// A voice starts at octave 4, so the fifth 'd' or 'u', at index 4, is the first one ignored. The
// last case shows that the octave carries over to the voice's next row.
TEST(Reader, OctaveMarksIgnoredAtEitherEnd) {
    ExpectSaid({
        {"1: ddddd", {"1:8: warning: 'd' at octave 0, the lowest, is ignored"}},
        {"1: uuuuuR", {"1:8: warning: 'u' at octave 8, the highest, is ignored"}},
        {"1: dddd\n1: dC", {"2:4: warning: 'd' at octave 0, the lowest, is ignored"}},
    });
}

TEST(Reader, WarningsStopAfterTheirBound) {
    std::string rows = "1: C\n";
    for (int i = 0; i < 150; ++i) rows += "tick 5\n";
    const Read r(rows + "tempo\n");
    ASSERT_EQ(r.said.size(), MaxWarnings + 2);
    EXPECT_EQ(r.said[MaxWarnings - 1], "102:1: warning: the tick length is set again; 5 replaces 5 from line 101");
    // Errors are still said after it, in their place; the cut is told last.
    EXPECT_EQ(r.said[MaxWarnings],
              "152:1: error: unknown directive 'tempo'; the directives are tick, engine, repeat and end");
    EXPECT_EQ(r.said.back(), "103:1: warning: too many warnings; the rest are not shown");
    EXPECT_EQ(r.result.warnings, MaxWarnings + 1);
    EXPECT_EQ(r.result.errors, 1u);
    // A warning said once counts once, however often its row is sent.
    EXPECT_THAT(Read("1: C\nrepeat 999\n1: Cb\nend\n").said,
                ElementsAre("3:4: warning: 'Cb' is read as a rest, not as the B below"));
}

// The gap is summed exactly from the chords after the voice's end. For 'CCCC' against 'C/3C' it is
// 4 - (1 + 1/3) = 2 2/3 ticks. The report stands just past the notation of the row, here 4 + 4 =
// 8. The check runs after the last row, so a voice may fall behind and catch up later, as in the
// last case.
TEST(Reader, VoiceEndingEarlyRestsToTheEnd) {
    ExpectSaid({
        {"1: CC\n2: C", {"2:5: warning: voice 2 ends 1 tick before the others; it rests to the end"}},
        {"1: CCCC\n2: C/3C", {"2:8: warning: voice 2 ends 2 2/3 ticks before the others; it rests to the end"}},
        {"1: C\n3: 3C", {"2:6: warning: voice 3 ends 2/3 ticks before the others; it rests to the end"}},
        // The row that gave the voice its last notes, not a later one without.
        {"1: CCC\n2: C\n2: dd", {"2:5: warning: voice 2 ends 2 ticks before the others; it rests to the end"}},
        {"1: C*2C\n2: CC", {"2:6: warning: voice 2 ends 1 tick before the others; it rests to the end"}},
        // Voices that end together, or never sound, are fine.
        {"1: CC\n2: /CCCC\n3: dd", {}},
        {"tick 9\n1: C\n2: *2C\n1: C", {}},
    });
}

TEST(Reader, ManyProblemsInOneRowAreSummed) {
    const Read errors("1: " + std::string(70, 'x'));
    ASSERT_EQ(errors.said.size(), 65u);
    EXPECT_EQ(errors.said.back(), "1:68: error: 6 more problems in this row are not shown");
    std::string cbs;
    for (int i = 0; i < 70; ++i) cbs += "Cb";
    const Read allWarnings("1: " + cbs);
    ASSERT_EQ(allWarnings.said.size(), 65u);
    EXPECT_EQ(allWarnings.said.back(), "1:131: warning: 6 more problems in this row are not shown");
    EXPECT_EQ(allWarnings.result.errors, 0u);
}

TEST(Reader, StopsAfterTooManyErrorsRepeatsCounted) {
    const std::string bad = "1: " + std::string(70, 'x') + "\n";
    const Read r(bad + bad + "tempo\n");
    // The first row lists 65 reports but counts as 70 errors. The second adds 30 to reach the
    // limit of 100, and then the stop notice follows. The 'tempo' row is not read.
    ASSERT_EQ(r.said.size(), 65u + 30u + 1u);
    EXPECT_EQ(r.said.back(), "2:1: error: too many errors; the rest of the file is not read");
    // The total follows the list, 96 here, not the 100 errors counted towards the limit.
    EXPECT_EQ(r.result.errors, r.said.size());

    // One bad row said once, however often it is sent; each sending counts.
    const Read repeated("repeat 999\n1: x\nend\ntempo\n");
    EXPECT_THAT(repeated.said, ElementsAre("2:4: error: 'x' is not part of the notation; skipped",
                                           "2:1: error: too many errors; the rest of the file is not read"));
}

TEST(Reader, WorkIsBoundedRepeatsCounted) {
    std::string rows = "repeat 999\n";
    for (int i = 0; i < 21; ++i) rows += "1: ud\n";
    EXPECT_THAT(Read(rows + "end\n").said,
                ElementsAre("10:1: error: the tune is too long: more than 20000 notation rows, repeats counted; the "
                            "rest is left out"));
    // A tune cut short gets no warning about voices ending early.
    EXPECT_THAT(Read("1: CC\n2: C\nrepeat 999\n3: " + std::string(2000, ' ') + "\nend\n").said,
                ElementsAre("4:1: error: the tune is too long: more than 1048576 characters of notation, repeats "
                            "counted; the rest is left out"));
    // 524 passes send 1048000 characters, and the next 2000 would go past the limit, long before
    // the row limit matters.
    EXPECT_THAT(Read("repeat 999\n1: " + std::string(2000, ' ') + "\nend\n").said,
                ElementsAre("2:1: error: the tune is too long: more than 1048576 characters of notation, repeats "
                            "counted; the rest is left out"));
}

TEST(Reader, SettingsAndTheirDefaults) {
    const Read none("1: C");
    EXPECT_EQ(none.result.engine, std::nullopt);
    EXPECT_EQ(none.result.tickLength, std::nullopt);
    EXPECT_NE(none.music->score().events[0].byte[0], music::TickEvent);  // the engine's own start value holds

    // The later of two settings holds, and a tick row after the notes still counts.
    const Read set("engine pulse\ntick 300\n1: C\ntick 324\n");
    EXPECT_EQ(set.result.engine, synth::EngineKind::Pulse);
    EXPECT_EQ(set.result.tickLength, 324);
    // The length follows the event's kind with its low byte first: 324 is 0x144, stored as 0x44,
    // 0x01.
    EXPECT_EQ(set.music->score().events[0], (music::ScoreEvent{{music::TickEvent, 0x44, 0x01}}));
}

TEST(Reader, TickLengthRefusedByAFullScoreIsSaidAtItsRow) {
    const Read r("1: " + std::string(music::MaxEvents, 'C') + "\n  tick 5\n");
    // The directive begins at column 3, but a refusal by the library is said at column 1 of the
    // row that set the length.
    EXPECT_THAT(r.said, ElementsAre("1:20004: error: the score is full (20001 events); the note is left out",
                                    "2:1: error: the score is full (20001 events) and has no room for the tick "
                                    "event; the tick length is not set, so the score plays at the engine's own"));
    EXPECT_EQ(r.result.tickLength, std::nullopt);  // the score carries none
}

TEST(Reader, TickRowAppliesAfterAllRows) {
    // At the top, before any voice has notes, it still comes after them:
    // no voice gets its first notes after the tick length is set.
    const Read top("tick 200\n1: CD\n2: *2E\n3: /FFFF\n");
    // The three voices are 2 ticks long, so no warning about an early end disturbs the check for
    // silence.
    const Read bottom("1: CD\n2: *2E\n3: /FFFF\ntick 200\n");
    EXPECT_THAT(top.said, IsEmpty());
    EXPECT_EQ(Bytes(*top.music), Bytes(*bottom.music));
}

TEST(Reader, RowsReachTheLibraryExactly) {
    // The first text uses what the reader handles itself, such as blanks, comments, line ends and
    // repeats; the second spells out the same rows plainly.
    struct Same {
        std::string a, b;
    };
    const Same same[] = {
        // Blanks are the notation's own: one space after the colon, the rest is text.
        {"1:  C  D ", "1: CD"},
        {"1:\n1: C", "1: C"},  // an empty text
        {"\t  1: C\n   # comment\n\n2: D", "1: C\n2: D"},
        {"1: CD\r\n2: *2E\r\n", "1: CD\n2: *2E\n"},
        {"\xEF\xBB\xBF" "1: C", "1: C"},
        {"repeat 3\n1: CD\n# between\n2: ER\nend", "1: CD\n2: ER\n1: CD\n2: ER\n1: CD\n2: ER"},
        {"repeat 1\n1: CD\nend", "1: CD"},
    };
    for (const Same& s : same) {
        const Read a(s.a), b(s.b);
        EXPECT_THAT(a.said, IsEmpty()) << s.a;
        EXPECT_EQ(Bytes(*a.music), Bytes(*b.music)) << s.a;
        // The score bytes do not show the duration a voice is left with, so it is compared on its
        // own.
        for (std::uint8_t v = 1; v <= music::MaxVoices; ++v)
            EXPECT_EQ(a.music->voice(v).duration, b.music->voice(v).duration) << s.a;
    }
}

TEST(Reader, BrokenRowsSendNothing) {
    // Rows in error are left out whole; a bad repeat count plays its block once.
    const Read r("1 C\n1:C\n4: C\nrepeat x\n1: D\nend\n");
    // The first three rows fail on the colon, the space and the voice number. 'repeat x' still
    // opens a block, so its 'end' is matched and D sounds once.
    EXPECT_EQ(Bytes(*r.music), Bytes(*Read("1: D").music));
}

TEST(Reader, SourceMapPointsEachPlacedNoteAtItsLetter) {
    // Comments, directives and a broken row shift nothing; a repeated row
    // maps back to its one line; a sharp before its letter is not the note's column.
    const std::string text =
        "tick 120\n"     // 1
        "# intro\n"      // 2
        "1: C *2D\n"     // 3: C at 4, D at 8
        "repeat 2\n"     // 4
        "2:  E R\n"      // 5: E at 5, R at 7
        "# between\n"    // 6
        "1: #FG\n"       // 7: F at 5, G at 6
        "4: C\n"         // 8: no such voice, sends nothing
        "end\n"          // 9
        "3: C\n";        // 10
    // The fixture's Read sets no observer, so this test calls ReadTune itself.
    music::Music music;
    music::NoteRecorder placed;  // the caller's observer hears every note still
    music.SetNoteObserver(&placed);
    const Result r = ReadTune(Source("t.tune", text), music);
    // ReadTune puts its own observer in place while it reads and must hand the caller's back.
    EXPECT_EQ(music.noteObserver(), &placed);
    using P = SourcePlace;
    EXPECT_THAT(r.sourceMap[0], ElementsAre(P{3, 4}, P{3, 8}, P{7, 5}, P{7, 6}, P{7, 5}, P{7, 6}));
    EXPECT_THAT(r.sourceMap[1], ElementsAre(P{5, 5}, P{5, 7}, P{5, 5}, P{5, 7}));
    EXPECT_THAT(r.sourceMap[2], ElementsAre(P{10, 4}));
    // 6 + 4 + 1 places, with the rests of voice 2 among them.
    EXPECT_EQ(placed.notes().size(), 11u);
    // Indexed as the note view counts: the voice's notes and rests together.
    const music::NoteView view(music.score(), placed.notes());
    for (std::uint8_t v = 1; v <= music::MaxVoices; ++v)
        for (const music::Note& n : view.notes(v)) {
            // An assertion and not an expectation, because the next line indexes with this
            // ordinal. In voice 2 the second E has ordinal 2, as the rest before it takes 1.
            ASSERT_LT(n.ordinal, r.sourceMap[v - 1u].size());
            const SourcePlace at = r.sourceMap[v - 1u][n.ordinal];
            // The map holds line and column numbers, not pointers into the text, so a fresh Source
            // of the same text can look them up. Both count from 1, hence the - 1u within the row.
            const char letter = Source("t.tune", text).Row(at.line)[at.column - 1u];
            EXPECT_NE(std::string("ABCDEFG").find(letter), std::string::npos) << int(v) << " " << n.ordinal;
        }
}

// A pass has 21 notes, so 999 passes ask for 20979, more than the score can take.
TEST(Reader, SourceMapHoldsOnlyTheNotesPlaced) {
    // A long repeat fills the score; the map grows no further than it.
    music::Music music;
    music::NoteRecorder placed;
    music.SetNoteObserver(&placed);
    const Result r = ReadTune(Source("t.tune", "repeat 999\n1: CDEFGAB CDEFGAB CDEFGAB\nend\n"), music);
    EXPECT_FALSE(r.ok());
    // The map and the caller's recorder grow from the same NotePlaced calls, so a refused note
    // enters neither.
    EXPECT_EQ(r.sourceMap[0].size(), placed.notes().size());
    EXPECT_LE(r.sourceMap[0].size(), std::size_t{music::MaxEvents});
    EXPECT_THAT(r.sourceMap[1], IsEmpty());
    // Without an observer of the caller's, the map is the same.
    music::Music alone;
    EXPECT_EQ(ReadTune(Source("t.tune", "repeat 999\n1: CDEFGAB CDEFGAB CDEFGAB\nend\n"), alone).sourceMap,
              r.sourceMap);
    // With no observer set before, null is what has to be put back.
    EXPECT_EQ(alone.noteObserver(), nullptr);
}

}  // namespace
}  // namespace tunefile
