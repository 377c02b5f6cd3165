// An owning holder of one value of any type derived from I; copying the holder clones the
// value, moving it transfers the value and leaves the source empty.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>

namespace dud::utils {

// Remembers the value's concrete type only in a function pointer set by the converting
// constructor, whose lambda knows V; copying calls it to clone through I. Value and cloner
// therefore travel together on every copy and move.
template <class I>
class polymorphic
{
public:
    polymorphic() = default;

    // Decaying U first keeps a non-const polymorphic lvalue out of this template, so it goes to
    // the copy constructor.
    template <class U, class V = std::decay_t<U>,
              class = std::enable_if_t<std::is_base_of_v<I, V> && !std::is_same_v<V, polymorphic>>>
    polymorphic(U&& value)
        : m_value(std::make_unique<V>(std::forward<U>(value))),
          m_clone([](const I& source) -> std::unique_ptr<I> { return std::make_unique<V>(static_cast<const V&>(source)); })
    {
    }

    polymorphic(const polymorphic& other)
        : m_value(other.m_value ? other.m_clone(*other.m_value) : nullptr), m_clone(other.m_clone)
    {
    }
    polymorphic(polymorphic&& other) noexcept
        : m_value(std::move(other.m_value)), m_clone(other.m_clone)
    {
    }
    polymorphic& operator=(const polymorphic& other)
    {
        if (this != &other) {
            // The clone is made before anything here changes, so if it throws, this holder keeps
            // its old value.
            polymorphic copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    polymorphic& operator=(polymorphic&& other) noexcept
    {
        m_value = std::move(other.m_value);
        m_clone = other.m_clone;
        return *this;
    }
    ~polymorphic() = default;

    bool isEmpty() const { return !m_value; }
    explicit operator bool() const { return static_cast<bool>(m_value); }
    I* get() { return m_value.get(); }
    const I* get() const { return m_value.get(); }
    I* operator->() { return get(); }
    const I* operator->() const { return get(); }
    I& operator*() { return *m_value; }
    const I& operator*() const { return *m_value; }
    void reset() { m_value.reset(); }

private:
    std::unique_ptr<I> m_value;
    // Null or left over while m_value is empty, so copying tests m_value before calling it.
    std::unique_ptr<I> (*m_clone)(const I&) = nullptr;
};

} // namespace dud::utils
