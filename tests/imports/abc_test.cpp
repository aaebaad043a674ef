// ABC: each construct to the notes it places (by name, middle C is C4;
// a length of 1 is a quarter note at the base tempo), several tunes and
// voices, and the problems at their places.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "tests/imports/import_fixture.hpp"

namespace {

using imports_test::Abc;
using imports_test::Back;
using imports_test::Said;

// One row of the table below. The name becomes part of the gtest test name, so it must be unique
// in the table and made of letters, digits or underscores only: a space or a dash in it makes the
// suite fail to register.
struct Case {
    const char* name;
    const char* body;  // after the header "X:1\nL:1/4\nK:C\n" unless it starts with its own fields
    // What each speaker voice should read back as, voice v at index v - 1: notes and rests (R)
    // joined by ", ", each with its length in quarter notes. A voice that plays nothing is written
    // as "", since an entry left out would be a null pointer and not an empty string.
    const char* voices[3];
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of Case. Without
// it a failing row would be shown as the raw bytes of its pointers instead of the ABC it holds.
void PrintTo(const Case& c, std::ostream* os) { *os << c.body; }

std::string WithHeader(const char* body) {
    const std::string b = body;
    // Only an X: at the very start counts as a header of its own. Such a row must then give its
    // own K: too, and its own L: if its lengths are to count in quarter notes; the others get
    // L:1/4, so a bare C reads back as "C4 1".
    return b.starts_with("X:") ? b : "X:1\nL:1/4\nK:C\n" + b;
}

class AbcNotes : public testing::TestWithParam<Case> {};

// Goes the whole way round: the ABC is imported to tune text, and Back reads that text again, so
// the rows check what the written tune plays and not what the importer holds inside.
TEST_P(AbcNotes, PlaceTheNotesTheTuneWrites) {
    const imports::TextImport r = Abc(WithHeader(GetParam().body));
    // Stops here on an error, as an import with errors gives an empty tune and the comparisons
    // below would only add noise. Warnings do not count: FourthVoice leaves notes out and still
    // has to pass.
    ASSERT_EQ(r.errors, 0u) << testing::PrintToString(Said(r));
    const Back back(r.tune);
    EXPECT_TRUE(back.result.ok()) << r.tune;
    // All three voices are compared even when the row expects "", so a note that strays into a
    // voice meant to be silent fails the row.
    for (int v = 1; v <= 3; ++v) EXPECT_EQ(back.Voice(v), GetParam().voices[v - 1]) << "voice " << v << "\n" << r.tune;
}

// Expected names are in sharps whatever the key: in Ebm a written C is C flat, read back as B3.
// Rests come back split at the bar lines: in WholeBarRest, Z2 in C| is 8 quarters, and after one
// note it reads R 3, R 4, R 1. A chord gives its highest note to voice 1 and goes down from there.
// A tuplet scales its notes: (3 puts three in the time of two, so each quarter is 2/3, and (3:2:2
// does so for the next two notes only.
INSTANTIATE_TEST_SUITE_P(
    Notes, AbcNotes,
    testing::Values(
        Case{"Octaves", "C c C, C' B,,", {"C4 1, C5 1, C3 1, C5 1, B2 1", "", ""}},
        Case{"Lengths", "C2 D/2 E/ F3/2 G// A3/", {"C4 2, D4 1/2, E4 1/2, F4 3/2, G4 1/4, A4 3/2", "", ""}},
        Case{"RestsZAndX", "C z D x2 E", {"C4 1, R 1, D4 1, R 1, R 1, E4 1", "", ""}},
        Case{"Accidentals", "^C _D =E ^^F __B", {"C#4 1, C#4 1, E4 1, G4 1, A4 1", "", ""}},
        // An accidental holds for that letter and octave to the bar line.
        Case{"AccidentalsHoldToTheBar", "^F F F, | F", {"F#4 1, F#4 1, F3 1, F4 1", "", ""}},
        Case{"KeySignature", "X:1\nL:1/4\nK:D\nF C =F F | F,", {"F#4 1, C#4 1, F4 1, F4 1, F#3 1", "", ""}},
        Case{"Minor", "X:1\nL:1/4\nK:Am\nB E F", {"B4 1, E4 1, F4 1", "", ""}},
        Case{"FlatMinor", "X:1\nL:1/4\nK:Ebm\nC D G", {"B3 1, C#4 1, F#4 1", "", ""}},
        Case{"Dorian", "X:1\nL:1/4\nK:D dorian\nF C B", {"F4 1, C4 1, B4 1", "", ""}},
        Case{"Mixolydian", "X:1\nL:1/4\nK:Gmix\nF B", {"F4 1, B4 1", "", ""}},
        Case{"Lydian", "X:1\nL:1/4\nK:Flyd\nB", {"B4 1", "", ""}},
        Case{"ExplicitAccidentalsInTheKey", "X:1\nL:1/4\nK:D ^g _b\nF G B", {"F#4 1, G#4 1, A#4 1", "", ""}},
        Case{"NoKey", "X:1\nL:1/4\nK:none\nF", {"F4 1", "", ""}},
        // "exp": the accidentals given are the whole signature.
        Case{"ExplicitKeyAlone", "X:1\nL:1/4\nK:D exp ^f\nF C", {"F#4 1, C4 1", "", ""}},
        // A K: of a clef or a setting alone keeps the key it finds.
        Case{"ClefAloneKeepsTheKey", "X:1\nL:1/4\nK:D\nF [K:bass] F [K:clef=alto] C [K:treble] C", {"F#4 1, F#4 1, C#4 1, C#4 1", "", ""}},
        // The pipes' scale sounds F and C sharp, printed or not.
        Case{"Pipes", "X:1\nL:1/4\nK:HP\nF C G", {"F#4 1, C#4 1, G4 1", "", ""}},
        Case{"Transposition", "X:1\nL:1/4\nK:C transpose=2\nV:1 transpose=-2\nC\nV:2 clef=bass octave=-1\nC\nV:3\nC",
             {"A#3 1", "C3 1", "D4 1"}},
        // A clef an octave off sounds so, unless octave= says otherwise.
        Case{"OctaveClefs", "X:1\nL:1/4\nK:C\nV:1 clef=treble-8\nc\nV:2 bass+8\nC\nV:3 treble-8 octave=1\nC", {"C4 1", "C5 1", "C5 1"}},
        // L from M: 1/16 below 3/4, else 1/8; none given: 1/8.
        Case{"UnitFromShortMeter", "X:1\nM:2/4\nK:C\nC4", {"C4 1", "", ""}},
        Case{"UnitFromMeter", "X:1\nM:C\nK:C\nC2", {"C4 1", "", ""}},
        Case{"UnitWithoutMeter", "X:1\nK:C\nC2", {"C4 1", "", ""}},
        Case{"WholeBarRest", "X:1\nM:C|\nL:1/4\nK:C\nC Z2 C", {"C4 1, R 3, R 4, R 1, C4 1", "", ""}},
        Case{"Ties", "C- C D2-D E-F", {"C4 2, D4 3, E4 1, F4 1", "", ""}},
        // A tied note keeps its accidental into the next bar, and no further.
        Case{"TieAcrossTheBar", "^F2- | F F", {"F#4 3, F4 1", "", ""}},
        Case{"Broken", "C>D E<F G>>A", {"C4 3/2, D4 1/2, E4 1/2, F4 3/2, G4 7/4, A4 1/4", "", ""}},
        Case{"Triplet", "(3CDE F (3:2:2G2A", {"C4 2/3, D4 2/3, E4 2/3, F4 1, G4 4/3, A4 2/3", "", ""}},
        Case{"Duplet", "X:1\nM:6/8\nL:1/8\nK:C\n(2CD", {"C4 3/4, D4 3/4", "", ""}},
        Case{"Quadruplet", "(4CDEF", {"C4 3/4, D4 3/4, E4 3/4, F4 3/4", "", ""}},
        Case{"Repeat", "|: C D :| E", {"C4 1, D4 1, C4 1, D4 1, E4 1", "", ""}},
        Case{"RepeatFromTheStart", "C D :| E", {"C4 1, D4 1, C4 1, D4 1, E4 1", "", ""}},
        Case{"Endings", "|: C |1 D :|2 E |]", {"C4 1, D4 1, C4 1, E4 1", "", ""}},
        Case{"EndingsInBrackets", "|: C [1 D :| [2 E |]", {"C4 1, D4 1, C4 1, E4 1", "", ""}},
        // A first ending of passes 1 and 2: the section plays three times.
        Case{"EndingOfTwoPasses", "|: C [1,2 D :| [3 E |]", {"C4 1, D4 1, C4 1, D4 1, C4 1, E4 1", "", ""}},
        Case{"EndingOfARange", "|: C |1-3 D :|4 E |]", {"C4 1, D4 1, C4 1, D4 1, C4 1, D4 1, C4 1, E4 1", "", ""}},
        Case{"TwoRepeats", "|: C :: D :| E", {"C4 1, C4 1, D4 1, D4 1, E4 1", "", ""}},
        Case{"BarLines", "C || D [| E |] F", {"C4 1, D4 1, E4 1, F4 1", "", ""}},
        // A ':' alone is a dotted bar line: only the :| repeats.
        Case{"DottedBarLine", "|: C : ^D :| D", {"C4 1, D#4 1, C4 1, D#4 1, D4 1", "", ""}},
        Case{"TextBlock", "C\n%%begintext\nWords 3 to print, not to play.\n\n%%endtext\nD", {"C4 1, D4 1", "", ""}},
        Case{"Chord", "[CEG]2 [Ec]", {"G4 2, C5 1", "E4 2, E4 1", "C4 2, R 1"}},
        Case{"ChordThenNote", "[CE] D", {"E4 1, D4 1", "C4 1, R 1", ""}},
        Case{"SkippedMarks", "\"Am\"!trill!~C .D HE {g}F +fermata+G uA", {"C4 1, D4 1, E4 1, F4 1, G4 1, A4 1", "", ""}},
        Case{"Comments", "C % D\n% E\nF", {"C4 1, F4 1", "", ""}},
        Case{"OlderLineBreak", "C D !\nE", {"C4 1, D4 1, E4 1", "", ""}},
        Case{"InlineFields", "C [K:G] F [L:1/8] F2 [M:3/4] C", {"C4 1, F#4 1, F#4 1, C4 1/2", "", ""}},
        // The header's P: plays the body's parts in its order, those before the first P: first.
        Case{"PartsInTheOrderOfP", "X:1\nL:1/4\nP:(AB)2A\nK:C\nC\nP:A\nD\nP:B\nE", {"C4 1, D4 1, E4 1, D4 1, E4 1, D4 1", "", ""}},
        Case{"OnePartNamesTheFirst", "X:1\nL:1/4\nP:A\nK:C\nC\nP:B\nD", {"C4 1, D4 1", "", ""}},
        Case{"OtherFieldsInTheBody", "C\nw: la la\nP:B\nD", {"C4 1, D4 1", "", ""}},
        Case{"FieldsContinued", "X:1\nT:A title\n+:continued\nL:1/4\nK:C\nC\nw: la la\n+: la\nD", {"C4 1, D4 1", "", ""}},
        Case{"Voices", "X:1\nL:1/4\nV:1\nV:2\nK:C\nV:1\nC D\nV:2\nE, F,\nV:1\nG",
             {"C4 1, D4 1, G4 1", "E3 1, F3 1, R 1", ""}},
        Case{"InlineVoices", "X:1\nL:1/4\nK:C\n[V:T] c d |\n[V:B] C D |", {"C5 1, D5 1", "C4 1, D4 1", ""}},
        // A voice of rests alone takes no speaker voice.
        Case{"RestingVoice", "X:1\nL:1/4\nK:C\nV:1\nz2 | x2\nV:2\nC D", {"C4 1, D4 1", "", ""}},
        // A fourth voice's notes are left out, and their rhythm with them.
        Case{"FourthVoice", "X:1\nL:1/4\nK:C\nV:1\nC\nV:2\nD\nV:3\nE\nV:4\nF>G (3FGA", {"C4 1", "D4 1", "E4 1"}},
        // Two voices leave the first two speaker voices for chords.
        Case{"VoicesAndChords", "X:1\nL:1/4\nK:C\nV:1\n[CE] G\nV:2\nC,2", {"E4 1, G4 1", "C4 1, R 1", "C3 2"}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Q sets the tempo: a quarter note is a length of 1 at the tempo held
// longest, so a tempo shows as the tune's tick and a change in lengths.
TEST(Abc, TempoIsQuarterNotesAMinute) {
    const struct {
        // Fields put between X: and K:. The beat is turned into quarter notes: 3/8=60 is 1.5
        // quarters 60 times a minute, so 90. A Q: without a beat, or with C for it, counts unit
        // lengths, so 200 at L:1/8 is 100. Of a range the first number is taken, and a word alone
        // gives the same 120 as no Q: at all.
        const char* header;
        const char* comment;
    } cases[] = {{"Q:1/4=90\n", "# Tempo: 90 quarter notes a minute"},
                 {"Q:3/8=60\n", "# Tempo: 90 quarter notes a minute"},
                 {"Q:\"Allegro\" 1/2=70\n", "# Tempo: 140 quarter notes a minute"},
                 {"L:1/8\nQ:200\n", "# Tempo: 100 quarter notes a minute"},
                 {"Q:1/4=ca. 80\n", "# Tempo: 80 quarter notes a minute"},
                 {"Q:1/4=120-132\n", "# Tempo: 120 quarter notes a minute"},
                 {"Q:Allegro 1/4=100\n", "# Tempo: 100 quarter notes a minute"},
                 {"Q:Andante\n", "# Tempo: 120 quarter notes a minute"},
                 {"L:1/8\nQ:C=180\n", "# Tempo: 90 quarter notes a minute"},
                 {"L:1/8\nQ:C2=60\n", "# Tempo: 60 quarter notes a minute"},
                 {"", "# Tempo: 120 quarter notes a minute"}};
    for (const auto& c : cases) {
        const imports::TextImport r = Abc(std::string("X:1\n") + c.header + "K:C\nCDEF");
        ASSERT_EQ(r.errors, 0u) << testing::PrintToString(Said(r));
        // Searched for and not compared whole, since the tune text holds the notes and other lines
        // besides this comment.
        EXPECT_NE(r.tune.find(c.comment), std::string::npos) << c.header << r.tune;
    }
    // C and D at 60 last 2 seconds together, E, F and G at 120 only 1.5, so 60 is held longest and
    // becomes the base. The last three notes are then written at half length.
    const imports::TextImport changed = Abc("X:1\nL:1/4\nQ:1/4=60\nK:C\nC D [Q:1/4=120] E F G");
    EXPECT_EQ(Back(changed.tune).Voice(1), "C4 1, D4 1, E4 1/2, F4 1/2, G4 1/2") << changed.tune;
}

TEST(Abc, TheHeaderCommentNamesTheTune) {
    const imports::TextImport r = Abc("X:7\nT:The Tune\nT:Subtitle\nM:6/8\nK:Ador\nABc");
    // L: and Q: are not in the source: the comment shows the values taken for them, 1/8 because
    // 6/8 is not below 3/4, and 120 quarters a minute. Only the first T: is used as the name.
    EXPECT_NE(r.tune.find("# ABC tune X:7 'The Tune': M:6/8, L:1/8, Q:1/4=120, K:Ador.\n"), std::string::npos) << r.tune;
}

TEST(Abc, TuneChoosesAmongTheFilesTunesAndTheOthersAreSaid) {
    const std::string file = "% a book\nX:1\nT:One\nK:C\nC\n\nX:2\nT:Two\nK:C\nD\n\nX:3\nK:C\nE\n";
    const imports::TextImport first = Abc(file);
    EXPECT_EQ(Back(first.tune).Voice(1), "C4 1/2");
    // With no number asked for, the first tune is taken and one warning lists the others by their
    // X: numbers.
    EXPECT_EQ(Said(first), std::vector<std::string>{"2:1: warning: the file holds 3 tunes; the others (X:2, X:3) are left out: --tune N takes tune X:N"});
    const imports::TextImport second = Abc(file, 2);
    EXPECT_EQ(Back(second.tune).Voice(1), "D4 1/2");
    EXPECT_NE(second.tune.find("'Two'"), std::string::npos);
    // A tune number the file does not hold is thrown as NotTheFormat and not counted in the
    // result's errors, so reaching ADD_FAILURE means that nothing was thrown.
    try {
        Abc(file, 4);
        ADD_FAILURE();
    } catch (const imports::NotTheFormat& e) {
        EXPECT_STREQ(e.what(), "no tune X:4 in the file (it holds X:1, X:2, X:3)");
    }
}

TEST(Abc, GraceNotesAreLeftOutWithOneWarning) {
    const imports::TextImport r = Abc("X:1\nL:1/4\nK:C\n{g}C {ag}D");
    EXPECT_EQ(Back(r.tune).Voice(1), "C4 1, D4 1");
    // The whole list is compared, so a second warning for {ag} would fail. The grace notes take no
    // time from C or D either, which keep their full quarter.
    EXPECT_EQ(Said(r), std::vector<std::string>{"4:1: warning: grace notes are left out, here and after"});
}

TEST(Abc, AFourthVoiceAndAChordTooWideAreLeftOutWithOneWarningEach) {
    // Voices 1 and 2 take a speaker voice each, which leaves one for the chord in V:3: its top
    // note G stays and E is dropped. V:4 and V:5 are both past the third voice and share one
    // warning, placed at the first of them.
    const imports::TextImport r = Abc("X:1\nL:1/4\nK:C\nV:1\nC\nV:2\nD\nV:3\n[EG]\nV:4\nF\nV:5\nA");
    const Back back(r.tune);
    EXPECT_EQ(back.Voice(1), "C4 1");
    EXPECT_EQ(back.Voice(3), "G4 1");
    EXPECT_EQ(Said(r), (std::vector<std::string>{
                           "9:1: warning: a chord of 2 notes: 1 voice is free for it, so its lowest notes are left out, here and after",
                           "10:1: warning: voice '4' is left out, and any after it: the speaker plays three voices"}));
}

TEST(Abc, ARepeatSaysEachWarningOfItsNotesOnce) {
    const imports::TextImport r = Abc("X:1\nL:1/4\nK:C\n|: C c'' :|");
    EXPECT_EQ(Back(r.tune).Voice(1), "C4 1, C5 1, C4 1, C5 1");
    EXPECT_EQ(Said(r), std::vector<std::string>{
                           "4:6: warning: C of octave 7 is above the speaker's highest note, D of octave 5: moved down 2 octaves"});
}

struct Problem {
    const char* name;
    // The whole source as given: unlike the body of a Case, no header is put before it, so the
    // line numbers in the message count from its own first line.
    const char* text;
    // The first message in full: line, column, severity and wording. A change of wording in the
    // importer has to be made here too.
    const char* said;
};

void PrintTo(const Problem& p, std::ostream* os) { *os << p.text; }

class AbcProblems : public testing::TestWithParam<Problem> {};

TEST_P(AbcProblems, AreSaidAtTheirPlace) {
    const imports::TextImport r = Abc(GetParam().text);
    const std::vector<std::string> said = Said(r);
    // Must stop the test, since said[0] on an empty list would be undefined behaviour.
    ASSERT_FALSE(said.empty());
    // Only the first message is held to the row, so further ones that follow from the same mistake
    // do not matter.
    EXPECT_EQ(said[0], GetParam().said);
    // One error leaves no tune at all, even when good notes came before it, as in OnALaterLine,
    // where a whole bar is read before the '@'.
    EXPECT_EQ(r.tune, "");
}

// A bad header field is placed at column 1 of its line; a fault in the music is placed at the mark
// itself. For C/0 that is column 2, where the length starts, and for an unclosed chord it is the
// opening bracket, not the end of the line.
INSTANTIATE_TEST_SUITE_P(
    Cases, AbcProblems,
    testing::Values(
        Problem{"Unknown", "X:1\nK:C\nCD#E", "3:3: error: '#' is not part of ABC music (notes A-G a-g, rests z, bar lines |, chords [CEG])"},
        Problem{"Key", "X:1\nK:Q\nC", "2:1: error: K: is a key such as G, Am, F#m, Bb, Ddor or Amix (with accidentals such as ^f _b if need be), not 'Q'"},
        Problem{"KeyTooFar", "X:1\nK:B#\nC", "2:1: error: K: is a key such as G, Am, F#m, Bb, Ddor or Amix (with accidentals such as ^f _b if need be), not 'B#'"},
        Problem{"Meter", "X:1\nM:fast\nK:C\nC", "2:1: error: M: is a meter such as 6/8, C (4/4) or C| (2/2), not 'fast'"},
        Problem{"Unit", "X:1\nL:eighth\nK:C\nC", "2:1: error: L: is the unit note length, such as 1/8, not 'eighth'"},
        Problem{"Tempo", "X:1\nQ:1/4=fast\nK:C\nC", "2:1: error: Q: is a tempo such as 1/4=120 (quarter notes a minute), not '1/4=fast'"},
        Problem{"Length", "X:1\nK:C\nC/0", "3:2: error: a length is a number, a fraction or slashes (A2, A/2, A3/2, A/), above 0 and at most 10000"},
        Problem{"UnclosedChord", "X:1\nK:C\nC [CE D", "3:3: error: a chord without its closing ']'"},
        Problem{"UnclosedSymbol", "X:1\nK:C\n\"Am C", "3:1: error: a chord symbol or annotation without its closing '\"'"},
        Problem{"AccidentalAlone", "X:1\nK:C\nC ^ D", "3:3: error: an accidental without its note"},
        Problem{"MusicInTheHeader", "X:1\nT:t\nCDE\nK:C\nC", "3:1: error: music before the K: field that ends the tune's header"},
        Problem{"NoKey", "X:1\nT:t\n", "1:1: error: the tune has no K: field, which ends its header and starts its music"},
        Problem{"Tuplet", "X:1\nK:C\n(12CDE", "3:1: error: a tuplet is (2 to (9, as in (3abc or (3:2:3abc"},
        Problem{"OnALaterLine", "X:1\nK:C\nCDE|\nF@G", "4:2: error: '@' is not part of ABC music (notes A-G a-g, rests z, bar lines |, chords [CEG])"}),
    [](const testing::TestParamInfo<Problem>& info) { return std::string(info.param.name); });

TEST(Abc, TextThatIsNotAbcOrHoldsNoNoteIsOneLine) {
    // The first two are not ABC; the third is well formed but holds only a rest. All of them are
    // refused by an exception, not by an error in the result.
    for (const char* text : {"hello, world\n", "10 PLAY \"C\"", "X:1\nK:C\nz4 |]"}) {
        try {
            Abc(text);
            ADD_FAILURE() << text;
        } catch (const imports::NotTheFormat& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with("not ABC (") || std::string(e.what()) == "no notes to import") << e.what();
        }
    }
    // A tune is known by a field at the start of a line, after a comment line or without any X:. A
    // longer word before the colon, as in "Tune:", does not count, nor does an X: inside a BASIC
    // string.
    EXPECT_TRUE(imports::LooksLikeAbc("%abc-2.1\nX:1\nK:C\n"));
    EXPECT_TRUE(imports::LooksLikeAbc("T:t\nK:G\nGAB"));
    EXPECT_FALSE(imports::LooksLikeAbc("Tune:d=4:c"));
    EXPECT_FALSE(imports::LooksLikeAbc("10 PLAY \"X:1\""));
}

// Repeats are played out note by note: a tune that repeats past the cap
// is refused, not grown without bound.
TEST(Abc, RepeatsPastTheCapAreAnError) {
    std::string text = "X:1\nL:1/16\nK:C\n";
    text += "|:";
    // 1300 times 8 is 10400 notes in one pass, and 20800 once the repeat is played out.
    for (int i = 0; i < 1300; ++i) text += "CDEFGABc";
    text += ":|\n";
    const imports::TextImport r = Abc(text);
    // Here the refusal comes back as an error in the result and is not thrown, and the tune is
    // empty, not cut off at the cap.
    EXPECT_GT(r.errors, 0u);
    EXPECT_TRUE(r.tune.empty());
}

}  // namespace
