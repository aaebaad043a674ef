// Placing one note of one voice into the shared chord sequence.
#include "music/music.hpp"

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
    if (merge) {
        ++edits_;
    } else {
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

// Walks the note through the score without changing it: where it ends and
// how. A note that cannot be placed whole is refused before any edit, so the
// score and the voice then stay exactly as they were; one that can is then
// written without doing the arithmetic a second time.
Music::NotePlan Music::PlanNote(const VoiceState& voice, Rational length) const {
    const auto& ev = score_.events;
    NotePlan plan{};
    std::uint16_t pos = voice.position;
    Rational held = voice.chordLength;
    Rational left = length;
    int inserts = 0;
    while (left.num > 0) {
        if (pos == score_.count) {
            plan.end = NotePlan::Append;
            if (held != left) {
                std::optional<Rational> r = TryDiv(left, held);
                if (!r) return Refused(Problem::LengthOutOfRange);
                if (!IsOne(*r)) {
                    if (!Storable(*r)) return Refused(Problem::FactorTooLarge);
                    ++inserts;
                }
            }
            ++inserts;
            break;
        }
        if (IsScale(ev[pos])) {
            std::optional<Rational> h = TryMul(held, FactorOf(ev[pos]));
            if (!h) return Refused(Problem::LengthOutOfRange);
            held = *h;
            ++pos;
        } else if (left == held) {
            // The common case: the note ends with the chord. No arithmetic.
            left = Zero();
            ++pos;
        } else if (ExactCompare(left, held) > 0) {
            std::optional<Rational> l = TrySub(left, held);
            if (!l) return Refused(Problem::LengthOutOfRange);
            left = *l;
            ++pos;
        } else {
            // The split: factors first/whole, rest/first and whole/rest.
            plan.end = NotePlan::Split;
            std::optional<Rational> toFirst = TryDiv(left, held);
            std::optional<Rational> rest = TrySub(held, left);
            if (!toFirst || !rest) return Refused(Problem::LengthOutOfRange);
            std::optional<Rational> toRest = TryDiv(*rest, left);
            std::optional<Rational> back = TryDiv(held, *rest);
            if (!toRest || !back) return Refused(Problem::LengthOutOfRange);
            if (!Storable(*toFirst) || !Storable(*back)) return Refused(Problem::FactorTooLarge);
            inserts += 3;
            if (!IsOne(*toRest)) {
                if (!Storable(*toRest)) return Refused(Problem::FactorTooLarge);
                ++inserts;
            }
            break;
        }
    }
    // One slot stays free for the TickEvent until SetTickLength has written it.
    int reserve = ev[0].byte[0] == TickEvent ? 0 : 1;
    if (score_.count + inserts + reserve > MaxEvents - 1) return Refused(Problem::ScoreFull);
    plan.pos = pos;
    plan.held = held;
    plan.left = left;
    return plan;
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
    Refusal& refused = refused_[voice - 1];
    if (refused.problem && refused.edits == edits_ && refused.position == v.position &&
        refused.chordLength == v.chordLength && refused.length == length) {
        Report(*refused.problem);
        return;
    }
    const NotePlan plan = PlanNote(v, length);
    if (plan.refusal) {
        refused = Refusal{edits_, v.position, v.chordLength, length, plan.refusal};
        Report(*plan.refusal);
        return;
    }
    auto& ev = score_.events;
    const std::size_t byte = voice - 1u;
    // The chords the note covers whole.
    for (std::uint16_t i = v.position; i < plan.pos; ++i)
        if (!IsScale(ev[i])) ev[i].byte[byte] = pitch;
    std::uint16_t pos = plan.pos;
    Rational held = plan.held;
    switch (plan.end) {
        case NotePlan::Filled:
            break;
        case NotePlan::Append:
            // The whole remaining length becomes one new chord, in which the
            // other voices rest.
            if (held != plan.left && PutScale(pos, held, plan.left)) ++pos;
            held = plan.left;
            Insert(pos);
            ev[pos++].byte[byte] = pitch;
            break;
        case NotePlan::Split:
            // The first part stands behind the new ScaleEvent first/whole and
            // lasts exactly what is left of the note.
            SplitChord(pos, plan.left, held);
            held = plan.left;
            ev[pos + 1].byte[byte] = pitch;
            pos = static_cast<std::uint16_t>(pos + 2);
            break;
    }
    v.position = pos;
    v.chordLength = held;
}

}  // namespace music
