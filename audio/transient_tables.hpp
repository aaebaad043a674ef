#pragma once
// The band-limited output of a speaker that plays runs of engine samples at
// one level, on an exact slot grid (slot s at s * den / num output samples).
//
// Times are counted in ticks of 1/num output sample: slot s lies at tick
// s * den, output sample j at tick j * num, and an engine sample of N slots
// lasts period() = N * den ticks. At level w, every engine sample holds the
// speaker on for its first w slots; level N stands for the speaker held on
// (a stream cut between a sample's rise and its fall).
//
// - Steady(w, z): the output inside a long run of level w, at a sample that
//   lies z ticks (0 <= z < period()) after one of the run's sample starts.
//   It repeats with the engine sample, so it is a table.
// - Transient(w, p): what a run of level w that ends at a boundary adds
//   around it, beyond its steady part (which stops at the boundary's first
//   output sample k). p = k * num - boundary tick, in 0 .. num - 1; entry i
//   is for output sample k - HalfWidth + i, i < 2 * HalfWidth. A run of
//   level w that starts there adds minus the same row; so a change of level
//   from w to w' at the boundary adds Transient(w, p) - Transient(w', p),
//   and the output is the steady value of the run in force plus the
//   transients of the changes within reach. Both come from the same step
//   response as the edge renderer's, summed in double precision.
#include <cstdint>
#include <memory>
#include <numeric>
#include <vector>

#include "audio/blep_kernel.hpp"

namespace audio {

class TransientTables {
public:
    static constexpr int Reach = BlepKernel::HalfWidth;
    static constexpr int RowLength = 2 * Reach;

    // `kernel`: the output rate's (KernelFor).
    TransientTables(std::uint64_t num, std::uint64_t den, unsigned writesPerSample, KernelKind kernel);

    // The same tables, made once per process for the last few grids asked
    // for: a process that renders more than once on a grid (a measuring
    // render before the real one, stems, the web page) makes them once.
    // Safe to call from any thread.
    static std::shared_ptr<const TransientTables> Shared(std::uint64_t num, std::uint64_t den,
                                                         unsigned writesPerSample, KernelKind kernel);

    std::uint64_t num() const { return num_; }
    std::uint64_t den() const { return den_; }
    std::uint64_t period() const { return period_; }

    const float* Steady(unsigned w) const { return steady_.data() + w * period_; }
    const float* Transient(unsigned w, std::uint64_t p) const {
        return transient_.data() + (w * num_ + p) * RowLength;
    }

    // The steady values along the output samples: from output sample j at
    // z, sample j + 1 is at z + step() (mod period()). Where lines() holds,
    // they are laid out in rows per level and orbit of z (the values of z
    // that stepping passes through), a whole number of orbits long and at
    // least 64 values past any place, so that a run's steady part is a
    // copy: Row(w, orbit) + place holds Steady(w, z), Steady(w, z + step),
    // ... for rowLength() - place values. Wrap(place) is a place past the
    // orbit brought back into it.
    std::uint64_t step() const { return step_; }
    bool lines() const { return !lines_.empty(); }
    std::uint32_t OrbitOf(std::uint64_t z) const { return orbitOf_[Index(z)]; }
    std::uint32_t PlaceOf(std::uint64_t z) const { return position_[Index(z)]; }
    const float* Row(unsigned w, std::uint32_t orbit) const { return lines_.data() + (w * orbits_ + orbit) * row_; }
    std::uint64_t rowLength() const { return row_; }
    std::uint32_t Wrap(std::uint64_t place) const { return wrap_[Index(place)]; }
    // p % period() for p < num(), without a division.
    std::uint32_t PhaseOf(std::uint64_t p) const { return phaseOf_[Index(p)]; }

private:
    // A place in a table. std::size_t is 32 bits in the web build; the
    // constructor refuses a grid whose tables it could not index.
    static std::size_t Index(std::uint64_t i) { return static_cast<std::size_t>(i); }

    std::uint64_t num_, den_, period_;
    KernelKind kernel_;
    unsigned levels_;  // N + 1: levels 0 .. N
    std::uint64_t step_;
    std::uint64_t orbits_ = 0, orbit_ = 0, row_ = 0;  // orbits, their length, a row's length
    std::vector<float> lines_;               // [w][orbit][i]
    std::vector<std::uint32_t> position_;   // [z]: z's place in its orbit
    std::vector<std::uint32_t> orbitOf_;    // [z]: its orbit
    std::vector<std::uint32_t> wrap_;       // [place]: place % orbit length, up to a row's length
    std::vector<std::uint32_t> phaseOf_;    // [p]: p % period
    std::vector<float> steady_;     // [w][z]
    std::vector<float> transient_;  // [w][p][i]
};

}  // namespace audio
