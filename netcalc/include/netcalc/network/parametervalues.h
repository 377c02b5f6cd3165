#pragma once
// The values of one network parameter, one per frequency: a list of complex numbers whose copies
// share their storage until one of them is written (the copy written then takes a storage of its
// own, of this list's size). Each list owns its storage alone: writing into one parameter of a
// network never copies another.
// Unlike QList, growing for values that are about to be written (resizeForOverwrite) leaves
// them unset, so that a file reader's threads are the first to touch the pages they fill.

#include <complex>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <span>

namespace dud {

class ParameterValues
{
public:
    using value_type = std::complex<double>;

    ParameterValues() = default;
    ParameterValues(std::initializer_list<value_type> values);

    std::size_t size() const { return m_storage ? m_storage->size : 0; }
    bool empty() const { return size() == 0; }
    std::size_t capacity() const { return m_storage ? m_storage->capacity : 0; }

    const value_type* constData() const { return m_storage ? m_storage->values : nullptr; }
    std::span<const value_type> values() const { return {constData(), size()}; }
    const value_type& operator[](std::size_t index) const { return m_storage->values[index]; }
    // Writable values: a storage shared with copies is copied first.
    value_type* data();
    std::span<value_type> values() { return {data(), size()}; }

    void append(value_type value);
    // Room for `count` values without a further allocation.
    void reserve(std::size_t count);
    // Values beyond the size given are dropped; new ones are zero.
    void resize(std::size_t count);
    // Like resize, but new values are left unset: the caller writes each before it is read.
    void resizeForOverwrite(std::size_t count);
    // Gives back room beyond the size.
    void squeeze();
    void clear() { m_storage.reset(); }

    friend bool operator==(const ParameterValues& a, const ParameterValues& b);

private:
    struct Storage
    {
        explicit Storage(std::size_t capacity);
        ~Storage();
        Storage(const Storage&) = delete;
        Storage& operator=(const Storage&) = delete;

        std::size_t size = 0;
        std::size_t capacity = 0;
        value_type* values = nullptr; // not initialized beyond size
    };

    // A storage of this list alone with room for `capacity` (at least the size).
    void reallocate(std::size_t capacity);
    // Makes the storage this list's alone.
    void detach();

    std::shared_ptr<Storage> m_storage;
};

} // namespace dud
