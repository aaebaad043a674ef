// The report of a diagnostic in a huge row takes memory for what it shows,
// not for the row: every allocation made while formatting is watched.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "tests/tunefile/fixture.hpp"

namespace {
// The largest single allocation since the watch began.
bool watching = false;
std::size_t largest = 0;
}  // namespace

void* operator new(std::size_t n) {
    if (watching && n > largest) largest = n;
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace tunefile {
namespace {

std::size_t LargestAllocation(const Source& source, const Diagnostic& d, std::string& report) {
    largest = 0;
    watching = true;
    report = Format(source, d);
    watching = false;
    return largest;
}

TEST(FormatMemory, AHugeRowIsShownThroughAWindow) {
    std::string text = "1: ";
    while (text.size() < MaxFileBytes - 2) text += "C\xC3\xA9";
    const Source source("t.tune", std::move(text));
    for (const std::uint32_t column : {1u, 65536u, static_cast<std::uint32_t>(MaxFileBytes)}) {
        std::string report;
        EXPECT_LT(LargestAllocation(source, {Severity::Error, 1, column, "m"}, report), 4096u) << column;
        EXPECT_LT(report.size(), 1024u) << column;
    }
}

}  // namespace
}  // namespace tunefile
