// The MIDI reader on bad input: one clear message for a file that is not
// MIDI, is cut short or is absurd; nothing large allocated on a length or
// count it cannot back with bytes.
#include <gtest/gtest.h>

#include <string>

#include "export/midi/midi_file.hpp"
#include "imports/midi/midi_import.hpp"
#include "tests/export/midi/midi_fixture.hpp"
#include "tests/support/expect_throw_msg.hpp"

namespace {

using exports::midi::FormatError;
using exports::midi::ReadFile;

// Builds the 14-byte MThd chunk: the mark, a length of 6, then three 16-bit numbers, high byte
// first. The values go in unchecked, so a case can ask for format 3 or 60000 tracks.
std::string Header(std::uint16_t format, std::uint16_t tracks, std::uint16_t division) {
    std::string h = "MThd";
    // The explicit size keeps the zero bytes; from the literal alone the string would stop at the
    // first and be empty.
    h += std::string("\0\0\0\6", 4);
    for (std::uint16_t v : {format, tracks, division}) {
        h += static_cast<char>(v >> 8);
        h += static_cast<char>(v & 0xFF);
    }
    return h;
}

// Wraps a body in an MTrk chunk that states the body's true size. It adds no end-of-track event; a
// caller that wants one appends EndOfTrack. Behind a Header the body starts at byte 22 (14 + 8),
// which explains the offsets in the messages: CutInsideEvent has bytes 22 to 24 and lacks byte 25.
std::string Track(const std::string& body) {
    const auto n = static_cast<std::uint32_t>(body.size());
    std::string t = "MTrk";
    for (int shift : {24, 16, 8, 0}) t += static_cast<char>(n >> shift);
    return t + body;
}

// BeyondTheLastTick adds up time with this: FF FF FF 7F is a delta of 268435455 ticks, so 16 of
// them reach 4294967280, still within 32 bits, and the 17th passes 4294967295.
std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

const std::string EndOfTrack("\x00\xFF\x2F\x00", 4);

// name becomes part of the test's name, so it must be unique and hold just letters, digits or
// underscores. bytes is a std::string because zero bytes occur in it.
struct BadCase {
    const char* name;
    std::string bytes;
    const char* message;
};

class BadMidi : public testing::TestWithParam<BadCase> {};

TEST_P(BadMidi, GetsOneClearError) { EXPECT_THROW_MSG(ReadFile(GetParam().bytes), FormatError, GetParam().message); }

// HugeChunk writes its MTrk by hand, as Track would state the true size. In HugeMetaLength 8F FF
// FF 7F decodes to 33554431, and the event's data would start at byte 29. BadSmpte's high byte E3
// is -29 as a signed byte, hence 29 frames. MTh counts as cut short, not as foreign, because what
// there is of it agrees with the mark.
INSTANTIATE_TEST_SUITE_P(
    Files, BadMidi,
    testing::Values(
        BadCase{"Empty", "", "not a MIDI file (it does not start with an MThd header)"},
        BadCase{"TuneText", "1: CDEC CDEC EF*G/ EF*G/\n", "not a MIDI file (it does not start with an MThd header)"},
        BadCase{"HeaderCutShort", Header(1, 1, 96).substr(0, 10), "cut short: the MThd header takes 14 bytes, the file holds 10"},
        BadCase{"MarkCutShort", "MTh", "cut short: the MThd header takes 14 bytes, the file holds 3"},
        BadCase{"HugeHeaderLength", std::string("MThd\xFF\xFF\xFF\xF0\0\1\0\1\0\x60", 14),
                "the MThd header's length, 4294967280, is impossible"},
        BadCase{"UnknownFormat", Header(3, 1, 96) + Track(EndOfTrack), "unknown format 3"},
        BadCase{"ZeroDivision", Header(1, 1, 0) + Track(EndOfTrack), "a division of 0 ticks per quarter note"},
        BadCase{"BadSmpte", Header(1, 1, 0xE300) + Track(EndOfTrack),
                "an impossible time-based division (29 frames of 0 ticks a second)"},
        BadCase{"TooManyTracks", Header(1, 60000, 96), "more than 1024 tracks"},
        BadCase{"MissingTracks", Header(1, 3, 96) + Track(EndOfTrack),
                "cut short: the header names 3 tracks, the file holds 1"},
        BadCase{"HugeChunk", Header(1, 1, 96) + "MTrk\x7F\xFF\xFF\xFF" + EndOfTrack,
                "cut short: a chunk at byte 14 says 2147483647 bytes, 4 follow"},
        BadCase{"CutInsideEvent", Header(0, 1, 96) + Track(std::string("\x00\x90\x3C", 3)),
                "track 1 is cut short at byte 25"},
        BadCase{"RunningStatusFromNothing", Header(0, 1, 96) + Track(std::string("\x00\x3C\x40", 3) + EndOfTrack),
                "a data byte with no running status in track 1 at byte 23"},
        BadCase{"HugeMetaLength", Header(0, 1, 96) + Track(std::string("\x00\xFF\x01\x8F\xFF\xFF\x7F", 7)),
                "track 1 is cut short: an event of 33554431 bytes at byte 29 runs past its end"},
        BadCase{"LongQuantity", Header(0, 1, 96) + Track(std::string("\x81\x81\x81\x81\x01\x90\x3C\x40", 8)),
                "a variable-length quantity longer than four bytes in track 1 at byte 22"},
        BadCase{"SystemRealTimeByte", Header(0, 1, 96) + Track(std::string("\x00\xF8", 2) + EndOfTrack),
                "status byte 248 cannot stand in a file, in track 1 at byte 23"},
        BadCase{"DataByteAbove127", Header(0, 1, 96) + Track(std::string("\x00\x90\x3C\xC0", 4) + EndOfTrack),
                "a data byte above 127 in track 1 at byte 25"},
        BadCase{"BeyondTheLastTick", Header(0, 1, 96) + Track(Repeat(std::string("\xFF\xFF\xFF\x7F\x80\x3C\x40", 7), 17)),
                "track 1 runs beyond 4294967295 ticks"}),
    [](const testing::TestParamInfo<BadCase>& i) { return std::string(i.param.name); });

TEST(MidiReader, RunningStatusSysExAndUnknownChunksAreReadPast) {
    // Deltas of 0, 96, 0, 0 and 96 put the first note at ticks 0 to 96 and the second at 96 to
    // 192. The event after the F0 message states its status again, since system exclusive ends
    // running status.
    const std::string body = std::string("\x00\x90\x3C\x40", 4) + std::string("\x60\x3C\x00", 3) +  // running status
                             std::string("\x00\xF0\x03\x7E\x7F\xF7", 6) +                          // system exclusive
                             std::string("\x00\x90\x3E\x40\x60\x80\x3E\x00", 8) + EndOfTrack;
    // The header does not count the XTRA chunk, so the reader has to step over it by its length of
    // 2. That \2 must stay octal: \x2 would swallow the a and b as hex digits.
    const auto file = ReadFile(Header(1, 1, 96) + "XTRA" + std::string("\0\0\0\2ab", 6) + Track(body));
    ASSERT_EQ(file.tracks.size(), 1u);
    const auto& e = file.tracks[0].events;
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[1].status, 0x90);
    // A note-on of velocity 0 stays as read, with status 90; the reader does not turn it into a
    // note-off.
    EXPECT_EQ(e[1].data2, 0);
    EXPECT_EQ(e[1].tick, 96u);
    EXPECT_EQ(e[3].tick, 192u);
    EXPECT_EQ(file.tracks[0].endTick, 192u);
}

TEST(MidiWriter, RefusesADeltaBeyondFourBytesAndBridgesLongerGaps) {
    using exports::midi::MaxQuantity;
    exports::midi::TrackWriter refused;
    EXPECT_THROW(refused.Channel(MaxQuantity + 1, 0x90, 60, 100), std::logic_error);
    exports::midi::TrackWriter track;
    track.Channel(5, 0x90, 60, 100);
    // From tick 5 the gap is 2 * MaxQuantity + 7: two full deltas, each carried by an empty text
    // event, and 7 left for the note's end.
    const std::uint32_t late = 5 + 2 * MaxQuantity + 7;
    // Has to come before the event at late, because Channel throws on such a gap, as refused
    // showed.
    track.Reach(late);
    track.Channel(late, 0x80, 60, 0);
    track.End(late);
    const std::vector<std::uint8_t> bytes = exports::midi::WriteFile(96, {track});
    const auto file = ReadFile(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const auto& e = file.tracks.at(0).events;
    ASSERT_EQ(e.size(), 4u);  // the note, two empty text events, its end
    EXPECT_EQ(e[1].tick, 5 + MaxQuantity);
    EXPECT_EQ(e[1].metaType, exports::midi::MetaText);
    EXPECT_EQ(e[1].text, "");
    EXPECT_EQ(e[3].tick, late);
    EXPECT_EQ(e[3].status, 0x80);
}

TEST(MidiReader, SmpteDivisionReadsAtItsRealSpeed) {
    // 25 frames of 40 ticks: 1000 ticks a second, 500 a quarter at 120 a minute.
    const auto file = ReadFile(Header(0, 1, 0xE728) + Track(EndOfTrack));
    EXPECT_TRUE(file.smpte);
    EXPECT_EQ(file.ticksPerQuarter, 500u);
}

TEST(MidiImport, NothingToImportAndMusicTooLongAreErrors) {
    imports::midi::ImportSettings settings;
    // A track with nothing but its end is a readable file, so the import is what throws here.
    EXPECT_THROW_MSG(imports::midi::ImportMidi(ReadFile(Header(1, 1, 96) + Track(EndOfTrack)), settings), FormatError,
                     "no notes to import");
    // One note an age after the start, at a quarter note a tick.
    const std::string late = std::string("\x8F\xFF\xFF\x7F\x90\x3C\x40", 7) + std::string("\x01\x80\x3C\x00", 4);
    // At a division of 1 a tick is a quarter note. The delta 8F FF FF 7F starts the note at
    // 33554431 and it ends one tick later, hence 33554432.
    EXPECT_THROW_MSG(imports::midi::ImportMidi(ReadFile(Header(0, 1, 1) + Track(late + EndOfTrack)), settings),
                     FormatError, "the music lasts 33554432 quarter notes, more than a tune can hold");
}

TEST(MidiCommand, BadInputIsOneLineAndExitOne) {
    using namespace midi_test;
    const auto path = TempFile("bad.mid");
    // The first 10 bytes of a file speaker wrote.
    ASSERT_EQ(Shell(std::string(SPEAKER_BINARY) + " export duet --format midi -o - | head -c 10 > " + Quote(path)).status, 0);
    const Ran r = Shell(std::string(SPEAKER_BINARY) + " import " + Quote(path) + " 2>&1");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "speaker: " + path.string() + ": cut short: the MThd header takes 14 bytes, the file holds 10\n");
    const auto text = TempFile("text.mid");
    // Five bytes are too few for a header as well, yet the wrong start is what gets reported.
    WriteBytes(text, {'1', ':', ' ', 'C', '\n'});
    EXPECT_EQ(Shell(std::string(SPEAKER_BINARY) + " import " + Quote(text) + " 2>&1").out,
              "speaker: " + text.string() + ": not a MIDI file (it does not start with an MThd header)\n");
    const Ran missing = Shell(std::string(SPEAKER_BINARY) + " import /nonexistent/x.mid 2>&1");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "speaker: cannot read '/nonexistent/x.mid'\n");
}

}  // namespace
