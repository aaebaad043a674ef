// How both engines walk a score: tick arithmetic, chord lengths, the size
// argument, bytes that start no event, the end of play and the interrupt
// flag around chords.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/synth/engine_rig.hpp"
#include "pc/level_counter.hpp"
#include "pc/machine.hpp"

namespace {

using namespace synth_test;
using support::BusOp;

std::size_t CountOf(const std::vector<BusOp>& log, BusOp::Kind kind) {
    return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [&](const BusOp& op) { return op.kind == kind; }));
}

TEST(ScoreWalk, EndEventAloneMakesNoSound) {
    WaveRig wave;
    wave.Play(End());
    // One write: bits 0 and 1 cleared, the rest as read.
    EXPECT_EQ(wave.writes(), Bytes{0xB0});
    EXPECT_EQ(wave.engine.tickLength, 100);

    PulseRig pulse;
    pulse.Play(End());
    EXPECT_TRUE(pulse.writes().empty());
    EXPECT_EQ(pulse.engine.tickLength, 100);
}

struct TickCase {
    const char* name;
    Bytes events;
    std::uint16_t wave, pulse;  // tickLength afterwards
};

TEST(ScoreWalk, TickArithmetic) {
    const TickCase cases[] = {
        {"truncation accumulates", Score({Scale(1, 3), Scale(3, 1)}), 99, 99},
        {"tick event", Score({Tick(0x1234)}), 0x1234, 0x1234},
        // 1000 * 100 = 100000: WaveSynth keeps 34464 of it before dividing.
        {"product beyond 16 bits", Score({Tick(1000), Scale(100, 2)}), 17232, 50000},
        {"division by zero is ignored", Score({Tick(7), Scale(5, 0)}), 7, 7},
    };
    for (const TickCase& c : cases) {
        WaveRig wave;
        wave.Play(Score({c.events, End()}));
        EXPECT_EQ(wave.engine.tickLength, c.wave) << c.name;
        PulseRig pulse;
        pulse.Play(Score({c.events, End()}));
        EXPECT_EQ(pulse.engine.tickLength, c.pulse) << c.name;
    }
}

// Samples of each chord, measured on the clock between chords.
template <class Engine>
std::vector<std::uint64_t> ChordSamples(Engine& engine, const Bytes& score) {
    std::vector<std::uint64_t> samples;
    std::uint64_t start = engine.bus().clock();
    engine.PlayScore(score.data(), static_cast<std::uint16_t>(score.size()), [&](const synth::ChordPlayed&) {
        samples.push_back((engine.bus().clock() - start) / Engine::Traits::WritesPerSample);
        start = engine.bus().clock();
    });
    return samples;
}

TEST(ScoreWalk, TickEventSetsOnlyTheChordsAfterIt) {
    const Bytes score = Score({Tick(2), Chord(1), Chord(1), Tick(5), Chord(1), Scale(1, 3), Scale(3, 1), Chord(1), End()});
    WaveRig wave;
    EXPECT_EQ(ChordSamples(wave.engine, score), (std::vector<std::uint64_t>{333, 333, 666, 111 * 4}));
    PulseRig pulse;
    EXPECT_EQ(ChordSamples(pulse.engine, score), (std::vector<std::uint64_t>{300, 300, 750, 150 * 3}));
}

// The longest chords, run on the virtual PC (too many writes to log).
TEST(ScoreWalk, ExtremeTickLengths) {
    pc::LevelCounter counter(8);
    pc::WaveMachine wave(counter);
    EXPECT_EQ(ChordSamples(wave.synth(), Score({Tick(0), Chord(0), Tick(65535), Chord(0), End()})),
              (std::vector<std::uint64_t>{111, 111 * 65536}));  // the inner count does not wrap

    pc::LevelCounter pulseCounter(4);
    pc::PulseMachine pulse(pulseCounter);
    EXPECT_EQ(ChordSamples(pulse.synth(), Score({Tick(0), Chord(0), End()})),
              (std::vector<std::uint64_t>{150 * 65536}));
}

TEST(ScoreWalk, SizeArgument) {
    const Bytes score = Score({Tick(1), Chord(1), Chord(2), End()});
    // Stops at the first event at or beyond size, or whose bytes would
    // reach past it, and clears the port's two low bits as at an EndEvent.
    for (int size : {6, 7, 8}) {
        WaveRig wave;
        wave.Play(score, size);
        EXPECT_EQ(wave.writes().size(), 222u * 8 + 1) << size;
        EXPECT_EQ(wave.writes().back(), 0xB0) << size;
    }
    WaveRig whole;
    whole.Play(score, 9);
    EXPECT_EQ(whole.writes().size(), 2 * 222u * 8 + 1);

    PulseRig pulse;
    pulse.Play(score, 3);  // not used: plays on to the EndEvent
    EXPECT_EQ(pulse.writes().size(), 2 * 150u * 4);
}

TEST(ScoreWalk, FirstByteThatStartsNoEvent) {
    // 0x50 at offset 3: WaveSynth skips that byte alone and finds the chord
    // at offset 4; PulseSynth ends the play there, writing nothing.
    const Bytes score = Score({Tick(1), {0x50}, Chord(1), End()});
    WaveRig wave;
    std::vector<std::size_t> offsets;
    wave.engine.PlayScore(score.data(), static_cast<std::uint16_t>(score.size()),
                          [&](const synth::ChordPlayed& c) { offsets.push_back(c.offset); });
    EXPECT_EQ(offsets, std::vector<std::size_t>{4});
    EXPECT_EQ(wave.writes().size(), 222u * 8 + 1);

    PulseRig pulse;
    pulse.Play(score);
    EXPECT_TRUE(pulse.writes().empty());
    EXPECT_EQ(pulse.engine.tickLength, 1);
}

// Interrupts are off exactly while a chord's samples run, and in the
// caller's state everywhere else.
template <class R>
void CheckInterrupts(bool callerState) {
    R rig(0xB3, callerState);
    rig.Play(Score({Tick(1), Chord(1), Scale(2, 1), Chord(2, 3), End()}));
    bool inChord = false;
    std::size_t chords = 0;
    for (const BusOp& op : rig.log) {
        switch (op.kind) {
        case BusOp::Kind::Disable:
            EXPECT_FALSE(inChord);
            inChord = true;
            ++chords;
            break;
        case BusOp::Kind::Restore:
            EXPECT_TRUE(inChord);
            EXPECT_EQ(op.interrupts, callerState);
            inChord = false;
            break;
        case BusOp::Kind::In:
            // WaveSynth reads the port before interrupts go off.
            EXPECT_FALSE(inChord);
            EXPECT_EQ(op.interrupts, callerState);
            break;
        case BusOp::Kind::Out:
            EXPECT_EQ(op.interrupts, inChord ? false : callerState);
            break;
        case BusOp::Kind::Flush: EXPECT_FALSE(inChord); break;
        }
    }
    EXPECT_EQ(chords, 2u);
    EXPECT_EQ(rig.engine.bus().interrupts().enabled(), callerState);
}

TEST(ScoreWalk, InterruptsOffExactlyWhileChordsSound) {
    CheckInterrupts<WaveRig>(true);
    CheckInterrupts<WaveRig>(false);
    CheckInterrupts<PulseRig>(true);
    CheckInterrupts<PulseRig>(false);
    WaveRig wave;
    wave.Play(Score({Tick(1), Chord(1), End()}));
    // The only write outside a chord is the one at the end.
    EXPECT_EQ(wave.log.back().kind, BusOp::Kind::Flush);
    EXPECT_EQ(wave.log[wave.log.size() - 2].kind, BusOp::Kind::Out);
    EXPECT_TRUE(wave.log[wave.log.size() - 2].interrupts);
}

TEST(ScoreWalk, EveryChordAndThePlayEndWithAFlush) {
    WaveRig wave;
    wave.Play(Score({Tick(1), Chord(1), Chord(2), End()}));
    EXPECT_EQ(CountOf(wave.log, BusOp::Kind::Flush), 3u);
    PulseRig pulse;
    pulse.Play(Score({Tick(1), Chord(1), Chord(2), End()}));
    EXPECT_EQ(CountOf(pulse.log, BusOp::Kind::Flush), 3u);
}

// A chord of one length sounds the same as two chords of half that length
// with the same pitches: phases run on across chord boundaries.
template <class R>
void CheckUnbrokenWave(const Bytes& whole, const Bytes& halves) {
    R one, two;
    one.Play(whole);
    two.Play(halves);
    EXPECT_EQ(one.writes(), two.writes());
}

TEST(ScoreWalk, HeldPitchIsOneUnbrokenWave) {
    // WaveSynth: 111 * 4 samples in one chord, or 111 * 2 in each of two.
    CheckUnbrokenWave<WaveRig>(Score({Tick(3), Chord(30, 40, 50), End()}),
                               Score({Tick(1), Chord(30, 40, 50), Chord(30, 40, 50), End()}));
    CheckUnbrokenWave<PulseRig>(Score({Tick(4), Chord(30, 40, 50), End()}),
                                Score({Tick(2), Chord(30, 40, 50), Chord(30, 40, 50), End()}));
}

TEST(ScoreWalk, PitchBytesAboveTheTableAreMasked) {
    // Only the low six bits index the table: 0x41 and 0xC1 play as pitch 1.
    WaveRig wave, waveRef;
    wave.Play(Score({Tick(1), Chord(0x3F, 0x41, 0xC1), End()}));
    waveRef.Play(Score({Tick(1), Chord(0x3F, 0x01, 0x01), End()}));
    EXPECT_EQ(wave.writes(), waveRef.writes());
    PulseRig pulse, pulseRef;
    pulse.Play(Score({Tick(1), Chord(0x3F, 0xFF, 0x80), End()}));
    pulseRef.Play(Score({Tick(1), Chord(0x3F, 0x3F, 0x00), End()}));
    EXPECT_EQ(pulse.writes(), pulseRef.writes());
}

}  // namespace
