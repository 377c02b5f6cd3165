#include "prefaultedmemory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <system_error>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace dud::touchstone::memory {

namespace {

constexpr std::size_t hugePage = detail::hugePageBytes;
// Below this the usual small pages serve: rounding up to a huge page would waste more than
// the faults cost. On a virtual machine the first touch of a small page costs about a tenth of
// clearing a huge one, so the two break even near 40 KiB.
constexpr std::size_t worthHugePages = std::size_t(64) << 10;

std::size_t roundUp(std::size_t bytes, std::size_t unit)
{
    return (bytes + unit - 1) / unit * unit;
}

} // namespace

PrefaultedBuffer::PrefaultedBuffer(std::size_t bytes) : m_size(bytes)
{
#if defined(__linux__)
    if (bytes >= worthHugePages) {
        const std::size_t length = roundUp(bytes, hugePage);
        void* mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped != MAP_FAILED) {
            madvise(mapped, length, MADV_HUGEPAGE);
            m_data = static_cast<char*>(mapped);
            m_mapped = length;
            return;
        }
    }
#endif
    m_data = new char[bytes == 0 ? 1 : bytes];
}

PrefaultedBuffer::~PrefaultedBuffer()
{
#if defined(__linux__)
    if (m_mapped != 0) {
        munmap(m_data, m_mapped);
        return;
    }
#endif
    delete[] m_data;
}

void BackgroundPopulation::start(void* begin, std::size_t bytes)
{
    wait();
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    if (bytes == 0)
        return;
    // Whole small pages: madvise takes a page-aligned start.
    const auto first = reinterpret_cast<std::uintptr_t>(begin) & ~std::uintptr_t(4095);
    const std::size_t length = reinterpret_cast<std::uintptr_t>(begin) + bytes - first;
    m_first = first;
    m_length = length;
    m_done.store(false, std::memory_order_relaxed);
    if (!m_thread.start(this)) {
        // No thread to be had: the writer faults the pages in itself.
        m_done.store(true, std::memory_order_relaxed);
    }
#else
    (void)begin;
    (void)bytes;
#endif
}

void BackgroundPopulation::operator()()
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // Page by huge page, so that the pages are ready in the order they are written.
    for (std::size_t at = 0; at < m_length; at += hugePage) {
        const std::size_t part = std::min(hugePage, m_length - at);
        if (madvise(reinterpret_cast<void*>(m_first + at), part, MADV_POPULATE_WRITE) != 0)
            break;
    }
#endif
    m_done.store(true, std::memory_order_release);
}

void BackgroundPopulation::wait()
{
    m_thread.join();
    m_done.store(true, std::memory_order_relaxed);
}

void releaseWholeHugePages(void* begin, std::size_t bytes)
{
#if defined(__linux__)
    const auto start = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t first = roundUp(start, hugePage);
    const std::uintptr_t last = (start + bytes) / hugePage * hugePage;
    if (first < last)
        madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
#else
    (void)begin;
    (void)bytes;
#endif
}

namespace detail {

void* allocateListBlock(std::size_t headerBytes, std::size_t bytes, std::size_t* length) noexcept
{
    if (length)
        *length = 0;
#if defined(__linux__)
    if (bytes >= worthHugePages) {
        const std::size_t rounded = roundUp(headerBytes + bytes, hugePage);
        void* block = nullptr;
        if (posix_memalign(&block, hugePage, rounded) != 0)
            return nullptr;
        madvise(block, rounded, MADV_HUGEPAGE);
        if (length)
            *length = rounded;
        return block;
    }
#endif
    (void)headerBytes;
    (void)bytes;
    return nullptr;
}

} // namespace detail

} // namespace dud::touchstone::memory
