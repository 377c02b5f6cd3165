#pragma once
// Large buffers for a first read. A fresh process gets new memory page by page, and on a
// virtual machine the first touch of each small page can cost more than parsing the bytes it
// holds; a huge page costs one such fault for 512 small ones. These helpers ask the kernel for
// huge pages where it offers them on request (Linux); elsewhere the memory behaves as usual.

#include <QList>

#include <cstddef>
#include <type_traits>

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

namespace detail {
// A block for a list's header and `bytes` of elements, freed with std::free as the list frees
// it; huge-page aligned and advised when `bytes` is large. Null when memory is short.
void* allocateListBlock(std::size_t headerBytes, std::size_t bytes) noexcept;
// Gives the pages of [begin, end) back to the system (they read as zero afterwards).
void releasePages(void* begin, void* end) noexcept;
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

// Gives back the whole pages of the unused room of a list made by reservedList.
template <typename T> void releaseUnusedRoom(QList<T>& list)
{
    if (list.capacity() <= list.size())
        return;
    T* const begin = list.data();
    detail::releasePages(begin + list.size(), begin + list.capacity());
}

} // namespace dud::touchstone::memory
