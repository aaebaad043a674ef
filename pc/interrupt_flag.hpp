#pragma once
// The processor's maskable-interrupt flag, as the engines see it: saved with
// the flags and cleared before a chord, restored after it.
namespace pc {

class InterruptFlag {
public:
    using Saved = bool;  // the flag as it was: the only part of the flags we model

    explicit constexpr InterruptFlag(bool enabled = true) : enabled_(enabled) {}
    constexpr Saved SaveAndDisable() {
        const Saved saved = enabled_;
        enabled_ = false;
        return saved;
    }
    constexpr void Restore(Saved saved) { enabled_ = saved; }
    constexpr bool enabled() const { return enabled_; }

private:
    bool enabled_;
};

}  // namespace pc
