// A MIDI file's summary: how many notes sound at once when notes end and
// start together or are struck again, which program a part plays, lyrics,
// and names made safe to print.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/midi/midi_file.hpp"
#include "export/midi/midi_summary.hpp"
#include "tests/export/midi/midi_fixture.hpp"

namespace {

using namespace exports::midi;

// A note event: (tick, status, key, velocity).
struct Ev {
    // Counted from the start of the track, not from the event before.
    std::uint32_t tick;
    // status carries the channel in its low four bits. For a program change (Cn) key holds the
    // program and velocity is not used.
    std::uint8_t status, key, velocity;
};

// Writes the events as a MIDI file in memory, reads it back and summarizes the result, so the
// writer and the reader take part as well. List a track's events in tick order: a file stores the
// time between neighbours, which cannot be negative.
FileSummary SummaryOf(const std::vector<std::vector<Ev>>& tracks, std::uint8_t format = 1) {
    std::vector<TrackWriter> writers(tracks.size());
    for (std::size_t t = 0; t < tracks.size(); ++t) {
        std::uint32_t last = 0;
        for (const Ev& e : tracks[t]) {
            // A program change has one data byte; a second one would be taken for the start of the
            // next event.
            if ((e.status & 0xF0) == 0xC0) writers[t].Channel(e.tick, e.status, e.key);
            else writers[t].Channel(e.tick, e.status, e.key, e.velocity);
            last = e.tick;
        }
        writers[t].End(last + 100);  // notes left open are held to here
    }
    std::vector<std::uint8_t> bytes = WriteFile(96, writers);
    // WriteFile is given no format, so it is patched in afterwards: the mark and the length take 4
    // bytes each, and bytes 8 and 9 hold the format, high byte first.
    bytes[9] = format;
    return Summarize(ReadFile(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
}

struct AtOnce {
    const char* what;
    std::vector<Ev> events;
    unsigned notes, polyphony;
};

// A note ending at a tick does not overlap one starting there, whatever their order in the file:
// in the second case key 62 starts at 96 ahead of key 60's end, and the peak stays 1. Yet a note
// that starts and ends at tick 10 still counts as 1, so taking a tick's ends first is not enough
// by itself. Striking a sounding key ends that note and begins another: 2 notes, 1 at once.
TEST(MidiSummary, MostNotesAtOnce) {
    const AtOnce cases[] = {
        {"one ends as the next starts", {{0, 0x90, 60, 80}, {96, 0x80, 60, 0}, {96, 0x90, 62, 80}, {192, 0x80, 62, 0}}, 2, 1},
        {"an off written after the next on, at one tick",
         {{0, 0x90, 60, 80}, {96, 0x90, 62, 80}, {96, 0x80, 60, 0}, {192, 0x80, 62, 0}}, 2, 1},
        {"velocity 0 ends a note", {{0, 0x90, 60, 80}, {48, 0x90, 60, 0}, {48, 0x90, 64, 80}, {96, 0x90, 64, 0}}, 2, 1},
        {"a second strike ends the first", {{0, 0x90, 60, 80}, {48, 0x90, 60, 80}, {96, 0x80, 60, 0}}, 2, 1},
        {"a triad, then one note", {{0, 0x90, 60, 80}, {0, 0x90, 64, 80}, {0, 0x90, 67, 80}, {96, 0x80, 60, 0},
                                    {96, 0x80, 64, 0}, {96, 0x80, 67, 0}, {96, 0x90, 72, 80}, {192, 0x80, 72, 0}}, 4, 3},
        {"a note never ended sounds to the track's end", {{0, 0x90, 48, 80}, {200, 0x90, 60, 80}, {250, 0x80, 60, 0}}, 2, 2},
        {"a note of no length", {{10, 0x90, 60, 80}, {10, 0x80, 60, 0}}, 1, 1},
    };
    for (const AtOnce& c : cases) {
        const FileSummary s = SummaryOf({c.events});
        // Asserted because the lines below index the first part. The cases keep to channel 0,
        // which makes one part.
        ASSERT_EQ(s.tracks.size(), 1u) << c.what;
        ASSERT_EQ(s.tracks[0].parts.size(), 1u) << c.what;
        EXPECT_EQ(s.tracks[0].parts[0].notes, c.notes) << c.what;
        EXPECT_EQ(s.tracks[0].parts[0].polyphony, c.polyphony) << c.what;
    }
}

TEST(MidiSummary, PartsByChannelWithRangesAndPrograms) {
    // In the second track channel 2 sounds first, but the parts come out by channel number: 0, 2,
    // 9.
    const FileSummary s = SummaryOf({
        {{0, 0xC0, 73, 0}, {0, 0xC2, 40, 0}},  // programs set in a track of their own
        {{0, 0x92, 70, 80}, {10, 0x90, 50, 80}, {20, 0x80, 50, 0}, {20, 0x90, 81, 80}, {30, 0x80, 81, 0},
         {40, 0x82, 70, 0}, {50, 0x99, 36, 100}, {60, 0x89, 36, 0}},
        {{0, 0x93, 60, 80}, {10, 0xC3, 5, 0}, {20, 0x83, 60, 0}},  // a program after the part's first note
    });
    ASSERT_EQ(s.tracks.size(), 3u);
    // Program changes alone make no part, though they reach the parts of the next track.
    EXPECT_TRUE(s.tracks[0].parts.empty());
    const std::vector<PartSummary>& p = s.tracks[1].parts;
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].channel, 0);
    EXPECT_EQ(p[0].lowest, 50);
    EXPECT_EQ(p[0].highest, 81);
    EXPECT_EQ(p[0].program, 73);
    EXPECT_EQ(InstrumentName(p[0]), "Flute");
    EXPECT_EQ(p[1].channel, 2);
    EXPECT_EQ(InstrumentName(p[1]), "Violin");
    // Channel 9, counted from 0, is the drum channel; it gets its name without a program.
    EXPECT_TRUE(p[2].drums());
    EXPECT_EQ(p[2].program, std::nullopt);
    EXPECT_EQ(InstrumentName(p[2]), "drum kit");
    // The note starts at tick 0 and the program change comes at 10, too late to count for the
    // part.
    EXPECT_EQ(s.tracks[2].parts[0].program, std::nullopt);
    EXPECT_EQ(InstrumentName(s.tracks[2].parts[0]), "");

    // Format 2's tracks are sequences of their own: another track's
    // program change does not reach them.
    const FileSummary apart = SummaryOf({{{0, 0xC0, 73, 0}}, {{0, 0x90, 60, 80}, {10, 0x80, 60, 0}}}, 2);
    EXPECT_EQ(apart.tracks[1].parts[0].program, std::nullopt);
}

TEST(MidiSummary, NamesAndLyrics) {
    TrackWriter t;
    t.Meta(0, MetaTrackName, "Melody");
    // The first name stands; a later one does not replace it.
    t.Meta(0, MetaTrackName, "second name");
    t.Meta(0, MetaLyric, "la");
    t.Channel(0, 0x90, 60, 80);
    t.Channel(10, 0x80, 60, 0);
    t.End(10);
    TrackWriter bare;
    bare.End(0);
    const std::vector<std::uint8_t> bytes = WriteFile(96, {t, bare});
    const FileSummary s = Summarize(ReadFile(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    ASSERT_EQ(s.tracks.size(), 2u);
    EXPECT_EQ(s.tracks[0].name, "Melody");
    EXPECT_EQ(s.tracks[0].lyrics, 1u);
    EXPECT_EQ(s.tracks[1].name, "");
    EXPECT_EQ(s.tracks[1].lyrics, 0u);
}

// A karaoke file (.kar) sings in text events, after the text "@KMIDI
// KARAOKE FILE"; its @ fields are no words. info said "no lyrics" of the
// track that holds them. Text events in a file without the mark stay text.
TEST(MidiSummary, AKaraokeFilesWordsAreLyrics) {
    for (const bool karaoke : {true, false}) {
        SCOPED_TRACE(karaoke ? "karaoke" : "text events alone");
        TrackWriter head, words, tune;
        // This text is all that differs between the two runs, and it decides how the text events
        // of another track are read.
        head.Meta(0, MetaText, karaoke ? "@KMIDI KARAOKE FILE" : "made by hand");
        head.Meta(0, MetaText, "@LENGL");
        head.End(0);
        words.Meta(0, MetaTrackName, "Words");
        words.Meta(0, MetaText, "\\Twin");
        words.Meta(48, MetaText, "kle");
        words.End(48);
        tune.Channel(0, 0x90, 60, 80);
        tune.Channel(96, 0x80, 60, 0);
        tune.End(96);
        const std::filesystem::path file = midi_test::TempFile("song.kar");
        midi_test::WriteBytes(file, WriteFile(96, {head, words, tune}));
        // Goes through the info command rather than Summarize, so the printed wording is tested
        // too.
        const midi_test::Ran r = midi_test::Shell(std::string(SPEAKER_BINARY) + " info " + midi_test::Quote(file.string()));
        EXPECT_EQ(r.status, 0);
        // Both lines are sought as one string, so they must be neighbours. Track 1 has no lyrics
        // even in the karaoke run, since both its texts start with @.
        EXPECT_NE(r.out.find(karaoke ? "  track 1      no name, no lyrics, no notes\n  track 2      'Words', lyrics, no notes\n"
                                     : "  track 1      no name, no lyrics, no notes\n  track 2      'Words', no lyrics, no notes\n"),
                  std::string::npos)
            << r.out;
    }
}

// The octave is key / 12 - 1: 60 gives 5 - 1 = 4, and 127 gives 10 - 1 = 9 with 7 left over, a G.
// Key 70 is named as a sharp, not a flat. Programs count from 0.
TEST(MidiSummary, KeysAndProgramsNamed) {
    EXPECT_EQ(KeyName(0), "C-1");
    EXPECT_EQ(KeyName(60), "C4");
    EXPECT_EQ(KeyName(69), "A4");
    EXPECT_EQ(KeyName(70), "A#4");
    EXPECT_EQ(KeyName(127), "G9");
    EXPECT_EQ(ProgramName(0), "Acoustic Grand Piano");
    EXPECT_EQ(ProgramName(80), "Lead 1 (square)");
    EXPECT_EQ(ProgramName(127), "Gunshot");
}

TEST(MidiSummary, PrintableKeepsUtf8AndHidesControls) {
    // Each byte that cannot be shown becomes one question mark, so a cut three-byte character with
    // two bytes left gives two and a surrogate gives three. C2 9B is well-formed UTF-8 but encodes
    // a control character, so both its bytes go. Without its escape byte, [2J is plain text and
    // stays.
    const struct {
        std::string in, out;
    } cases[] = {
        {"Fl\xC3\xBCte \xE2\x99\xAA", "Fl\xC3\xBCte \xE2\x99\xAA"},
        {"a\x1B[2Jb\nc\x7F", "a?[2Jb?c?"},
        {"Latin-1 \xFC", "Latin-1 ?"},
        {"cut \xE2\x99", "cut ??"},
        {"overlong \xC0\xAF, C1 \xC2\x9B", "overlong ??, C1 ??"},
        {"surrogate \xED\xA0\x80", "surrogate ???"},
    };
    for (const auto& c : cases) EXPECT_EQ(Printable(c.in), c.out) << c.in;
}

}  // namespace
