// Writes the step tables (step_table.hpp) to standard output as a C++
// source: each double as a hexadecimal literal, so the build reads back
// exactly what ComputeStepTable gave.
#include <cstdio>
#include <initializer_list>

#include "audio/step_table.hpp"

int main() {
    using namespace audio;
    std::printf("// Made by step_table_gen at build time: the step response of each kernel shape.\n");
    std::printf("#include \"audio/step_table.hpp\"\n\nnamespace audio {\nnamespace {\n\n");
    for (std::size_t k = 0; k < KernelShapes.size(); ++k) {
        const StepTableValues table = ComputeStepTable(KernelShapes[k]);
        std::printf("// cutoff %.17g, Kaiser beta %.17g\n", KernelShapes[k].cutoff, KernelShapes[k].kaiserBeta);
        // Comparing addresses tells which of the two tables is being written, and k keeps the
        // names of different shapes apart.
        for (const auto* part : {&table.value, &table.slope}) {
            std::printf("constexpr double %s%zu[StepGridPoints] = {\n", part == &table.value ? "Value" : "Slope", k);
            for (double v : *part) std::printf("    %a,\n", v);
            std::printf("};\n");
        }
        std::printf("\n");
    }
    std::printf("}  // namespace\n\nStepTableView BuiltStepTable(KernelKind kind) {\n    switch (kind) {\n");
    // Matched to KernelShapes by position, so the order here must be the same. The assertion stops
    // the build if a shape is added, before the loop could read past the names.
    const char* names[] = {"Wide", "Narrow"};
    static_assert(KernelShapes.size() == 2);
    for (std::size_t k = 0; k < KernelShapes.size(); ++k)
        std::printf("        case KernelKind::%s: return {Value%zu, Slope%zu};\n", names[k], k, k);
    std::printf("    }\n    return {Value0, Slope0};\n}\n\n}  // namespace audio\n");
    // Output is buffered, so a full disk may show only at the flush; the non-zero exit tells the
    // caller that the source is incomplete.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
