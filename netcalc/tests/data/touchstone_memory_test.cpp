// The memory helpers of a first read: faulting pages in on a helper thread leaves their contents
// as they are, also while they are written; giving back huge pages takes only the whole pages
// inside the range, never a byte next to it.
#include "prefaultedmemory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

namespace {

using dud::touchstone::memory::BackgroundPopulation;
using dud::touchstone::memory::PrefaultedBuffer;

constexpr std::size_t hugePage = std::size_t(2) << 20;

char patternAt(std::size_t i)
{
    return static_cast<char>(i * 7 + 1);
}

TEST(TouchstoneMemory, PopulationKeepsWhatIsWritten)
{
    constexpr std::size_t bytes = 3 * hugePage + 12345;
    PrefaultedBuffer buffer(bytes);
    char* data = buffer.data();
    // The first half written before the helper starts, the rest while it works.
    for (std::size_t i = 0; i < bytes / 2; ++i)
        data[i] = patternAt(i);
    BackgroundPopulation population;
    population.start(data + 1, bytes - 1);
    for (std::size_t i = bytes / 2; i < bytes; ++i)
        data[i] = patternAt(i);
    population.wait();
    EXPECT_TRUE(population.done());
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < bytes; ++i)
        wrong += data[i] != patternAt(i) ? 1 : 0;
    EXPECT_EQ(wrong, 0u);
}

TEST(TouchstoneMemory, ReleaseTakesOnlyWholeHugePagesInside)
{
#if defined(__linux__)
    PrefaultedBuffer buffer(6 * hugePage);
    const auto address = reinterpret_cast<std::uintptr_t>(buffer.data());
    char* const aligned = reinterpret_cast<char*>((address + hugePage - 1) / hugePage * hugePage);
    constexpr std::size_t used = 4 * hugePage;
    for (std::size_t i = 0; i < used; ++i)
        aligned[i] = patternAt(i);
    struct Case
    {
        const char* name;
        std::size_t from;
        std::size_t bytes;
        std::size_t firstReleased; // released: [firstReleased, endReleased)
        std::size_t endReleased;
    };
    // In the order given, on the same memory: a range within one page, one that ends one byte
    // short of a page's end, one that covers two pages from one byte into the page before.
    const Case cases[] = {{"WithinOnePage", 100, hugePage - 200, 0, 0},
                          {"OneByteShort", 3 * hugePage, hugePage - 1, 0, 0},
                          {"TwoWholePagesInside", hugePage - 1, 2 * hugePage + 1, hugePage, 3 * hugePage}};
    std::size_t releasedFrom = 0;
    std::size_t releasedEnd = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dud::touchstone::memory::releaseWholeHugePages(aligned + c.from, c.bytes);
        if (c.endReleased != 0) {
            releasedFrom = c.firstReleased;
            releasedEnd = c.endReleased;
        }
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < used; ++i) {
            const char expected = i >= releasedFrom && i < releasedEnd ? char(0) : patternAt(i);
            wrong += aligned[i] != expected ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0u);
    }
#else
    GTEST_SKIP() << "pages are given back on Linux only";
#endif
}

} // namespace
