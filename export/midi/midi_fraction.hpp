#pragma once
// Exact times for MIDI export and import: music::Fraction.
#include "music/fraction.hpp"

namespace exports::midi {

using music::Fraction;
using music::Smooth;

}  // namespace exports::midi
