#pragma once
// What the band-limited speaker level sounds like in the output.
#include <optional>
#include <string_view>

namespace audio {

enum class SpeakerModel {
    Flat,  // band-limiting only, DC kept: the reference for measurements
    Pc,    // a small speaker in a PC case: DC removed, bass and treble rolled off
};

// Output value of the speaker at level 1 in the flat model (level 0 is 0).
// Half of full scale: the band-limited level overshoots [0, 1] by the step's
// ripple (9% of a step), and the worst on/off pattern there is swings it to
// -0.42 .. 1.42; at 0.5 that is -0.21 .. 0.71, inside [-1, 1] with 3 dB to
// spare. The pc model uses the same scale before its filters.
inline constexpr float FlatAmplitude = 0.5f;

// The table of speaker models: a new model is a row here and its code in
// the renderer's output stage.
struct SpeakerModelInfo {
    SpeakerModel model;
    std::string_view name;     // as the command line writes it
    std::string_view summary;  // for help texts
};

inline constexpr SpeakerModelInfo SpeakerModels[] = {
    {SpeakerModel::Pc, "pc", "a small PC speaker"},
    {SpeakerModel::Flat, "flat", "the unfiltered reference"},
};

std::optional<SpeakerModel> SpeakerModelFromName(std::string_view name);
std::string_view SpeakerModelName(SpeakerModel model);

// The colour of the pc model, applied to the flat signal minus the speaker's
// rest level. Both filters are first order (6 dB per octave), a gentle
// colour rather than an imitation of one speaker:
// - a high-pass at 100 Hz: the small cone in a PC case gives next to no
//   bass, and the on/off level carries a large DC part (a mean of up to 7/8
//   of the swing while voices sound) that must not reach the output as a
//   thump and a lasting offset; 100 Hz still lets the tunes' lowest notes
//   (from about 65 Hz) through with most of their level and all their
//   harmonics;
// - a low-pass at 5 kHz: the cone's mass and the coil's inductance take the
//   edge off the pulse patterns' upper harmonics, which otherwise sound
//   harsher than the real speaker does.
// Bilinear transforms, so the corners sit where stated at any output rate
// (the low-pass moves down to 0.45 of the rate where 5 kHz would not fit).
class PcSpeakerFilter {
public:
    // The two filters' poles and gains at an output rate (LevelShaper runs
    // the same filters in its own way).
    struct Coefficients {
        double highPole, highGain;
        double lowPole, lowGain;
        static Coefficients For(double sampleRate);
    };

    explicit PcSpeakerFilter(double sampleRate) : c_(Coefficients::For(sampleRate)) {}
    // One sample, x relative to the rest level. Inline: it runs once per
    // output sample.
    double Process(double x) {
        high_ = c_.highPole * high_ + c_.highGain * (x - lastIn_);
        lastIn_ = x;
        low_ = c_.lowPole * low_ + c_.lowGain * (high_ + lastHigh_);
        lastHigh_ = high_;
        return low_;
    }

private:
    Coefficients c_;
    double lastIn_ = 0, high_ = 0, lastHigh_ = 0, low_ = 0;
};

}  // namespace audio
