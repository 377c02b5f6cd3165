#pragma once
// Large buffers for a first read. A fresh process gets new memory page by page, and on a
// virtual machine the first touch of each small page can cost more than parsing the bytes it
// holds; a huge page costs one such fault for 512 small ones. These helpers ask the kernel for
// huge pages where it offers them on request (Linux); elsewhere the memory behaves as usual.

#include "helperthread.h"

#include <QList>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <type_traits>
#include <utility>

namespace dud::touchstone::memory {

// An uninitialized byte buffer, backed by huge pages where the kernel offers them.
class PrefaultedBuffer
{
public:
    // Throws std::bad_alloc when the memory cannot be had.
    explicit PrefaultedBuffer(std::size_t bytes);
    ~PrefaultedBuffer();
    PrefaultedBuffer(const PrefaultedBuffer&) = delete;
    PrefaultedBuffer& operator=(const PrefaultedBuffer&) = delete;

    char* data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    char* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_mapped = 0; // bytes mapped directly, 0 when taken from the heap
};

// Faults in the pages of a range on a thread of its own, so that the thread that writes them
// later finds them ready: a fresh page costs a fault and a clearing (and on a busy system the
// search for a free huge page can take milliseconds), which the kernel then does for the helper
// while the caller goes on. The contents of the range stay as they are, so the caller may write
// into it at any time. Where the system cannot do it, done() turns true at once.
class BackgroundPopulation
{
public:
    BackgroundPopulation() = default;
    ~BackgroundPopulation() { wait(); }
    BackgroundPopulation(const BackgroundPopulation&) = delete;
    BackgroundPopulation& operator=(const BackgroundPopulation&) = delete;

    // Starts on [begin, begin + bytes) after waiting for an earlier range.
    void start(void* begin, std::size_t bytes);
    // True once the pages are in (or the work was given up).
    bool done() const { return m_done.load(std::memory_order_acquire); }
    void wait();

private:
    friend class dud::touchstone::HelperThread;
    void operator()(); // the helper's work

    HelperThread m_thread;
    std::uintptr_t m_first = 0;
    std::size_t m_length = 0;
    std::atomic<bool> m_done{true};
};

// Gives back the whole huge pages inside [begin, begin + bytes), whose contents are not needed
// any more (they read as zeros afterwards); the partly covered pages at both ends stay.
void releaseWholeHugePages(void* begin, std::size_t bytes);

namespace detail {
// The size of the huge pages asked for.
inline constexpr std::size_t hugePageBytes = std::size_t(2) << 20;
// A block for a list's header and `bytes` of elements, freed with std::free as the list frees
// it; huge-page aligned and advised when `bytes` is large, and then rounded up to whole huge
// pages: `length`, where given, tells the bytes usable (0 for a block of the usual heap). Null
// when memory is short.
void* allocateListBlock(std::size_t headerBytes, std::size_t bytes, std::size_t* length = nullptr) noexcept;
} // namespace detail

// A list of `size` elements with room for `capacity` (size <= capacity), its storage on huge
// pages when large. The elements are not initialized on that path (T is trivially copyable):
// their pages are first touched where they are written, by whichever thread writes them.
template <typename T> QList<T> reservedList(qsizetype capacity, qsizetype size = 0)
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    using Data = QTypedArrayData<T>;
    constexpr std::size_t header = sizeof(QArrayData);
    static_assert(alignof(T) <= header, "elements start right after the header");
    void* block = detail::allocateListBlock(header, static_cast<std::size_t>(capacity) * sizeof(T));
    if (!block) {
        QList<T> list;
        list.reserve(capacity);
        list.resize(size);
        return list;
    }
    // The header as QArrayData::allocate writes it: the list frees the block with std::free
    // and may grow it with std::realloc.
    auto* data = static_cast<Data*>(block);
    data->ref_.storeRelaxed(1);
    data->flags = QArrayData::CapacityReserved;
    data->alloc = capacity;
    T* elements = reinterpret_cast<T*>(static_cast<char*>(block) + header);
    return QList<T>(QArrayDataPointer<T>(data, elements, size));
}

// A list as reservedList gives it, sized to its whole capacity (elements not initialized), in a
// block of one huge page whose last `scratchBytes` are left to the caller (`scratch`): a read
// buffer then shares the page that the list's first elements take, instead of a fresh page of
// its own (each costs a clearing of 2 MiB on its first touch). The capacity is what the rest of
// the page holds. The scratch room is valid as long as this block lives: while the list or a
// copy sharing it is neither destroyed nor grown. Empty, with `scratch` null, where huge pages
// are not used or the memory cannot be had.
template <typename T> QList<T> listWithScratch(std::size_t scratchBytes, char*& scratch)
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    using Data = QTypedArrayData<T>;
    constexpr std::size_t header = sizeof(QArrayData);
    scratch = nullptr;
    if (scratchBytes + header + sizeof(T) > detail::hugePageBytes)
        return {};
    const qsizetype capacity =
        static_cast<qsizetype>((detail::hugePageBytes - scratchBytes - header) / sizeof(T));
    void* block =
        detail::allocateListBlock(header, static_cast<std::size_t>(capacity) * sizeof(T) + scratchBytes);
    if (!block)
        return {};
    auto* data = static_cast<Data*>(block);
    data->ref_.storeRelaxed(1);
    data->flags = QArrayData::CapacityReserved;
    data->alloc = capacity;
    T* elements = reinterpret_cast<T*>(static_cast<char*>(block) + header);
    scratch = static_cast<char*>(block) + (detail::hugePageBytes - scratchBytes);
    return QList<T>(QArrayDataPointer<T>(data, elements, capacity));
}

// Storage for `count` lists of up to `capacity` elements each in one block under one list
// header, so that small lists share huge pages instead of taking one each (a fresh huge page is
// cleared whole on its first touch). While the block is this object's, the elements are
// written through list(i); takeLists then hands it to the lists, which share it as copies of
// one list would (writing into one of them detaches it) and free it with the last of them.
template <typename T> class SharedListBlock
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    static constexpr std::size_t header = sizeof(QArrayData);
    static_assert(alignof(T) <= header, "elements start right after the header");

public:
    SharedListBlock() = default;
    // With at least `extraBytes` of spare room after the lists. Throws std::bad_alloc when the
    // memory cannot be had.
    SharedListBlock(qsizetype count, qsizetype capacity, std::size_t extraBytes = 0)
        : m_count(count), m_capacity(capacity)
    {
        if (count < 0 || capacity < 0 || count > (std::numeric_limits<int>::max)() ||
            (capacity > 0 && count > (std::numeric_limits<qsizetype>::max)() / 2 / capacity /
                                         static_cast<qsizetype>(sizeof(T))))
            throw std::bad_alloc();
        if (extraBytes > (std::numeric_limits<std::size_t>::max)() / 4)
            throw std::bad_alloc();
        // The spare room starts cache-line aligned.
        const std::size_t bytes =
            static_cast<std::size_t>(count * capacity) * sizeof(T) + (extraBytes != 0 ? 64 + extraBytes : 0);
        m_block = detail::allocateListBlock(header, bytes, &m_length);
        if (!m_block) {
            m_block = std::malloc(header + bytes);
            m_length = header + bytes;
        }
        if (!m_block)
            throw std::bad_alloc();
    }
    ~SharedListBlock() { std::free(m_block); }
    SharedListBlock(SharedListBlock&& other) noexcept
        : m_block(std::exchange(other.m_block, nullptr)), m_count(std::exchange(other.m_count, 0)),
          m_capacity(std::exchange(other.m_capacity, 0)), m_length(std::exchange(other.m_length, 0))
    {}
    SharedListBlock& operator=(SharedListBlock&& other) noexcept
    {
        std::swap(m_block, other.m_block);
        std::swap(m_count, other.m_count);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_length, other.m_length);
        return *this;
    }
    SharedListBlock(const SharedListBlock&) = delete;
    SharedListBlock& operator=(const SharedListBlock&) = delete;

    qsizetype count() const { return m_count; }
    qsizetype capacity() const { return m_capacity; }
    // The elements of list i; null when there is no block.
    T* list(qsizetype i) const
    {
        return m_block ? reinterpret_cast<T*>(static_cast<char*>(m_block) + header) + i * m_capacity
                       : nullptr;
    }
    // The room that rounding the block up to whole huge pages left after the lists (on the
    // page of their last elements, so no further page), cache-line aligned: its bytes, and its
    // start (null where there is none). Valid while the block is this object's or its lists'.
    std::size_t spareBytes() const
    {
        const std::size_t used = spareOffset();
        return m_block && used < m_length ? m_length - used : 0;
    }
    char* spare() const { return spareBytes() != 0 ? static_cast<char*>(m_block) + spareOffset() : nullptr; }
    // The `count` lists, each of its first `size` elements (size <= capacity); the block is
    // theirs from now on, and this object is left empty.
    QList<QList<T>> takeLists(qsizetype size)
    {
        QList<QList<T>> lists;
        if (!m_block || m_count == 0)
            return lists;
        lists.reserve(m_count);
        // The header as QArrayData::allocate writes it, held once by each list: each sees the
        // lists before its own as free room at its beginning and those after as room at its end,
        // which it may use once it holds the block alone.
        auto* data = static_cast<QTypedArrayData<T>*>(m_block);
        data->ref_.storeRelaxed(static_cast<int>(m_count));
        data->flags = QArrayData::CapacityReserved;
        data->alloc = m_count * m_capacity;
        for (qsizetype i = 0; i < m_count; ++i)
            lists.append(QList<T>(QArrayDataPointer<T>(data, list(i), size)));
        m_block = nullptr;
        m_count = 0;
        m_capacity = 0;
        m_length = 0;
        return lists;
    }

private:
    std::size_t spareOffset() const
    {
        return (header + static_cast<std::size_t>(m_count * m_capacity) * sizeof(T) + 63) / 64 * 64;
    }

    void* m_block = nullptr;
    qsizetype m_count = 0;
    qsizetype m_capacity = 0;
    std::size_t m_length = 0; // the bytes of a block rounded up to huge pages, else 0
};

} // namespace dud::touchstone::memory
