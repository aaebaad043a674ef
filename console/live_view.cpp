#include "console/live_view.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "console/progress.hpp"
#include "music/note_view.hpp"

namespace console {
namespace {

// One character cell: a code point and how it is drawn.
enum class Ink : std::uint8_t {
    Plain, Faint, Strong, Playhead,
    Voice1, Voice2, Voice3,           // a voice's name
    Note1, Note2, Note3,              // a note ahead
    Now1, Now2, Now3,                 // the note sounding
    Past1, Past2, Past3,              // a note played
    Problem,                          // the report of a save with errors
};
struct Cell {
    char32_t glyph = U' ';
    Ink ink = Ink::Plain;
};
using Frame = std::vector<std::vector<Cell>>;  // rows of cells

struct FrameStyle {
    bool colour = true;   // ANSI colours; without, a note is its name and '='s
    bool unicode = true;  // box-drawing lines; without, ASCII
};

// The voice's name and the note sounding stand left of the lanes.
constexpr int HeaderWidth = 9;
constexpr int MinColumns = 48;
// The playhead stands this far across the lanes: a little of what has
// played stays in sight, the most of the view is what comes.
constexpr double PlayheadAt = 0.25;
// A lane is at most this many rows high (one pitch a row at most).
constexpr int MaxLaneHeight = 16;
// The scale puts a typical note this many columns long: room for its name
// ("C#4") and a cell of its box, so that it does not run into the next.
constexpr double ColumnsPerNote = 4;

// --- the tune in seconds ---

double Seconds(std::uint64_t sample, double rate) { return double(sample) / rate; }

// Rests lie between a voice's notes, with their ordinals; the time between
// two notes is shared among the rests there by their written lengths.
void AddRests(std::vector<ViewItem>& items, const std::vector<const music::PlacedNote*>& mine,
              const std::vector<tunefile::SourcePlace>* map, std::uint32_t first, std::uint32_t end, double from,
              double to) {
    const auto written = [&](std::uint32_t o) { return mine[o]->length.num / double(mine[o]->length.den); };
    double total = 0;
    for (std::uint32_t o = first; o < end && o < mine.size(); ++o) total += written(o);
    double at = from;
    for (std::uint32_t o = first; o < end && o < mine.size(); ++o) {
        const double share = total > 0 ? (to - from) * written(o) / total : 0;
        ViewItem rest;
        rest.start = at;
        rest.end = std::min(to, at + share);
        if (map && o < map->size()) rest.place = (*map)[o];
        items.push_back(rest);
        at = rest.end;
    }
}

// Without placed notes that fit the score, each run of one pitch in the
// chords is a note, and nothing is known of the notation.
std::vector<ViewItem> RunsOfChords(const synth::Timeline& timeline, unsigned voice, double rate) {
    std::vector<ViewItem> items;
    for (std::size_t c = 0; c < timeline.chords.size();) {
        const std::uint8_t pitch = timeline.chords[c].pitch[voice];
        std::size_t end = c + 1;
        while (end < timeline.chords.size() && timeline.chords[end].pitch[voice] == pitch) ++end;
        const synth::TimedChord& last = timeline.chords[end - 1];
        if (pitch != 0)
            items.push_back({pitch, Seconds(timeline.chords[c].start, rate), Seconds(last.start + last.samples, rate), {}});
        c = end;
    }
    return items;
}

// --- layout ---

struct Layout {
    bool fits = false;
    std::vector<unsigned> lanes;  // the voices shown, 0-based
    int laneHeight = 1;
    int lanesTop = 2;
    int notationTop = 0;  // 0: no notation shown
    int notationRows = 0;
    int keysRow = -1;
};

Layout Plan(const ViewTune& tune, bool keys, int columns, int rows) {
    Layout l;
    for (unsigned v = 0; v < 3; ++v)
        if (tune.highest[v] != 0) l.lanes.push_back(v);
    const int lanes = std::max<int>(1, static_cast<int>(l.lanes.size()));
    const int fixed = 2 + (keys ? 1 : 0);
    const int free = rows - fixed;
    if (columns < MinColumns || free < lanes) return l;
    l.fits = true;
    int span = 0;
    for (unsigned v : l.lanes) span = std::max(span, tune.highest[v] - tune.lowest[v]);
    const int ideal = std::clamp(span + 1, 1, MaxLaneHeight);
    // Lanes of two rows first, then the notation (a caption, and for each
    // voice a row with a row of marks under it), then taller lanes.
    const int notationWanted = tune.file ? 1 + 2 * lanes : 0;
    l.laneHeight = std::clamp(free / lanes, 1, std::min(ideal, 2));
    int left = free - l.laneHeight * lanes;
    int gap = 0;  // a blank row before the notation, where there is room
    if (notationWanted > 0 && left >= 3) {
        l.notationRows = std::min(notationWanted, left);
        gap = left > l.notationRows ? 1 : 0;
        left -= l.notationRows + gap;
    }
    l.laneHeight += std::min(left / lanes, std::max(0, ideal - l.laneHeight));
    if (l.notationRows > 0) l.notationTop = l.lanesTop + l.laneHeight * lanes + gap;
    if (keys) l.keysRow = rows - 1;
    return l;
}

// --- drawing ---

class Canvas {
public:
    Canvas(int columns, int rows) : width_(columns), frame_(static_cast<std::size_t>(rows), std::vector<Cell>(static_cast<std::size_t>(columns))) {}
    int width() const { return width_; }
    int height() const { return static_cast<int>(frame_.size()); }
    Cell* At(int row, int column) {
        if (row < 0 || column < 0 || row >= static_cast<int>(frame_.size()) || column >= width_) return nullptr;
        return &frame_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
    }
    void Put(int row, int column, char32_t glyph, Ink ink) {
        if (Cell* c = At(row, column)) *c = {glyph, ink};
    }
    // UTF-8 text from `column`, up to `end` (a column not written); returns
    // the column after it.
    int Write(int row, int column, std::string_view text, Ink ink, int end = INT_MAX) {
        for (std::size_t i = 0; i < text.size() && column < end;) {
            const auto b = static_cast<unsigned char>(text[i]);
            char32_t cp = b;
            std::size_t n = 1;
            if (b >= 0xF0 && i + 3 < text.size()) { cp = b & 0x07u; n = 4; }
            else if (b >= 0xE0 && i + 2 < text.size()) { cp = b & 0x0Fu; n = 3; }
            else if (b >= 0xC0 && i + 1 < text.size()) { cp = b & 0x1Fu; n = 2; }
            for (std::size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
            Put(row, column++, cp, ink);
            i += n;
        }
        return column;
    }
    Frame Take() { return std::move(frame_); }

private:
    int width_;
    Frame frame_;
};

Ink VoiceInk(Ink first, unsigned voice) { return static_cast<Ink>(static_cast<int>(first) + static_cast<int>(voice)); }

std::string Minutes(double seconds) {
    const long long s = std::llround(std::max(0.0, seconds));
    char buf[32];
    if (s < 3600) std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
    else std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    return buf;
}

// The voice's item sounding at `seconds` of the whole play; none past the end.
const ViewItem* ItemAt(const ViewTune& tune, unsigned voice, double seconds) {
    if (seconds < 0 || seconds >= tune.totalSeconds || tune.tuneSeconds <= 0) return nullptr;
    const double inTune = std::fmod(seconds, tune.tuneSeconds);
    const std::vector<ViewItem>& items = tune.voices[voice];
    auto it = std::upper_bound(items.begin(), items.end(), inTune,
                               [](double t, const ViewItem& i) { return t < i.start; });
    if (it == items.begin()) return nullptr;
    --it;
    return inTune < it->end ? &*it : nullptr;
}

}  // namespace

std::uint32_t RowAt(const ViewTune& tune, double seconds, unsigned muted) {
    std::optional<tunefile::SourcePlace> rest;
    for (unsigned v = 0; v < 3; ++v) {
        if (muted >> v & 1) continue;
        const ViewItem* item = ItemAt(tune, v, seconds);
        if (!item || !item->place) continue;
        if (item->pitch != 0) return item->place->line;
        if (!rest) rest = item->place;
    }
    return rest ? rest->line : 1;
}

namespace {

struct Scene {
    const ViewTune& tune;
    const ViewState& state;
    const Layout& layout;
    FrameStyle style;
    Canvas& canvas;
    int playhead;  // its column
    bool silent(unsigned v) const { return ((tune.muted | state.muted) >> v & 1) != 0; }
    // The column at which `seconds` of the whole play stands.
    double Column(double seconds) const { return playhead + (seconds - state.seconds) * tune.columnsPerSecond; }
};

void DrawTitle(const Scene& s) {
    std::string status = Clock(s.state.seconds) + " / " +
                         (std::isfinite(s.tune.totalSeconds) ? Clock(s.tune.totalSeconds) : "for ever");
    for (unsigned v = 0; v < 3; ++v)
        if (s.state.muted >> v & 1) status += "  voice " + std::to_string(v + 1) + " off";
    if (s.state.paused) status += "  paused";
    const int width = s.canvas.width();
    const int statusAt = std::max(1, width - 1 - static_cast<int>(status.size()));
    std::string title = s.tune.title;
    if (!s.style.unicode)
        for (std::size_t at; (at = title.find("\u00b7")) != std::string::npos;) title.replace(at, 2, "-");
    // A title too long for the row is cut with an ellipsis, before the status.
    const int titleEnd = statusAt - 2;
    s.canvas.Write(0, 1, title, Ink::Strong, titleEnd);
    const auto columns = std::count_if(title.begin(), title.end(), [](char c) { return (c & 0xC0) != 0x80; });
    if (1 + columns > titleEnd) s.canvas.Put(0, titleEnd - 1, s.style.unicode ? U'\u2026' : U'~', Ink::Strong);
    s.canvas.Write(0, statusAt, status, Ink::Strong);
}

void DrawRuler(const Scene& s) {
    const double cps = s.tune.columnsPerSecond;
    double step = 1;
    for (double candidate : {1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0}) {
        step = candidate;
        if (candidate * cps >= 8) break;
    }
    const double from = s.state.seconds - (s.playhead - HeaderWidth) / cps;
    const double to = s.state.seconds + (s.canvas.width() - s.playhead) / cps;
    for (double t = std::ceil(std::max(0.0, from) / step) * step; t <= to; t += step) {
        if (t > s.tune.totalSeconds) break;
        const int c = static_cast<int>(std::lround(s.Column(t)));
        const std::string label = Minutes(t);
        // A label that would run into the playhead's mark is left out.
        if (c < HeaderWidth || (c <= s.playhead + 1 && s.playhead <= c + static_cast<int>(label.size()) + 1)) continue;
        s.canvas.Put(1, c, s.style.unicode ? U'\u2575' : U'\'', Ink::Faint);
        s.canvas.Write(1, c + 1, label, Ink::Faint);
    }
    s.canvas.Put(1, s.playhead, s.style.unicode ? U'\u25bc' : U'v', Ink::Playhead);
}

int RowOf(const ViewTune& tune, unsigned v, std::uint8_t pitch, int height) {
    const int lo = tune.lowest[v], hi = tune.highest[v];
    if (height <= 1) return 0;
    if (hi == lo) return (height - 1) / 2;
    return static_cast<int>(std::lround(double(pitch - lo) * (height - 1) / (hi - lo)));
}

// A note's name as it fits `room` columns of its own box: whole ("C#4"),
// without its octave ("C#"), or not at all; `abuts`: another box begins
// right after the room, so a name filling it would run into that one's.
std::string NameThatFits(const std::string& name, int room, bool abuts) {
    const auto fits = [&](const std::string& n) {
        const int size = static_cast<int>(n.size());
        return size < room || (size == room && !abuts);
    };
    if (fits(name)) return name;
    const std::string letter = name.substr(0, name.find_first_of("0123456789"));
    return fits(letter) ? letter : std::string();
}

void DrawLane(const Scene& s, unsigned v, int top) {
    const int h = s.layout.laneHeight;
    const ViewItem* now = ItemAt(s.tune, v, s.state.seconds);
    const std::string sounding = s.silent(v)            ? "off"
                                 : now && now->pitch != 0 ? music::NoteName(now->pitch, now->accidental)
                                                          : "rest";
    if (h >= 2) {
        s.canvas.Write(top, 0, "voice " + std::to_string(v + 1), VoiceInk(Ink::Voice1, v));
        s.canvas.Write(top + 1, 2, sounding, Ink::Strong);
    } else {
        s.canvas.Write(top, 0, std::to_string(v + 1), VoiceInk(Ink::Voice1, v));
        s.canvas.Write(top, 2, sounding, Ink::Strong);
    }
    const double cps = s.tune.columnsPerSecond;
    const int width = s.canvas.width();
    const double tune = s.tune.tuneSeconds;
    const double viewFrom = s.state.seconds - (s.playhead - HeaderWidth) / cps;
    const double viewTo = s.state.seconds + (width - s.playhead) / cps;
    const std::vector<ViewItem>& items = s.tune.voices[v];
    const char32_t fill = s.style.colour ? U' ' : U'=';
    const char32_t pastFill = s.style.colour ? (s.style.unicode ? U'\u2500' : U'-') : U'=';
    // The boxes in view, in order of time: a later one is drawn over an
    // earlier one where notes shorter than a column meet.
    struct Box {
        const ViewItem* item;
        int row, from, to;  // columns from, up to (not including) to
        Ink ink;
        bool past;
    };
    std::vector<Box> boxes;
    // The play before, this one and the next, where the view reaches them.
    const double play = tune > 0 ? std::floor(std::max(0.0, s.state.seconds) / tune) : 0;
    for (double k = std::max(0.0, play - 1); k <= play + 1; ++k) {
        const double offset = k * tune;
        if (offset >= s.tune.totalSeconds || (k > 0 && tune <= 0)) break;
        auto it = std::lower_bound(items.begin(), items.end(), viewFrom - offset,
                                   [](const ViewItem& i, double t) { return i.end <= t; });
        for (; it != items.end() && it->start + offset < viewTo; ++it) {
            if (it->pitch == 0) continue;
            const double start = it->start + offset;
            const double end = std::min(it->end + offset, s.tune.totalSeconds);
            if (end <= start) continue;
            const int c0 = static_cast<int>(std::lround(s.Column(start)));
            const int c1 = std::max(c0 + 1, static_cast<int>(std::lround(s.Column(end))));
            const int from = std::max(c0, HeaderWidth), to = std::min(c1, width);
            if (from >= to) continue;
            const bool past = end <= s.state.seconds;
            const bool sounding = start <= s.state.seconds && s.state.seconds < end;
            const Ink ink = s.silent(v) ? Ink::Faint
                            : sounding  ? VoiceInk(Ink::Now1, v)
                            : past      ? VoiceInk(Ink::Past1, v)
                                        : VoiceInk(Ink::Note1, v);
            boxes.push_back({&*it, top + h - 1 - RowOf(s.tune, v, it->pitch, h), from, to, ink, past});
        }
    }
    for (const Box& b : boxes)
        for (int c = b.from; c < b.to; ++c) s.canvas.Put(b.row, c, b.past ? pastFill : fill, b.ink);
    // Each name within what is left of its box, never over another's.
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const Box& b = boxes[i];
        int end = b.to;
        bool abuts = false;
        for (std::size_t j = i + 1; j < boxes.size(); ++j) {
            if (boxes[j].row != b.row) continue;
            // The next box on this row; boxes start in order of time.
            if (boxes[j].from <= b.to) {
                end = std::min(end, boxes[j].from);
                abuts = true;
            }
            break;
        }
        const std::string name =
            NameThatFits(music::NoteName(b.item->pitch, b.item->accidental), end - b.from, abuts);
        s.canvas.Write(b.row, b.from, name, b.ink, end);
    }
    // The playhead runs through the lane, and across the note sounding
    // (not over its name).
    for (int r = top; r < top + h; ++r) {
        Cell* c = s.canvas.At(r, s.playhead);
        if (c && c->ink == Ink::Plain && c->glyph == U' ') *c = {s.style.unicode ? U'\u2502' : U'|', Ink::Playhead};
        else if (c && c->glyph == fill) c->glyph = s.style.unicode ? U'\u253c' : U'+';
    }
}

// The rows of notation sounding now, each with a row under it that marks
// each voice's note by the voice's number.
void DrawNotation(const Scene& s) {
    if (s.layout.notationRows == 0 || !s.tune.file) return;
    struct Mark {
        unsigned voice;
        tunefile::SourcePlace place;
    };
    std::vector<Mark> marks;
    std::string caption;
    for (unsigned v : s.layout.lanes) {
        const ViewItem* item = s.silent(v) ? nullptr : ItemAt(s.tune, v, s.state.seconds);
        if (!item || !item->place) continue;
        marks.push_back({v, *item->place});
        caption += (caption.empty() ? "" : "   ") + std::string("voice ") + std::to_string(v + 1) + " at " +
                   std::to_string(item->place->line) + ":" + std::to_string(item->place->column);
    }
    const int top = s.layout.notationTop;
    s.canvas.Write(top, 1, caption.empty() ? std::string("notation: nothing sounding") : caption, Ink::Faint);
    std::vector<std::uint32_t> lines;
    for (const Mark& m : marks)
        if (std::find(lines.begin(), lines.end(), m.place.line) == lines.end()) lines.push_back(m.place.line);
    std::sort(lines.begin(), lines.end());
    const tunefile::Source& source = s.tune.file->source;
    constexpr int TextAt = 8;
    const int textWidth = s.canvas.width() - TextAt;
    int row = top + 1;
    for (std::uint32_t line : lines) {
        if (row + 1 >= top + s.layout.notationRows || textWidth < 8) break;
        const std::string_view text = source.Row(line);
        std::uint32_t firstColumn = UINT32_MAX;
        for (const Mark& m : marks)
            if (m.place.line == line) firstColumn = std::min(firstColumn, m.place.column);
        // A long row is shown around its first mark.
        std::size_t from = 0;
        if (text.size() > static_cast<std::size_t>(textWidth)) {
            const std::size_t wanted = firstColumn > static_cast<std::uint32_t>(textWidth / 3) ? firstColumn - 1 - textWidth / 3 : 0;
            from = std::min(wanted, text.size() - static_cast<std::size_t>(textWidth));
        }
        char number[16];
        std::snprintf(number, sizeof number, "%5u", line);
        s.canvas.Write(row, 0, number, Ink::Faint);
        s.canvas.Put(row, 6, s.style.unicode ? U'\u2502' : U'|', Ink::Faint);
        for (int c = 0; c < textWidth && from + static_cast<std::size_t>(c) < text.size(); ++c) {
            const char ch = text[from + static_cast<std::size_t>(c)];
            s.canvas.Put(row, TextAt + c, ch == '\t' ? U' ' : static_cast<char32_t>(static_cast<unsigned char>(ch)), Ink::Plain);
        }
        for (const Mark& m : marks) {
            if (m.place.line != line || m.place.column == 0 || m.place.column - 1 < from) continue;
            const int c = TextAt + static_cast<int>(m.place.column - 1 - from);
            if (Cell* cell = s.canvas.At(row, c)) cell->ink = VoiceInk(Ink::Now1, m.voice);
            // An accidental belongs to its letter.
            if (Cell* next = s.canvas.At(row, c + 1); next && (next->glyph == U'#' || next->glyph == U'b'))
                next->ink = VoiceInk(Ink::Now1, m.voice);
            s.canvas.Put(row + 1, c, static_cast<char32_t>(U'1' + m.voice), VoiceInk(Ink::Voice1, m.voice));
        }
        row += 2;
    }
}

const char* Sgr(Ink ink) {
    switch (ink) {
        case Ink::Plain: return "\x1b[0m";
        case Ink::Faint: return "\x1b[0;2m";
        case Ink::Strong: return "\x1b[0;1m";
        case Ink::Playhead: return "\x1b[0;1;37m";
        case Ink::Voice1: return "\x1b[0;1;34m";
        case Ink::Voice2: return "\x1b[0;1;33m";
        case Ink::Voice3: return "\x1b[0;1;32m";
        case Ink::Note1: return "\x1b[0;30;44m";
        case Ink::Note2: return "\x1b[0;30;43m";
        case Ink::Note3: return "\x1b[0;30;42m";
        case Ink::Now1: return "\x1b[0;1;30;104m";
        case Ink::Now2: return "\x1b[0;1;30;103m";
        case Ink::Now3: return "\x1b[0;1;30;102m";
        case Ink::Past1: return "\x1b[0;34m";
        case Ink::Past2: return "\x1b[0;33m";
        case Ink::Past3: return "\x1b[0;32m";
        case Ink::Problem: return "\x1b[0;1;31m";
    }
    return "\x1b[0m";
}

void PutUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

bool HasUtf8Locale() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        std::string v = value;
        std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return v.find("utf-8") != std::string::npos || v.find("utf8") != std::string::npos;
    }
    return false;
}

FrameStyle TerminalStyle() {
    const char* noColour = std::getenv("NO_COLOR");
    return {noColour == nullptr || *noColour == '\0', HasUtf8Locale()};
}

// play --watch: the report of a save with errors, over the bottom rows
// (the notation's, then the lanes'), below the title and the ruler.
void DrawNotice(const Scene& s) {
    if (s.state.notice.empty()) return;
    const int bottom = (s.layout.keysRow >= 0 ? s.layout.keysRow : s.canvas.height()) - 1;
    const int shown = std::min(static_cast<int>(s.state.notice.size()), bottom - s.layout.lanesTop + 1);
    for (int i = 0; i < shown; ++i) {
        const int row = bottom - shown + 1 + i;
        for (int c = 0; c < s.canvas.width(); ++c) s.canvas.Put(row, c, U' ', Ink::Plain);
        s.canvas.Write(row, 0, s.state.notice[static_cast<std::size_t>(i)], Ink::Problem);
    }
}

// The view on a terminal of `columns` x `rows`; empty when it does not fit.
Frame DrawFrame(const ViewTune& tune, const ViewState& state, int columns, int rows, FrameStyle style) {
    const Layout layout = Plan(tune, state.keys, columns, rows);
    if (!layout.fits) return {};
    // One column short, so that no row makes the terminal wrap.
    Canvas canvas(columns - 1, rows);
    const int playhead = HeaderWidth + static_cast<int>((canvas.width() - HeaderWidth) * PlayheadAt);
    const Scene scene{tune, state, layout, style, canvas, playhead};
    DrawTitle(scene);
    DrawRuler(scene);
    if (layout.lanes.empty()) canvas.Write(layout.lanesTop, 1, "no voice sounds in this tune", Ink::Faint);
    for (std::size_t i = 0; i < layout.lanes.size(); ++i)
        DrawLane(scene, layout.lanes[i], layout.lanesTop + static_cast<int>(i) * layout.laneHeight);
    DrawNotation(scene);
    DrawNotice(scene);
    if (layout.keysRow >= 0)
        canvas.Write(layout.keysRow, 1,
                     std::string("[space] pause  [1-3] voices  [<- ->] seek 5 s  [down up] 30 s  ") +
                         (tune.editPath.empty() ? "" : "[e] edit  ") + "[q] quit",
                     Ink::Faint);
    return canvas.Take();
}

// The frame as the terminal is sent it, row after row from the top left.
std::string Paint(const Frame& frame, FrameStyle style) {
    std::string out = "\x1b[H";
    for (std::size_t r = 0; r < frame.size(); ++r) {
        std::optional<Ink> ink;
        for (const Cell& c : frame[r]) {
            if (style.colour && ink != c.ink) {
                out += Sgr(c.ink);
                ink = c.ink;
            }
            PutUtf8(out, c.glyph);
        }
        if (style.colour) out += "\x1b[0m";
        out += "\x1b[K";
        if (r + 1 < frame.size()) out += "\r\n";
    }
    return out;
}

}  // namespace

ViewTune MakeViewTune(std::string title, const music::Score& score, std::span<const music::PlacedNote> placed,
                      const synth::Timeline& timeline, double engineSamplesPerSecond, double totalSeconds,
                      std::shared_ptr<const tunefile::FileTune> file) {
    ViewTune tune;
    tune.title = std::move(title);
    tune.tuneSeconds = Seconds(timeline.totalSamples, engineSamplesPerSecond);
    tune.totalSeconds = totalSeconds;
    tune.file = std::move(file);
    const music::NoteView view(score, placed);
    const bool fits = !placed.empty() && view.matchesScore() && view.exact();
    std::vector<double> lengths;
    for (unsigned v = 0; v < 3; ++v) {
        std::vector<ViewItem>& items = tune.voices[v];
        if (!fits) {
            items = RunsOfChords(timeline, v, engineSamplesPerSecond);
        } else {
            std::vector<const music::PlacedNote*> mine;
            for (const music::PlacedNote& p : placed)
                if (p.voice == v + 1) mine.push_back(&p);
            const std::vector<tunefile::SourcePlace>* map = tune.file ? &tune.file->result.sourceMap[v] : nullptr;
            std::uint32_t next = 0;  // the next ordinal not yet an item
            double reached = 0;
            for (const music::Note& n : view.notes(static_cast<std::uint8_t>(v + 1))) {
                const std::optional<synth::Timeline::Span> span = timeline.SamplesOf(n);
                if (!span) break;
                ViewItem item{n.pitch, Seconds(span->first, engineSamplesPerSecond),
                              Seconds(span->end, engineSamplesPerSecond), {}, n.accidental};
                AddRests(items, mine, map, next, n.ordinal, reached, item.start);
                if (map && n.ordinal < map->size()) item.place = (*map)[n.ordinal];
                items.push_back(item);
                next = n.ordinal + 1;
                reached = item.end;
            }
            AddRests(items, mine, map, next, static_cast<std::uint32_t>(mine.size()), reached,
                     std::max(reached, tune.tuneSeconds));
        }
        for (const ViewItem& i : items) {
            if (i.pitch == 0) continue;
            tune.lowest[v] = tune.lowest[v] == 0 ? i.pitch : std::min(tune.lowest[v], i.pitch);
            tune.highest[v] = std::max(tune.highest[v], i.pitch);
            lengths.push_back(i.end - i.start);
        }
    }
    if (!lengths.empty()) {
        std::nth_element(lengths.begin(), lengths.begin() + static_cast<std::ptrdiff_t>(lengths.size() / 2), lengths.end());
        const double typical = lengths[lengths.size() / 2];
        if (typical > 0) tune.columnsPerSecond = std::clamp(ColumnsPerNote / typical, 2.0, 40.0);
    }
    return tune;
}

std::vector<std::string> FrameText(const ViewTune& tune, const ViewState& state, int columns, int rows,
                                   bool unicode) {
    std::vector<std::string> text;
    for (const std::vector<Cell>& row : DrawFrame(tune, state, columns, rows, {false, unicode})) {
        std::string line;
        for (const Cell& c : row) PutUtf8(line, c.glyph);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        text.push_back(line);
    }
    return text;
}

bool LiveView::Fits(const ViewTune& tune, bool keys) {
    const char* term = std::getenv("TERM");
    if (!::isatty(STDERR_FILENO) || term == nullptr || std::strcmp(term, "dumb") == 0) return false;
    int columns = 0, rows = 0;
    return TerminalSize(columns, rows) && Plan(tune, keys, columns, rows).fits;
}

LiveView::LiveView(const ViewTune& tune, std::function<ViewState()> now, std::function<std::string()> line)
    : thread_([this, &tune, now = std::move(now), line = std::move(line)](std::stop_token stop) {
          const FrameStyle style = TerminalStyle();
          std::mutex mutex;
          std::condition_variable_any wake;
          int lastColumns = 0, lastRows = 0;
          while (!stop.stop_requested() && !FullScreen::Gone()) {
              TakeTerminal();
              int columns = 0, rows = 0;
              TerminalSize(columns, rows);
              std::string out;
              if (FullScreen::TakeRedraw() || columns != lastColumns || rows != lastRows) out = "\x1b[2J";
              lastColumns = columns;
              lastRows = rows;
              std::unique_lock changing(change_);
              const Frame frame = DrawFrame(tune, now(), columns, rows, style);
              if (!frame.empty()) {
                  changing.unlock();
                  out += Paint(frame, style);
              } else {
                  // Too small for the view: the progress line alone.
                  std::string text = line();
                  changing.unlock();
                  if (columns > 1 && text.size() > static_cast<std::size_t>(columns - 1)) text.resize(static_cast<std::size_t>(columns - 1));
                  out += "\x1b[H" + text + "\x1b[K\x1b[J";
              }
              {
                  const std::lock_guard painting(paint_);
                  if (!suspended_) FullScreen::Draw(out);
              }
              std::unique_lock lock(mutex);
              wake.wait_for(lock, stop, std::chrono::milliseconds(50), [] { return false; });
          }
      }) {}

void LiveView::Change(const std::function<void()>& change) {
    const std::lock_guard changing(change_);
    change();
}

void LiveView::Suspend() {
    const std::lock_guard painting(paint_);
    suspended_ = true;
    screen_.Suspend();
}

void LiveView::Resume() {
    const std::lock_guard painting(paint_);
    screen_.Resume();
    suspended_ = false;
}

LiveView::~LiveView() {
    thread_.request_stop();
    thread_.join();
}

}  // namespace console
