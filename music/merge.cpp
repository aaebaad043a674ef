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

void Music::PlanSplit(Rational first, Rational whole, SplitPlan& split) {
    std::optional<Rational> toFirst = TryDiv(first, whole);
    std::optional<Rational> rest = TrySub(whole, first);
    std::optional<Rational> toRest = rest ? TryDiv(*rest, first) : std::nullopt;
    std::optional<Rational> back = rest ? TryDiv(whole, *rest) : std::nullopt;
    if (!toFirst || !toRest || !back) {
        split.refusal = Problem::LengthOutOfRange;
    } else if (!Storable(*toFirst) || !Storable(*back) || (!IsOne(*toRest) && !Storable(*toRest))) {
        split.refusal = Problem::FactorTooLarge;
    } else {
        split.toFirst = *toFirst;
        split.toRest = *toRest;
        split.back = *back;
        // Both halves and the two outer ScaleEvents; the middle one only
        // when the halves differ.
        split.inserts = IsOne(*toRest) ? 3 : 4;
    }
}

bool Music::WriteSplit(std::uint16_t at, const SplitPlan& split) {
    // ScaleEvent first/whole, chord, [ScaleEvent rest/first], chord,
    // ScaleEvent whole/rest. All voices' pitches are copied into both parts;
    // the chord itself, moved to the end, becomes the closing ScaleEvent, so
    // that a voice standing just after it ends up just after the split.
    if (!Insert(at, split.inserts)) return false;
    auto& ev = score_.events;
    const auto last = static_cast<std::uint16_t>(at + split.inserts);
    const ScoreEvent chord = ev[last];
    std::uint16_t i = at;
    ev[i].byte[0] = ScaleEvent;
    WriteFactor(ev[i++], split.toFirst);
    ev[i++] = chord;
    if (!IsOne(split.toRest)) {
        ev[i].byte[0] = ScaleEvent;
        WriteFactor(ev[i++], split.toRest);
    }
    ev[i] = chord;
    ev[last].byte[0] = ScaleEvent;
    WriteFactor(ev[last], split.back);
    return true;
}

bool Music::SplitChord(std::uint16_t at, Rational first, Rational whole) {
    if (at >= score_.count || !IsChord(score_.events[at]) || first.num <= 0 || ExactCompare(first, whole) >= 0)
        return false;
    SplitPlan split;
    PlanSplit(first, whole, split);
    if (split.refusal) {
        Report(*split.refusal);
        return false;
    }
    if (!HasRoomFor(split.inserts)) {
        Report(Problem::ScoreFull);
        return false;
    }
    WriteSplit(at, split);
    return !IsOne(split.toRest);
}

// Walks the note through the score without changing it: where it ends, how,
// and exactly how many events that inserts. A note that cannot be placed
// whole is refused before any edit, so the score and the voice then stay
// exactly as they were; one that can is then written from the plan, without
// doing the arithmetic a second time.
void Music::PlanNote(const VoiceState& voice, Rational length, NotePlan& plan) const {
    const auto& ev = score_.events;
    std::uint16_t pos = voice.position;
    Rational held = voice.chordLength;
    Rational left = length;
    int inserts = 0;
    while (left.num > 0) {
        if (pos == score_.count) {
            plan.end = NotePlan::Append;
            if (held != left) {
                std::optional<Rational> r = TryDiv(left, held);
                if (!r) return Refuse(plan, Problem::LengthOutOfRange);
                if (!IsOne(*r)) {
                    if (!Storable(*r)) return Refuse(plan, Problem::FactorTooLarge);
                    plan.toNew = *r;
                    ++inserts;
                }
            }
            ++inserts;
            break;
        }
        if (IsScale(ev[pos])) {
            std::optional<Rational> h = TryMul(held, FactorOf(ev[pos]));
            if (!h) return Refuse(plan, Problem::LengthOutOfRange);
            held = *h;
            ++pos;
        } else if (left == held) {
            // The common case: the note ends with the chord. No arithmetic.
            left = Zero();
            ++pos;
        } else if (ExactCompare(left, held) > 0) {
            std::optional<Rational> l = TrySub(left, held);
            if (!l) return Refuse(plan, Problem::LengthOutOfRange);
            left = *l;
            ++pos;
        } else {
            plan.end = NotePlan::Split;
            PlanSplit(left, held, plan.split);
            if (plan.split.refusal) return Refuse(plan, *plan.split.refusal);
            inserts += plan.split.inserts;
            break;
        }
    }
    if (!HasRoomFor(inserts)) return Refuse(plan, Problem::ScoreFull);
    plan.pos = pos;
    plan.held = held;
    plan.left = left;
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
    NotePlan plan;
    PlanNote(v, length, plan);
    if (plan.refusal) {
        refused = Refusal{edits_, v.position, v.chordLength, length, plan.refusal};
        Report(*plan.refusal);
        return;
    }
    auto& ev = score_.events;
    const std::size_t byte = voice - 1u;
    std::uint16_t pos = plan.pos;
    Rational held = plan.held;
    // The insertions first: they lie at or after plan.pos, so the chords the
    // note covers whole keep their indices.
    switch (plan.end) {
        case NotePlan::Filled:
            break;
        case NotePlan::Append: {
            // The whole remaining length becomes one new chord, in which the
            // other voices rest.
            const bool scale = !IsOne(plan.toNew);
            if (!Insert(pos, scale ? 2 : 1)) return;
            if (scale) {
                ev[pos].byte[0] = ScaleEvent;
                WriteFactor(ev[pos++], plan.toNew);
            }
            ev[pos++].byte[byte] = pitch;
            held = plan.left;
            break;
        }
        case NotePlan::Split:
            // The first part stands behind the new ScaleEvent first/whole and
            // lasts exactly what is left of the note.
            if (!WriteSplit(pos, plan.split)) return;
            ev[pos + 1].byte[byte] = pitch;
            pos = static_cast<std::uint16_t>(pos + 2);
            held = plan.left;
            break;
    }
    for (std::uint16_t i = v.position; i < plan.pos; ++i)
        if (!IsScale(ev[i])) ev[i].byte[byte] = pitch;
    v.position = pos;
    v.chordLength = held;
    if (observer_ != nullptr && length.num > 0)
        observer_->NotePlaced(PlacedNote{voice, pitch, length, at_.column,
                                         at_.accidental == '#'   ? Accidental::Sharp
                                         : at_.accidental == 'b' ? Accidental::Flat
                                                                 : Accidental::None});
}

}  // namespace music
