// Placing one note of one voice into the shared chord sequence.
#include "music.hpp"

namespace music {
namespace {

bool IsOne(Rational r) { return ExactCompare(r, One()) == 0; }

// A ScaleEvent stores each term of its factor in one byte.
bool Storable(Rational r) { return r.num >= 1 && r.num <= 255 && r.den <= 255; }

void WriteFactor(ScoreEvent& e, Rational r) {
    e.byte[1] = static_cast<std::uint8_t>(r.num);
    e.byte[2] = static_cast<std::uint8_t>(r.den);
}

}  // namespace

bool Music::PutScale(std::uint16_t at, Rational from, Rational to) {
    std::optional<Rational> r = TryDiv(to, from);
    if (r && IsOne(*r)) return false;
    const bool merge = IsScale(score_.events[at]);
    if (r && merge) r = TryMul(*r, FactorOf(score_.events[at]));
    if (!r) {
        Report(Problem::LengthOutOfRange);
        return false;
    }
    if (!Storable(*r)) {
        Report(Problem::FactorTooLarge);
        return false;
    }
    if (!merge) {
        if (!Insert(at)) return false;
        score_.events[at].byte[0] = ScaleEvent;
    }
    WriteFactor(score_.events[at], *r);
    return !merge;
}

bool Music::SplitChord(std::uint16_t at, Rational first, Rational whole) {
    const auto& ev = score_.events;
    if (at >= score_.count || IsScale(ev[at]) || first.num <= 0 || ExactCompare(first, whole) >= 0)
        return false;
    if (score_.count + 4 > MaxEvents - 1) {
        Report(Problem::ScoreFull);
        return false;
    }
    std::uint16_t k = PutScale(at, whole, first) ? static_cast<std::uint16_t>(at + 1) : at;
    Insert(k);
    Insert(k);
    score_.events[k] = ev[k + 2];
    score_.events[k + 1] = ev[k + 2];
    Rational rest = TrySub(whole, first).value_or(Zero());
    score_.events[k + 2].byte[0] = ScaleEvent;
    WriteFactor(score_.events[k + 2], TryDiv(whole, rest).value_or(One()));
    return PutScale(static_cast<std::uint16_t>(k + 1), first, rest);
}

// Walks the note through the score without changing it, so that a note that
// cannot be placed whole is refused before any edit: the score and the voice
// then stay exactly as they were. Mirrors AddNote step for step.
Music::Fit Music::CheckNote(const VoiceState& voice, Rational length) const {
    const auto& ev = score_.events;
    std::uint16_t pos = voice.position;
    Rational held = voice.chordLength;
    Rational left = length;
    int inserts = 0;
    while (left.num > 0) {
        if (pos == score_.count) {
            if (held != left) {
                std::optional<Rational> r = TryDiv(left, held);
                if (!r) return Fit::OutOfRange;
                if (!IsOne(*r)) {
                    if (!Storable(*r)) return Fit::FactorTooLarge;
                    ++inserts;
                }
            }
            ++inserts;
            break;
        }
        if (IsScale(ev[pos])) {
            std::optional<Rational> h = TryMul(held, FactorOf(ev[pos]));
            if (!h) return Fit::OutOfRange;
            held = *h;
            ++pos;
        } else if (ExactCompare(left, held) >= 0) {
            std::optional<Rational> l = TrySub(left, held);
            if (!l) return Fit::OutOfRange;
            left = *l;
            ++pos;
        } else {
            // The split: factors first/whole, rest/first and whole/rest.
            std::optional<Rational> toFirst = TryDiv(left, held);
            std::optional<Rational> rest = TrySub(held, left);
            if (!toFirst || !rest) return Fit::OutOfRange;
            std::optional<Rational> toRest = TryDiv(*rest, left);
            std::optional<Rational> back = TryDiv(held, *rest);
            if (!toRest || !back) return Fit::OutOfRange;
            if (!Storable(*toFirst) || !Storable(*back)) return Fit::FactorTooLarge;
            inserts += 3;
            if (!IsOne(*toRest)) {
                if (!Storable(*toRest)) return Fit::FactorTooLarge;
                ++inserts;
            }
            break;
        }
    }
    // One slot stays free for the TickEvent until SetTickLength has written it.
    int reserve = ev[0].byte[0] == TickEvent ? 0 : 1;
    if (score_.count + inserts + reserve > MaxEvents - 1) return Fit::Full;
    return Fit::Ok;
}

void Music::AddNote(std::uint8_t voice, std::uint8_t pitch, Rational length) {
    if (voice < 1 || voice > MaxVoices) return;
    VoiceState& v = voices_[voice - 1];
    at_.voice = voice;
    // A voice that had no note before SetTickLength stands on the TickEvent;
    // its notes begin just after it, at the same moment in time.
    if (v.position == 0 && score_.events[0].byte[0] == TickEvent && length.num > 0) {
        v.position = 1;
        Report(Problem::AfterTickLength);
    }
    switch (CheckNote(v, length)) {
        case Fit::Ok: break;
        case Fit::OutOfRange: Report(Problem::LengthOutOfRange); return;
        case Fit::FactorTooLarge: Report(Problem::FactorTooLarge); return;
        case Fit::Full: Report(Problem::ScoreFull); return;
    }
    auto& ev = score_.events;
    std::uint16_t pos = v.position;
    Rational held = v.chordLength;
    Rational left = length;
    while (left.num > 0) {
        if (pos == score_.count) {
            if (held != left) {
                if (PutScale(pos, held, left)) ++pos;
                held = left;
            }
            Insert(pos);
            ev[pos].byte[voice - 1] = pitch;
            ++pos;
            left = Zero();
        } else if (IsScale(ev[pos])) {
            held = *TryMul(held, FactorOf(ev[pos]));
            ++pos;
        } else if (ExactCompare(left, held) >= 0) {
            ev[pos].byte[voice - 1] = pitch;
            ++pos;
            left = *TrySub(left, held);
        } else {
            SplitChord(pos, left, held);
        }
    }
    v.position = pos;
    v.chordLength = held;
}

}  // namespace music
