// Coverage feedback for fuzz targets compiled with GCC. GCC instruments every basic block with a call of
// __sanitizer_cov_trace_pc (-fsanitize-coverage=trace-pc); the fuzzing library's own definition of that
// hook only stops the program, since the library counts edges through clang's guard and counter tables.
// The build links a copy of the library in which that definition is weak, and this one hashes the calling
// block's address into the library's extra-counters section, which the library reads after each input and
// clears before the next. Integer comparisons reach the library directly (-fsanitize-coverage=trace-cmp).
// This file itself is compiled without coverage, so the hook never calls itself.
#include <cstdint>

namespace {
constexpr unsigned kCounterBits = 16;
constexpr std::uint32_t kCounterMask = (1u << kCounterBits) - 1;
} // namespace

extern "C" {

__attribute__((section("__libfuzzer_extra_counters"), used))
std::uint8_t dudGccBlockCounters[1u << kCounterBits];

__attribute__((visibility("default"), no_sanitize_coverage))
void __sanitizer_cov_trace_pc()
{
    const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    std::uint8_t& counter = dudGccBlockCounters[(pc ^ (pc >> kCounterBits)) & kCounterMask];
    if (counter != 0xFF) // saturates: a wrapped counter would read as a block never reached
        ++counter;
}

// GCC traces floating-point comparisons too; the library has no hooks for them and guides by the
// integer comparisons only.
__attribute__((visibility("default"), no_sanitize_coverage)) void __sanitizer_cov_trace_cmpf(float, float) {}
__attribute__((visibility("default"), no_sanitize_coverage)) void __sanitizer_cov_trace_cmpd(double, double) {}

} // extern "C"
