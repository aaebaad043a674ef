#include "audio/level_renderer.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "audio/level_shaper.hpp"
#include "audio/output_shaper.hpp"
#include "audio/phase_grid.hpp"
#include "audio/transient_tables.hpp"

namespace audio {
namespace {

constexpr std::int64_t W = TransientTables::Reach;
constexpr std::uint64_t Block = 16384;  // samples handed to the sink at a time, at most

std::shared_ptr<const TransientTables> TablesFor(double slotsPerSecond, int sampleRate, unsigned writesPerSample) {
    const std::optional<PhaseGrid::Ratio> grid = PhaseGrid::FindExact(slotsPerSecond, sampleRate);
    if (!grid) throw std::invalid_argument("LevelRenderer: the slot grid does not fit the output rate exactly");
    return TransientTables::Shared(grid->num, grid->den, writesPerSample, KernelFor(sampleRate));
}

}  // namespace

struct LevelRenderer::State {
    State(double slotsPerSecond, unsigned writesPerSample, AudioSink& sink, RenderOptions options)
        : sink_(sink),
          shared_(TablesFor(slotsPerSecond, sink.sampleRate(), writesPerSample)),
          tables_(*shared_),
          writes_(writesPerSample),
          magic_(UINT64_MAX / tables_.num() + 1),
          directLimit_(tables_.num() > 1 ? (std::uint64_t{1} << 52) : 0),
          release_(ReleaseSamples(sink.sampleRate())),
          shaper_(options.model, sink.sampleRate(), release_),
          fade_(options.model, sink.sampleRate(), 0, release_),
          cap_(Block + static_cast<std::uint64_t>(release_) + 4 * W),
          buf_(static_cast<std::size_t>(cap_), 0.0f) {
        if (options.initialLevel != 0) throw std::invalid_argument("LevelRenderer: the speaker starts at rest");
    }

    // floor(q / num): a multiplication below 2^52 (as in BlepRenderer).
    std::uint64_t Divide(std::uint64_t q) const {
        if (q < directLimit_) [[likely]]
            return static_cast<std::uint64_t>((static_cast<unsigned __int128>(q) * magic_) >> 64);
        return q / tables_.num();
    }

    void Consume(std::span<const synth::LevelChange> changes, std::uint64_t now) {
        if (finished_) throw std::logic_error("LevelRenderer: changes after Finish");
        if (now < minSlot_ || (!changes.empty() && changes.back().slot > now))
            throw std::invalid_argument("LevelRenderer: time went backwards");
        for (const synth::LevelChange& change : changes) {
            if (change.slot < minSlot_) throw std::invalid_argument("LevelRenderer: changes out of order");
            if (change.level >= writes_) throw std::invalid_argument("LevelRenderer: level out of range");
            minSlot_ = change.slot;
            Change(change.slot, change.level);
        }
        minSlot_ = now;
        // Later changes come at `now` or after, and a sounding run lasts at
        // least to its last sample start before `now` (where a cut there
        // may end it): later changes' first samples are at least kNow.
        const std::uint64_t kNow = Divide(LastStart(now) * tables_.den() + tables_.num() - 1);
        limit_ = std::max(limit_, kNow);
        FillSteady(kNow);
        const std::uint64_t final = Final();
        if (final > shapedEnd_ && final >= shapedEnd_ + batch_) Emit(final);
    }

    // The last start of an engine sample of the run in force at or before
    // `slot` (any slot, in a silent run).
    std::uint64_t LastStart(std::uint64_t slot) const {
        if (level_ == 0) return slot;
        return runSlot_ + (slot - runSlot_) / writes_ * writes_;
    }

    void Finish(std::uint64_t now) {
        Consume({}, now);
        finished_ = true;
        if (level_ != 0) {
            // The stream may stop inside an engine sample: its edges before
            // `now` count, as they do for the edge renderer.
            const std::uint64_t start = LastStart(now);
            const std::uint64_t into = now - start;
            if (into == 0) {
                Change(start, 0);
            } else if (into > level_) {
                Change(start + writes_, 0);  // its rise and its fall
            } else {
                Change(start, static_cast<std::uint8_t>(writes_));  // its rise only: held on
            }
        }
        const std::uint64_t end = PhaseGrid::EndSample(now, {tables_.num(), tables_.den()});
        limit_ = UINT64_MAX / 2;  // nothing follows
        FillSteady(end);
        if (end > shapedEnd_) {
            shaper_.Process(At(shapedEnd_), static_cast<std::size_t>(end - shapedEnd_), shapedEnd_);
            shapedEnd_ = end;
        }
        fade_.FadeOut(buf_.data(), static_cast<std::size_t>(end - front_), front_, end);
        Send(end - front_);
    }

    // Samples before this are complete: their steady part is in, and no
    // later change reaches them.
    std::uint64_t Final() const {
        const std::uint64_t reachable = limit_ > static_cast<std::uint64_t>(W) ? limit_ - W : 0;
        return std::min(steadyEnd_, reachable);
    }

    float* At(std::uint64_t sample) { return buf_.data() + (sample - front_); }

    // A change of level at `slot`: the run in force ends there.
    void Change(std::uint64_t slot, std::uint8_t level) {
        if (level == level_) return;
        const std::uint64_t q = slot * tables_.den();
        const std::uint64_t k = Divide(q + tables_.num() - 1);  // the first sample at or after it
        const std::uint64_t p = k * tables_.num() - q;
        limit_ = k;
        FillSteady(k);
        if (k + W > front_ + cap_) Emit(Final());
        const float* before = tables_.Transient(level_, p);
        const float* after = tables_.Transient(level, p);
        if (k >= static_cast<std::uint64_t>(W)) [[likely]] {
            float* out = At(k - W);
            for (std::int64_t i = 0; i < 2 * W; ++i) out[i] += before[i] - after[i];
        } else {
            // Before output sample 0: only the part from sample 0 on.
            const std::int64_t from = W - static_cast<std::int64_t>(k);
            float* out = At(0);
            for (std::int64_t i = from; i < 2 * W; ++i) out[i - from] += before[i] - after[i];
        }
        touched_ = std::max(touched_, k + W);
        level_ = level;
        runSlot_ = slot;
        z_ = tables_.PhaseOf(p);
        if (tables_.lines()) {
            orbit_ = tables_.OrbitOf(z_);
            place_ = tables_.PlaceOf(z_);
        }
    }

    // Adds the run in force's steady part to the samples up to `until`,
    // handing on finished samples whenever the buffer fills.
    void FillSteady(std::uint64_t until) {
        while (steadyEnd_ < until) {
            if (steadyEnd_ == front_ + cap_) Emit(Final());
            const std::uint64_t to = std::min(until, front_ + cap_);
            if (level_ != 0 && tables_.lines()) {
                float* out = At(steadyEnd_);
                std::uint64_t n = to - steadyEnd_;
                const float* row = tables_.Row(level_, orbit_);
                std::uint64_t place = place_;
                while (n > 0) {
                    const std::uint64_t m = std::min(n, tables_.rowLength() - place);
                    const float* line = row + place;
                    for (std::uint64_t i = 0; i < m; ++i) out[i] += line[i];
                    out += m;
                    n -= m;
                    place = tables_.Wrap(place + m);
                }
                place_ = static_cast<std::uint32_t>(place);
            } else if (level_ != 0) {
                const float* steady = tables_.Steady(level_);
                float* out = At(steadyEnd_);
                const std::uint64_t n = to - steadyEnd_;
                const std::uint64_t step = tables_.step(), period = tables_.period();
                std::uint64_t z = z_;
                for (std::uint64_t i = 0; i < n; ++i) {
                    out[i] += steady[z];
                    z += step;
                    if (z >= period) z -= period;
                }
                z_ = z;
            }
            steadyEnd_ = to;
            touched_ = std::max(touched_, to);
        }
    }

    // Shapes the finished samples up to `end` and sends all but the newest
    // release_ of them, which the end's fade may still reach.
    void Emit(std::uint64_t end) {
        if (end > shapedEnd_) {
            shaper_.Process(At(shapedEnd_), static_cast<std::size_t>(end - shapedEnd_), shapedEnd_);
            shapedEnd_ = end;
        }
        const auto held = static_cast<std::uint64_t>(release_);
        if (shapedEnd_ > front_ + held) Send(shapedEnd_ - held - front_);
    }

    void Send(std::uint64_t n) {
        if (n == 0) return;
        sink_.Write(std::span<const float>(buf_.data(), static_cast<std::size_t>(n)));
        written_ += n;
        const std::uint64_t used = touched_ > front_ ? touched_ - front_ : 0;
        if (used > n) std::memmove(buf_.data(), buf_.data() + n, static_cast<std::size_t>(used - n) * sizeof(float));
        const std::uint64_t keep = used > n ? used - n : 0;
        std::fill(buf_.data() + keep, buf_.data() + std::min<std::uint64_t>(used, cap_), 0.0f);
        front_ += n;
    }

    AudioSink& sink_;
    std::shared_ptr<const TransientTables> shared_;
    const TransientTables& tables_;  // and the grid: num(), den(), period(), step()
    unsigned writes_;
    std::uint64_t magic_, directLimit_;
    int release_;
    LevelShaper shaper_;
    OutputShaper fade_;  // for the end's fade
    std::uint64_t cap_;
    // Samples front_ .. front_ + cap_ - 1 (pending; zero where nothing has
    // been added yet). Those before shapedEnd_ are shaped and held back.
    std::vector<float> buf_;
    std::uint64_t front_ = 0;
    std::uint64_t shapedEnd_ = 0;
    std::uint64_t steadyEnd_ = 0;  // samples before this hold their steady part
    std::uint64_t touched_ = 0;    // samples from here on are all zero
    std::uint64_t limit_ = 0;      // later changes start at this sample or after
    std::uint64_t written_ = 0;
    std::uint8_t level_ = 0;       // the run in force
    std::uint64_t runSlot_ = 0;    // its first slot
    std::uint64_t z_ = 0;          // ticks of sample steadyEnd_ after a sample start of the run
    std::uint32_t orbit_ = 0;      // where tables_.lines(): z_'s orbit and place there
    std::uint32_t place_ = 0;
    std::uint64_t minSlot_ = 0;
    std::uint64_t batch_ = Block / 4;  // samples gathered before a Consume hands them on
    bool finished_ = false;
};

LevelRenderer::LevelRenderer(double slotsPerSecond, unsigned writesPerSample, AudioSink& sink, RenderOptions options)
    : state_(std::make_unique<State>(slotsPerSecond, writesPerSample, sink, options)) {}
LevelRenderer::~LevelRenderer() = default;

bool LevelRenderer::ExactGrid(double slotsPerSecond, int sampleRate) {
    return PhaseGrid::FindExact(slotsPerSecond, sampleRate).has_value();
}

void LevelRenderer::Consume(std::span<const synth::LevelChange> changes, std::uint64_t now) {
    state_->Consume(changes, now);
}
void LevelRenderer::Finish(std::uint64_t now) { state_->Finish(now); }
std::uint64_t LevelRenderer::samplesWritten() const { return state_->written_; }
void LevelRenderer::HandOnEveryCall() { state_->batch_ = 0; }

}  // namespace audio
