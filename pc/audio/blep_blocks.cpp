/*
 * Picks at run time the compiled form of the pattern block sum: eight floats wide where the
 * processor has AVX2, else four, with one instantiation per chunk count so that the loop bounds
 * are constants.
 */
#include "pc/audio/blep_blocks.hpp"

namespace audio::blep_blocks {
namespace {

using Vec8 = float __attribute__((vector_size(32)));

template <std::size_t chunks>
void Sum4(const float* const* tables, std::uint64_t first, float* block) {
    SumPatternBlockWith<Vec4, chunks>(tables, first, block);
}

#if defined(__x86_64__) && defined(__GNUC__)
template <std::size_t chunks>
__attribute__((target("avx2"))) void Sum8(const float* const* tables, std::uint64_t first, float* block) {
    SumPatternBlockWith<Vec8, chunks>(tables, first, block);
}

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

}  // namespace

// Any count but 1 or 2 gets the three-chunk form, so callers must stay within 1 to 3.
PatternBlockSum PatternBlockSumFor(std::size_t chunks) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (HasAvx2()) {
        return chunks == 1 ? &Sum8<1> : chunks == 2 ? &Sum8<2> : &Sum8<3>;
    }
#endif
    return chunks == 1 ? &Sum4<1> : chunks == 2 ? &Sum4<2> : &Sum4<3>;
}

}  // namespace audio::blep_blocks
