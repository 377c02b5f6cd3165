// A pointer that is never null: checked once at construction.
#pragma once

#include <QtGlobal>
#include <cstddef>
#include <type_traits>
#include <utility>

namespace dud {

template <class P>
class not_null
{
public:
    // Constructible, not convertible, so types with an explicit operator bool, such as smart
    // pointers, qualify.
    static_assert(std::is_constructible_v<bool, P>, "not_null needs a pointer-like type");

    template <class U, class = std::enable_if_t<std::is_convertible_v<U, P>>>
    constexpr not_null(U&& pointer) : m_pointer(std::forward<U>(pointer))
    {
        // Tests the stored member, since the argument may have been moved from by now.
        if (!m_pointer)
            qFatal("dud::not_null: constructed from a null pointer");
    }
    // Needs no second check: the source was checked when it was built.
    template <class U, class = std::enable_if_t<std::is_convertible_v<U, P>>>
    constexpr not_null(const not_null<U>& other) : m_pointer(other.get())
    {
    }
    // Turns a literal nullptr into a compile error instead of a fatal message at run time.
    not_null(std::nullptr_t) = delete;
    not_null& operator=(std::nullptr_t) = delete;

    // Returns a copy, so P must be copyable for this to compile.
    constexpr P get() const { return m_pointer; }
    constexpr operator P() const { return m_pointer; }
    constexpr decltype(auto) operator->() const { return get(); }
    constexpr decltype(auto) operator*() const { return *get(); }

    template <class U>
    friend constexpr bool operator==(const not_null& a, const not_null<U>& b) { return a.get() == b.get(); }
    template <class U>
    friend constexpr bool operator==(const not_null& a, const U* b) { return a.get() == b; }

private:
    P m_pointer;
};

// Lets not_null(p) deduce P from a raw pointer; the constructor's own U says nothing about P.
template <class T>
not_null(T*) -> not_null<T*>;

} // namespace dud
