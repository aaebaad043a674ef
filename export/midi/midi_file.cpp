/*
 * Turns events into Standard MIDI File bytes and such bytes back into events. On the way out,
 * every TrackWriter event passes through Delta, which turns its absolute tick into a distance from
 * last_, so calls must come in time order, with Reach before a long gap and End last; WriteFile
 * then puts the finished tracks behind a header. On the way in, ReadFile strips a RIFF wrapper,
 * checks the header and walks the chunks, handing each track to ReadTrack, which decodes it
 * through a Cursor. One count of kept events runs through all the tracks of a file.
 */
#include "export/midi/midi_file.hpp"

#include <algorithm>
#include <string>

namespace exports::midi {
namespace {

// Most significant byte first, as the format stores its fixed-size numbers. Bits above the low
// sixteen fall away.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v >> 16);
    Put16(out, v & 0xFFFF);
}

// Seven bits a byte, highest group first, the top bit set on all but the last byte. The groups
// come off the low end, so they are gathered first and written in reverse: 200 gives 0x48 and then
// 1, written as 0x81 0x48.
void PutVarLen(std::vector<std::uint8_t>& out, std::uint32_t v) {
    // The limit also keeps the loop inside groups: 28 bits are four groups of seven.
    if (v > MaxQuantity)
        throw std::logic_error("a MIDI delta or length of " + std::to_string(v) + " is more than four bytes can hold");
    std::uint8_t groups[4];
    int n = 0;
    // The body runs once even for 0, which must still take one byte.
    do {
        groups[n++] = static_cast<std::uint8_t>(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (n-- > 0) out.push_back(static_cast<std::uint8_t>(groups[n] | (n > 0 ? 0x80 : 0)));
}

std::string At(std::size_t offset) { return " at byte " + std::to_string(offset); }

// Reads one chunk's bytes; every read is checked against its end.
class Cursor {
public:
    // Both views are borrowed, so the bytes and the name must outlive the cursor. `base` is where
    // the chunk's data starts in the bytes ReadFile parses, so that errors give a position there
    // and not in the chunk.
    Cursor(std::string_view bytes, std::size_t base, std::string_view what)
        : bytes_(bytes), base_(base), what_(what) {}
    bool AtEnd() const { return pos_ >= bytes_.size(); }
    std::size_t offset() const { return base_ + pos_; }
    std::uint8_t Byte() {
        if (AtEnd()) throw FormatError(std::string(what_) + " is cut short" + At(offset()));
        return static_cast<std::uint8_t>(bytes_[pos_++]);
    }
    std::uint8_t Peek() const {
        if (AtEnd()) throw FormatError(std::string(what_) + " is cut short" + At(offset()));
        return static_cast<std::uint8_t>(bytes_[pos_]);
    }
    std::uint8_t DataByte() {
        // Taken before Byte moves on, so that the message points at the bad byte itself.
        const std::size_t at = offset();
        const std::uint8_t b = Byte();
        if (b & 0x80) throw FormatError("a data byte above 127 in " + std::string(what_) + At(at));
        return b;
    }
    // At most four bytes, the largest quantity the format allows.
    std::uint32_t VarLen() {
        const std::size_t at = offset();
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint8_t b = Byte();
            // The reverse of PutVarLen: 0x81 0x48 gives 1, then 1 * 128 + 72 = 200. Four groups
            // fill 28 bits, so the shift loses nothing.
            v = (v << 7) | (b & 0x7Fu);
            if ((b & 0x80) == 0) return v;
        }
        throw FormatError("a variable-length quantity longer than four bytes in " + std::string(what_) + At(at));
    }
    std::string_view Take(std::uint32_t n) {
        // Compared with what is left, not as pos_ + n, which could wrap; pos_ never passes the
        // end, so the subtraction cannot.
        if (n > bytes_.size() - pos_)
            throw FormatError(std::string(what_) + " is cut short: an event of " + std::to_string(n) +
                              " bytes" + At(offset()) + " runs past its end");
        const std::string_view s = bytes_.substr(pos_, n);
        pos_ += n;
        return s;
    }

private:
    std::string_view bytes_;
    std::size_t base_;
    std::string_view what_;
    std::size_t pos_ = 0;
};

// Each char is made unsigned first: where char is signed, a byte above 127 would otherwise spread
// its sign over the higher bytes. The caller must have checked that four bytes follow `at`.
std::uint32_t Get32(std::string_view b, std::size_t at) {
    return std::uint32_t{static_cast<std::uint8_t>(b[at])} << 24 |
           std::uint32_t{static_cast<std::uint8_t>(b[at + 1])} << 16 |
           std::uint32_t{static_cast<std::uint8_t>(b[at + 2])} << 8 | static_cast<std::uint8_t>(b[at + 3]);
}

std::uint16_t Get16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) << 8 | static_cast<std::uint8_t>(b[at + 1]));
}

// Channel messages, meta events of the kinds the importer and the summary read; the rest
// (system exclusive, other meta events) is read past and not kept.
bool Keep(const Event& e) {
    if (e.status != 0xFF) return true;
    switch (e.metaType) {
        case MetaText:
        case MetaTrackName:
        case MetaLyric:
        case MetaMarker:
        case MetaTempo:
        case MetaTimeSignature:
        case MetaKeySignature:
        case MetaSequencer: return true;
        default: return false;
    }
}

Track ReadTrack(std::string_view bytes, std::size_t base, const std::string& what, std::size_t& kept) {
    Cursor c(bytes, base, what);
    Track track;
    std::uint64_t tick = 0;
    // 0 means no running status; a real one is at least 0x80.
    std::uint8_t running = 0;
    while (!c.AtEnd()) {
        tick += c.VarLen();
        if (tick > MaxTick) throw FormatError(what + " runs beyond " + std::to_string(MaxTick) + " ticks");
        Event e;
        e.tick = static_cast<std::uint32_t>(tick);
        const std::size_t at = c.offset();
        std::uint8_t status = c.Peek();
        // A byte below 0x80 is already the first data byte of a message that repeats the last
        // channel status, so it is only peeked at and left for DataByte. After 90 3C 40, the bytes
        // 00 3E 40 are a delta of 0 and a second note on.
        if (status & 0x80) {
            c.Byte();
        } else {
            if (running == 0) throw FormatError("a data byte with no running status in " + what + At(at));
            status = running;
        }
        e.status = status;
        if (status < 0xF0) {
            running = status;
            e.data1 = c.DataByte();
            const std::uint8_t kind = status & 0xF0;
            // Program change (0xC0) and channel pressure (0xD0) carry one data byte; reading a
            // second would swallow the next delta.
            if (kind != 0xC0 && kind != 0xD0) e.data2 = c.DataByte();
        } else if (status == 0xFF) {
            // A meta event ends running status, so the event after it must bring its own status
            // byte.
            running = 0;
            e.metaType = c.Byte();
            const std::uint32_t n = c.VarLen();
            const std::string_view data = c.Take(n);
            if (e.metaType == MetaEndOfTrack) {
                // The end event's own delta counts, so silence after the last note stays part of
                // the track. Bytes behind it in the chunk are ignored.
                track.endTick = e.tick;
                return track;
            }
            if (Keep(e)) e.text.assign(data);
        } else if (status == 0xF0 || status == 0xF7) {
            running = 0;
            // Its delta is already in `tick`, so the events after it keep their times.
            c.Take(c.VarLen());
            continue;
        } else {
            throw FormatError("status byte " + std::to_string(status) + " cannot stand in a file, in " + what + At(at));
        }
        // Set before the filter, so that an event not kept still lengthens the track.
        track.endTick = e.tick;
        if (!Keep(e)) continue;
        if (++kept > MaxEvents) throw FormatError("more than " + std::to_string(MaxEvents) + " events");
        track.events.push_back(std::move(e));
    }
    return track;  // no end-of-track event: taken as ending at its last event
}

// A RIFF MIDI file (RMID) holds the Standard MIDI File in its 'data'
// chunk; RIFF's lengths are little-endian, its chunks padded to even.
std::string_view Unwrapped(std::string_view bytes) {
    // The min keeps substr from throwing on input shorter than eight bytes.
    if (!bytes.starts_with("RIFF") || bytes.substr(std::min<std::size_t>(8, bytes.size())).substr(0, 4) != "RMID")
        return bytes;
    const auto le32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 4; i-- > 0;) v = v << 8 | static_cast<std::uint8_t>(bytes[at + i]);
        return v;
    };
    // Chunks start after "RIFF", the length and "RMID". A skipped chunk's length is not checked,
    // so pos may land past the end; testing that first keeps the subtraction from wrapping.
    for (std::size_t pos = 12; pos <= bytes.size() && bytes.size() - pos >= 8;) {
        const std::uint32_t length = le32(pos + 4);
        if (bytes.substr(pos, 4) == "data") {
            if (length > bytes.size() - pos - 8)
                throw FormatError("cut short: the RIFF 'data' chunk says " + std::to_string(length) + " bytes, " +
                                  std::to_string(bytes.size() - pos - 8) + " follow");
            return bytes.substr(pos + 8, length);
        }
        // An odd length is followed by a pad byte: 5 bytes of data move pos by 8 + 5 + 1 = 14.
        pos += 8 + std::size_t{length} + (length & 1);
    }
    throw FormatError("a RIFF MIDI file (RMID) without the 'data' chunk that holds its music");
}

}  // namespace

void TrackWriter::Delta(std::uint32_t tick) {
    // An equal tick is fine and gives a delta of 0, as for notes struck together.
    if (tick < last_) throw std::logic_error("a MIDI event written before the one in front of it");
    PutVarLen(bytes_, tick - last_);
    last_ = tick;
}

// From tick 0 to 536870912 this writes two events, at 268435455 and 536870910, leaving a delta of
// 2. A tick before last_ writes nothing here; the first comparison keeps the unsigned difference
// from wrapping.
void TrackWriter::Reach(std::uint32_t tick) {
    while (tick > last_ && tick - last_ > MaxQuantity) Meta(last_ + MaxQuantity, MetaText, {});
}

void TrackWriter::Channel(std::uint32_t tick, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    Delta(tick);
    bytes_.insert(bytes_.end(), {status, data1, data2});
}

void TrackWriter::Channel(std::uint32_t tick, std::uint8_t status, std::uint8_t data1) {
    Delta(tick);
    bytes_.insert(bytes_.end(), {status, data1});
}

void TrackWriter::Meta(std::uint32_t tick, MetaType type, std::string_view data) {
    Delta(tick);
    bytes_.push_back(0xFF);
    bytes_.push_back(type);
    PutVarLen(bytes_, static_cast<std::uint32_t>(data.size()));
    bytes_.insert(bytes_.end(), data.begin(), data.end());
}

// The value must fit in 24 bits: 500000, or 120 quarters a minute, becomes 07 A1 20.
void TrackWriter::Tempo(std::uint32_t tick, std::uint32_t microsecondsPerQuarter) {
    const char data[3] = {static_cast<char>(microsecondsPerQuarter >> 16), static_cast<char>(microsecondsPerQuarter >> 8),
                          static_cast<char>(microsecondsPerQuarter)};
    // The length is given because the bytes are not terminated and may be zero.
    Meta(tick, MetaTempo, std::string_view(data, 3));
}

void TrackWriter::End(std::uint32_t tick) { Meta(tick, MetaEndOfTrack, {}); }

// `division` must stay below 0x8000: with the top bit set, ReadFile takes it for a time-based one.
std::vector<std::uint8_t> WriteFile(std::uint16_t division, const std::vector<TrackWriter>& tracks) {
    std::vector<std::uint8_t> out = {'M', 'T', 'h', 'd'};
    // The header's length: three fields of two bytes.
    Put32(out, 6);
    Put16(out, 1);
    Put16(out, static_cast<std::uint32_t>(tracks.size()));
    Put16(out, division);
    for (const TrackWriter& t : tracks) {
        out.insert(out.end(), {'M', 'T', 'r', 'k'});
        Put32(out, static_cast<std::uint32_t>(t.bytes().size()));
        out.insert(out.end(), t.bytes().begin(), t.bytes().end());
    }
    return out;
}

bool StartsAsMidi(std::string_view head) {
    return head.starts_with("MThd") || (head.starts_with("RIFF") && head.substr(std::min<std::size_t>(8, head.size())).starts_with("RMID"));
}

File ReadFile(std::string_view bytes) {
    if (bytes.size() > MaxFileBytes)
        throw FormatError("larger than " + std::to_string(MaxFileBytes >> 20) + " MiB");
    bytes = Unwrapped(bytes);
    const std::string_view mark = "MThd";
    // Compares only as many bytes as there are, so that a file of just "MT" is reported as cut
    // short and not as something else.
    const bool marked = !bytes.empty() && bytes.substr(0, 4) == mark.substr(0, std::min<std::size_t>(bytes.size(), 4));
    if (!marked) throw FormatError("not a MIDI file (it does not start with an MThd header)");
    if (bytes.size() < 14)
        throw FormatError("cut short: the MThd header takes 14 bytes, the file holds " + std::to_string(bytes.size()));
    const std::uint32_t headerLength = Get32(bytes, 4);
    // A longer header is accepted, and its extra bytes are passed over when pos is set below.
    if (headerLength < 6 || headerLength > bytes.size() - 8)
        throw FormatError("the MThd header's length, " + std::to_string(headerLength) + ", is impossible");
    File file;
    file.format = Get16(bytes, 8);
    const std::uint16_t trackCount = Get16(bytes, 10);
    const std::uint16_t division = Get16(bytes, 12);
    if (file.format > 2) throw FormatError("unknown format " + std::to_string(file.format));
    if (trackCount > MaxTracks) throw FormatError("more than " + std::to_string(MaxTracks) + " tracks");
    if (division & 0x8000) {
        // The high byte is the frame rate, negated: 0xE728 gives 25 frames of 40 ticks, 1000 ticks
        // a second, and so 500 ticksPerQuarter.
        const int fps = -static_cast<std::int8_t>(division >> 8);
        const int perFrame = division & 0xFF;
        if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || perFrame == 0)
            throw FormatError("an impossible time-based division (" + std::to_string(fps) + " frames of " +
                              std::to_string(perFrame) + " ticks a second)");
        // 29 stands for 29.97 frames a second, read here as 30.
        const int ticksPerSecond = (fps == 29 ? 30 : fps) * perFrame;
        file.smpte = true;
        file.ticksPerQuarter = static_cast<std::uint32_t>(ticksPerSecond / 2);
        // Half a second must be a whole number of ticks; 25 frames of 5 make 125 a second, which
        // is refused.
        if (ticksPerSecond % 2 != 0 || file.ticksPerQuarter == 0)
            throw FormatError("a time-based division of an odd " + std::to_string(ticksPerSecond) +
                              " ticks a second, which this reader does not take");
    } else {
        if (division == 0) throw FormatError("a division of 0 ticks per quarter note");
        file.ticksPerQuarter = division;
    }
    std::size_t pos = 8 + headerLength;
    std::size_t kept = 0;
    // Counts tracks, not chunks: chunks of other types are skipped, and whatever follows the last
    // track named is not read.
    while (file.tracks.size() < trackCount) {
        // pos cannot pass the end, since each length is checked before it is added, so this does
        // not wrap.
        if (bytes.size() - pos < 8)
            throw FormatError("cut short: the header names " + std::to_string(trackCount) + " tracks, the file holds " +
                              std::to_string(file.tracks.size()));
        const std::string_view type = bytes.substr(pos, 4);
        const std::uint32_t length = Get32(bytes, pos + 4);
        if (length > bytes.size() - pos - 8)
            throw FormatError("cut short: a chunk" + At(pos) + " says " + std::to_string(length) + " bytes, " +
                              std::to_string(bytes.size() - pos - 8) + " follow");
        if (type == "MTrk") {
            const std::string what = "track " + std::to_string(file.tracks.size() + 1);
            file.tracks.push_back(ReadTrack(bytes.substr(pos + 8, length), pos + 8, what, kept));
        }
        pos += 8 + std::size_t{length};
    }
    return file;
}

}  // namespace exports::midi
