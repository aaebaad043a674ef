#pragma once
// Standard MIDI Files at the byte level: a writer for format 1 files and a
// reader for formats 0, 1 and 2, bytes in and bytes out (what writes them to
// a file is the export table's, export/output_file.hpp). The reader trusts no length or count in its
// input: every length is checked against the bytes that are really there, so
// a hostile file costs no more memory than its own size.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace exports::midi {

// A malformed file; the message says what and where, without the file name.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Meta event types this project writes or reads.
enum MetaType : std::uint8_t {
    MetaText = 0x01,
    MetaTrackName = 0x03,
    MetaLyric = 0x05,
    MetaMarker = 0x06,
    MetaEndOfTrack = 0x2F,
    MetaTempo = 0x51,
    MetaTimeSignature = 0x58,
    MetaKeySignature = 0x59,
    MetaSequencer = 0x7F,  // a program's own data, after a maker's id
};

// The maker's id for a program of no company, which other programs pass over.
inline constexpr char OwnMakerId = 0x7D;

// The largest delta time or length the format can hold: four bytes of
// seven bits.
inline constexpr std::uint32_t MaxQuantity = 0x0FFFFFFF;

// One track being written. Events come in order of time (absolute ticks);
// each is written with its delta and a full status byte. A delta above
// MaxQuantity is refused (std::logic_error): the caller bridges a longer
// gap first (Reach).
class TrackWriter {
public:
    void Channel(std::uint32_t tick, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
    void Channel(std::uint32_t tick, std::uint8_t status, std::uint8_t data1);  // program change
    void Meta(std::uint32_t tick, MetaType type, std::string_view data);
    void Tempo(std::uint32_t tick, std::uint32_t microsecondsPerQuarter);
    void End(std::uint32_t tick);
    // Empty text events, which programs pass over, at most MaxQuantity
    // apart, until an event at `tick` is within one delta of the last.
    void Reach(std::uint32_t tick);
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    void Delta(std::uint32_t tick);
    std::vector<std::uint8_t> bytes_;
    std::uint32_t last_ = 0;
};

// A format 1 file: the header, then each track's chunk.
std::vector<std::uint8_t> WriteFile(std::uint16_t division, const std::vector<TrackWriter>& tracks);

// What the reader keeps of an event. Channel messages have status 0x80..0xEF
// with their data bytes; meta events status 0xFF, their type and their data.
// System exclusive events are skipped.
struct Event {
    std::uint32_t tick = 0;  // absolute, from the start of the track
    std::uint8_t status = 0;
    std::uint8_t data1 = 0, data2 = 0;
    std::uint8_t metaType = 0;
    std::string text;  // a meta event's data
};

struct Track {
    std::vector<Event> events;
    std::uint32_t endTick = 0;  // the tick of its last event (end of track)
};

struct File {
    std::uint16_t format = 1;
    // Ticks per quarter note; for a time-based (SMPTE) division, the ticks
    // per half second, so that a file without tempo reads at its real speed
    // under the default tempo of 120 quarters a minute.
    std::uint32_t ticksPerQuarter = 480;
    bool smpte = false;  // tempo events do not apply to a time-based division
    std::vector<Track> tracks;
};

// Largest file the reader takes, and the most tracks and events: bounds on
// the work any input can cause.
inline constexpr std::size_t MaxFileBytes = 16u << 20;
inline constexpr std::size_t MaxTracks = 1024;
inline constexpr std::size_t MaxEvents = 1u << 20;  // kept events, all tracks
// Ticks are added in 64 bits and refused beyond this, so no sum wraps.
inline constexpr std::uint64_t MaxTick = 0xFFFFFFFFu;

// Whether the file's first bytes (12 are enough) are a MIDI file's: MThd,
// or RIFF ... RMID, a RIFF MIDI file wrapping one.
bool StartsAsMidi(std::string_view head);

// Reads a whole file, a RIFF MIDI file's 'data' chunk where it is one. Throws FormatError on anything malformed: no header,
// a chunk or event cut short, an impossible division, a running status with
// nothing to run on, a time beyond MaxTick, too many tracks or events.
File ReadFile(std::string_view bytes);

}  // namespace exports::midi
