#include "audio/transient_tables.hpp"

#include <algorithm>
#include <limits>
#include <mutex>
#include <stdexcept>

namespace audio {

TransientTables::TransientTables(std::uint64_t num, std::uint64_t den, unsigned writesPerSample, KernelKind kernel)
    : num_(num),
      den_(den),
      period_(writesPerSample * den),
      kernel_(kernel),
      levels_(writesPerSample + 1),
      step_(num % period_) {
    if (num == 0 || den == 0 || writesPerSample < 2) throw std::invalid_argument("TransientTables: empty grid");
    // The largest tables, [w][p][i] and [w][z], must be indexable.
    constexpr std::uint64_t MaxIndex = std::numeric_limits<std::size_t>::max();
    if (num > MaxIndex / (levels_ * std::uint64_t{RowLength}) || period_ > MaxIndex / levels_)
        throw std::length_error("TransientTables: grid too fine");
    const auto n = static_cast<std::int64_t>(num);
    const auto d = static_cast<std::int64_t>(den);
    const auto period = static_cast<std::int64_t>(period_);
    const std::int64_t reach = Reach * n;  // the step's reach, in ticks

    // The step response at every tick within its reach: every edge of every
    // run lies on a tick, and so does every output sample.
    std::vector<double> step(static_cast<std::size_t>(2 * reach + 1));
    for (std::int64_t z = -reach; z <= reach; ++z) {
        step[static_cast<std::size_t>(z + reach)] = StepResponse(kernel, static_cast<double>(z) / static_cast<double>(n));
    }
    const auto S = [&](std::int64_t z) {
        if (z <= -reach) return 0.0;
        if (z >= reach) return 1.0;
        return step[static_cast<std::size_t>(z + reach)];
    };

    // tail(z): sum over m >= 1 of 1 - S(z + m * period): what the steps of
    // the edges m engine samples before a point still lack. A run of level w
    // that ends at a boundary gives, z ticks after it, the edges' sum
    //   sum over m >= 1 of S(z + m period) - S(z + m period - w den)
    //   = tail(z - w den) - tail(z).
    const std::int64_t low = -reach - static_cast<std::int64_t>(writesPerSample) * d;
    const std::int64_t high = reach;
    std::vector<double> tail(static_cast<std::size_t>(high - low + 1), 0.0);
    for (std::int64_t z = high; z >= low; --z) {
        const std::int64_t next = z + period;
        const double later = next <= high ? tail[static_cast<std::size_t>(next - low)] : 0.0;
        tail[static_cast<std::size_t>(z - low)] = (1.0 - S(next)) + later;
    }
    const auto Ended = [&](unsigned w, std::int64_t z) {
        return tail[static_cast<std::size_t>(z - static_cast<std::int64_t>(w) * d - low)] -
               tail[static_cast<std::size_t>(z - low)];
    };

    // Steady values: all edges of an endless run, z ticks after a sample start.
    std::vector<double> steady(Index(levels_ * period_));
    const std::int64_t span = 2 * reach / period + 2;
    for (unsigned w = 1; w < levels_; ++w) {
        for (std::int64_t z = 0; z < period; ++z) {
            double sum = 0;
            for (std::int64_t m = -span; m <= span; ++m) {
                sum += S(z + m * period) - S(z + m * period - static_cast<std::int64_t>(w) * d);
            }
            steady[Index(w * period_ + static_cast<std::uint64_t>(z))] = sum;
        }
    }
    steady_.assign(steady.begin(), steady.end());

    // The steady values in orbits: z, z + step, ... (mod period) come back
    // to z after orbit_ samples; rows hold at least 64 values and a whole
    // number of orbits past any start. Left out where they would be large
    // (slow speeds' grids), where a run steps z sample by sample instead.
    orbits_ = std::gcd(step_, period_);
    orbit_ = period_ / orbits_;
    const std::uint64_t row = orbit_ * ((64 + orbit_ - 1) / orbit_ + 1);
    phaseOf_.resize(Index(num_));
    for (std::uint64_t p = 0; p < num_; ++p) phaseOf_[Index(p)] = static_cast<std::uint32_t>(p % period_);
    if (levels_ * orbits_ * row <= (1u << 20)) {
        row_ = row;
        position_.resize(Index(period_));
        orbitOf_.resize(Index(period_));
        std::vector<std::uint64_t> at(Index(period_));  // [orbit][place]: z
        lines_.resize(Index(levels_ * orbits_ * row_));
        wrap_.resize(Index(row_ + 1));
        for (std::uint64_t i = 0; i <= row_; ++i) wrap_[Index(i)] = static_cast<std::uint32_t>(i % orbit_);
        for (std::uint64_t o = 0; o < orbits_; ++o) {
            std::uint64_t z = o;
            for (std::uint64_t i = 0; i < orbit_; ++i, z = (z + step_) % period_) {
                position_[Index(z)] = static_cast<std::uint32_t>(i);
                orbitOf_[Index(z)] = static_cast<std::uint32_t>(o);
                at[Index(o * orbit_ + i)] = z;
            }
            for (unsigned w = 0; w < levels_; ++w) {
                float* line = lines_.data() + (w * orbits_ + o) * row_;
                for (std::uint64_t i = 0; i < row_; ++i) {
                    line[i] = steady_[Index(w * period_ + at[Index(o * orbit_ + i % orbit_)])];
                }
            }
        }
    }

    // Transients: the ended run's edges less its steady part before the
    // boundary's first sample.
    transient_.assign(Index(levels_ * num_ * RowLength), 0.0f);
    for (unsigned w = 1; w < levels_; ++w) {
        for (std::int64_t p = 0; p < n; ++p) {
            float* row = transient_.data() + (w * num_ + static_cast<std::uint64_t>(p)) * RowLength;
            for (int i = 0; i < RowLength; ++i) {
                const std::int64_t z = (i - Reach) * n + p;
                double value = Ended(w, z);
                const auto phase = static_cast<std::uint64_t>(((z % period) + period) % period);
                if (z < 0) value -= steady[Index(w * period_ + phase)];
                row[i] = static_cast<float>(value);
            }
        }
    }
}

std::shared_ptr<const TransientTables> TransientTables::Shared(std::uint64_t num, std::uint64_t den,
                                                               unsigned writesPerSample, KernelKind kernel) {
    // Newest first; a few grids' tables (up to some MB each for slow
    // speeds' grids) are all a process keeps.
    constexpr std::size_t Kept = 4;
    static std::mutex mutex;
    static std::vector<std::shared_ptr<const TransientTables>> kept;
    const auto same = [&](const std::shared_ptr<const TransientTables>& t) {
        return t->num_ == num && t->den_ == den && t->levels_ == writesPerSample + 1 && t->kernel_ == kernel;
    };
    {
        const std::lock_guard lock(mutex);
        const auto found = std::find_if(kept.begin(), kept.end(), same);
        if (found != kept.end()) {
            std::rotate(kept.begin(), found, found + 1);
            return kept.front();
        }
    }
    // Made outside the lock: another thread's render need not wait for it.
    auto made = std::make_shared<const TransientTables>(num, den, writesPerSample, kernel);
    const std::lock_guard lock(mutex);
    const auto found = std::find_if(kept.begin(), kept.end(), same);
    if (found != kept.end()) return *found;
    kept.insert(kept.begin(), made);
    if (kept.size() > Kept) kept.pop_back();
    return made;
}

}  // namespace audio
