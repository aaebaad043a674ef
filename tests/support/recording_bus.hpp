#pragma once
// A bus for tests: behaves like the virtual PC's port and interrupt flag and
// logs every operation in order, with the clock and the interrupt flag at
// the time, so that tests can check exact write sequences.
#include <cstdint>
#include <span>
#include <vector>

#include "pc/interrupt_flag.hpp"
#include "pc/port61.hpp"

namespace support {

struct BusOp {
    enum class Kind : std::uint8_t { In, Out, Disable, Restore, Flush };
    Kind kind;
    std::uint8_t value;   // the byte read or written; 0 for the others
    bool interrupts;      // the flag during an In or Out, after a Disable or Restore
    std::uint64_t slot;   // the clock: writes so far
    friend bool operator==(const BusOp&, const BusOp&) = default;
};

class RecordingBus {
public:
    using Flags = pc::InterruptFlag::Saved;

    // Every copy logs into `log`.
    explicit RecordingBus(std::vector<BusOp>& log, std::uint8_t powerOn61 = pc::PowerOn61, bool interrupts = true)
        : log_(&log), port_(powerOn61), interrupts_(interrupts) {}

    std::uint8_t In61() {
        Log(BusOp::Kind::In, port_.Read());
        return port_.Read();
    }
    void Out61(std::uint8_t value) {
        port_.Write(value);
        Log(BusOp::Kind::Out, value);
        ++clock_;
    }
    Flags SaveFlagsAndDisable() {
        const Flags saved = interrupts_.SaveAndDisable();
        Log(BusOp::Kind::Disable, 0);
        return saved;
    }
    void RestoreFlags(Flags saved) {
        interrupts_.Restore(saved);
        Log(BusOp::Kind::Restore, 0);
    }
    void Flush() { Log(BusOp::Kind::Flush, 0); }

    std::uint64_t clock() const { return clock_; }
    pc::Port61& port61() { return port_; }
    const pc::Port61& port61() const { return port_; }
    pc::InterruptFlag& interrupts() { return interrupts_; }
    const pc::InterruptFlag& interrupts() const { return interrupts_; }

private:
    void Log(BusOp::Kind kind, std::uint8_t value) {
        log_->push_back(BusOp{kind, value, interrupts_.enabled(), clock_});
    }

    std::vector<BusOp>* log_;
    pc::Port61 port_;
    pc::InterruptFlag interrupts_;
    std::uint64_t clock_ = 0;
};

// The bytes written, in order.
std::vector<std::uint8_t> Writes(std::span<const BusOp> log);

// The writes cut into samples of n and read as levels: a sample of k
// speaker-on writes followed by n - k off writes has level k. A sample of
// any other shape (or a trailing part sample) yields -1.
std::vector<int> SampleLevels(std::span<const std::uint8_t> writes, unsigned n);

}  // namespace support
