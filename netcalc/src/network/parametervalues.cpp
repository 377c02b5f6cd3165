/*
 * A list of complex values whose copies share one reference-counted storage until one of them is
 * about to change. reallocate sets the capacity and detach ends the sharing; both keep the values.
 * An empty list may have no storage at all, so m_storage can be null. The memory comes from
 * realloc, which lets a list that is the only owner grow without a second block where the
 * allocator can extend it.
 */
#include <netcalc/network/parametervalues.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace dud {

namespace {

// Room for `capacity` values (not initialized), or null for none; `old` is moved there and
// freed where given. Throws std::bad_alloc when the memory cannot be had.
std::complex<double>* allocateValues(std::size_t capacity, std::complex<double>* old = nullptr)
{
    if (capacity == 0) {
        std::free(old);
        return nullptr;
    }
    // Beyond this the byte count would wrap around and a far too small block would be returned.
    if (capacity > std::size_t(-1) / sizeof(std::complex<double>))
        throw std::bad_alloc();
    void* values = std::realloc(old, capacity * sizeof(std::complex<double>));
    // A failed realloc leaves the old block untouched, so the list that owns it still has its
    // values when the exception is thrown.
    if (!values)
        throw std::bad_alloc();
    return static_cast<std::complex<double>*>(values);
}

} // namespace

ParameterValues::Storage::Storage(std::size_t capacity) : capacity(capacity), values(allocateValues(capacity))
{
}

ParameterValues::Storage::~Storage()
{
    std::free(values);
}

ParameterValues::ParameterValues(std::initializer_list<value_type> values)
{
    // Creates a storage object even for zero values, so the accesses below have one.
    reallocate(values.size());
    std::copy(values.begin(), values.end(), m_storage->values);
    m_storage->size = values.size();
}

ParameterValues::value_type* ParameterValues::data()
{
    detach();
    return m_storage ? m_storage->values : nullptr;
}

void ParameterValues::append(value_type value)
{
    const std::size_t count = size();
    if (count == capacity())
        reallocate(std::max<std::size_t>(4, 2 * count));
    else
        detach();
    m_storage->values[count] = value;
    m_storage->size = count + 1;
}

void ParameterValues::reserve(std::size_t count)
{
    if (count > capacity())
        reallocate(count);
}

void ParameterValues::resize(std::size_t count)
{
    const std::size_t old = size();
    resizeForOverwrite(count);
    if (count > old)
        std::fill(m_storage->values + old, m_storage->values + count, value_type());
}

void ParameterValues::resizeForOverwrite(std::size_t count)
{
    if (count == size())
        return;
    if (count > capacity())
        reallocate(count);
    else
        detach();
    m_storage->size = count;
}

void ParameterValues::squeeze()
{
    // An empty list drops its storage object entirely.
    if (empty())
        m_storage.reset();
    else if (capacity() != size())
        reallocate(size());
}

bool operator==(const ParameterValues& a, const ParameterValues& b)
{
    // Compares values, not storage, so a list that holds a NaN is unequal even to its own copy.
    return std::ranges::equal(a.values(), b.values());
}

void ParameterValues::reallocate(std::size_t capacity)
{
    // Never below the current size, so no request can cut off values.
    capacity = std::max(capacity, size());
    if (m_storage && m_storage.use_count() == 1) {
        // This list's alone: resized where it is, or moved by the allocator.
        std::atomic_thread_fence(std::memory_order_acquire);
        m_storage->values = allocateValues(capacity, m_storage->values);
        m_storage->capacity = capacity;
        return;
    }
    // The new block is complete before m_storage is replaced: size() still reads the old one, and
    // a failed allocation leaves this list unchanged.
    auto storage = std::make_shared<Storage>(capacity);
    if (const std::size_t count = size(); count != 0)
        std::memcpy(static_cast<void*>(storage->values), m_storage->values, count * sizeof(value_type));
    storage->size = size();
    m_storage = std::move(storage);
}

void ParameterValues::detach()
{
    if (!m_storage)
        return;
    if (m_storage.use_count() != 1) {
        reallocate(size());
        return;
    }
    // The copies that shared the storage are gone: their reads of it come before the writes
    // that follow.
    std::atomic_thread_fence(std::memory_order_acquire);
}

} // namespace dud
