// WaveSynth's increment table, computed the way its start-up does it. This
// file is compiled with -frounding-math so that the compiler neither folds
// nor reorders floating-point work across the rounding-mode change.
#include <cfenv>
#include <cmath>
#include <limits>

#include "synth/increment_tables.hpp"

namespace synth {

bool HasExtendedPrecision() { return std::numeric_limits<long double>::digits == 64; }

IncrementTableType ComputeWaveIncrements() {
    if (!HasExtendedPrecision()) return WaveIncrements;
    IncrementTableType table{};
    const int savedRounding = std::fegetround();
    std::fesetround(FE_TOWARDZERO);
    // volatile: the twelfth root must be computed at run time, in this mode.
    volatile long double two = 2.0L;
    const long double ratio = std::exp(std::log(two) / 12.0L);
    long double e = 60.0L;
    for (std::size_t n = 1; n < table.size(); ++n) {
        table[n] = static_cast<std::uint16_t>(e);
        e = e * ratio;
    }
    std::fesetround(savedRounding);
    return table;
}

}  // namespace synth
