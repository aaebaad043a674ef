#pragma once
// The one walk over a score's events: every tool that asks how long a chord
// lasts, or which chord is the how-manieth, goes through it, so that they
// all count chords and multiply factors the same way.
#include <cstdint>
#include <iterator>

#include "music/rational.hpp"
#include "music/score.hpp"

namespace music {

// Stands at one event at a time, from index 0 to the EndEvent at count.
class ScoreWalk {
public:
    explicit ScoreWalk(const Score& score) : score_(&score) {}

    std::uint16_t index() const { return index_; }
    bool atEnd() const { return index_ >= score_->count; }
    const ScoreEvent& event() const { return score_->events[index_]; }
    // The relative length in force at index(), in base ticks: the product of
    // the factors of all ScaleEvents below it. Holds nothing once !exact().
    const WideRational& length() const { return length_; }
    // False from the first product whose terms leave 64 bits, or the first
    // factor with a zero denominator (neither comes from the library).
    bool exact() const { return exact_; }
    // ChordEvents below index(): the ordinal of a chord standing there.
    std::uint16_t chordsBefore() const { return chords_; }

    // Past the event at index(): a ScaleEvent's factor joins the length, a
    // chord is counted; the TickEvent takes no part. Nothing at the end.
    void Step() {
        if (atEnd()) return;
        const ScoreEvent& e = event();
        if (IsScale(e)) {
            if (exact_) {
                const std::optional<WideRational> l = TryMul(length_, FactorOf(e));
                if (l) length_ = *l;
                else exact_ = false;
            }
        } else if (IsChord(e)) {
            ++chords_;
        }
        ++index_;
    }

private:
    const Score* score_;
    std::uint16_t index_ = 0;
    std::uint16_t chords_ = 0;
    WideRational length_{1, 1};
    bool exact_ = true;
};

// One chord as the walk meets it.
struct ChordStep {
    std::uint16_t index;    // its event index
    std::uint16_t ordinal;  // ChordEvents before it, from the score's start
    WideRational length;    // its relative length in base ticks; nothing when !exact
    bool exact;
};

// The chords of a score in order:
//   for (const ChordStep& c : Chords(score)) ...
// Chords are the events IsChord names (the TickEvent is none). For every
// score the library builds they are the chords an engine sounds, in the same
// order, so an ordinal indexes a synth::Timeline's chords.
class Chords {
public:
    explicit Chords(const Score& score) : score_(&score) {}

    class Iterator {
    public:
        using value_type = ChordStep;
        using difference_type = std::ptrdiff_t;
        explicit Iterator(const Score& score) : walk_(score) { Settle(); }
        const ChordStep& operator*() const { return step_; }
        const ChordStep* operator->() const { return &step_; }
        Iterator& operator++() {
            walk_.Step();
            Settle();
            return *this;
        }
        void operator++(int) { ++*this; }
        friend bool operator==(const Iterator& i, std::default_sentinel_t) { return i.walk_.atEnd(); }

    private:
        void Settle() {
            while (!walk_.atEnd() && !IsChord(walk_.event())) walk_.Step();
            step_ = ChordStep{walk_.index(), walk_.chordsBefore(), walk_.length(), walk_.exact()};
        }
        ScoreWalk walk_;
        ChordStep step_{};
    };

    Iterator begin() const { return Iterator(*score_); }
    std::default_sentinel_t end() const { return {}; }

private:
    const Score* score_;
};

}  // namespace music
