// A non-owning reference that may be empty. For a QObject target it notices the target's
// destruction; for any other target it is a plain pointer.
#pragma once

#include <QObject>
#include <QPointer>
#include <type_traits>

namespace dud::utils {

namespace details {
template <class T>
constexpr bool isQObject = std::is_base_of_v<QObject, std::remove_const_t<T>>;
}

// T must be complete where an Association<T> is instantiated.
template <class T>
class Association
{
    using Storage = std::conditional_t<details::isQObject<T>, QPointer<T>, T*>;

public:
    Association() = default;
    Association(std::nullptr_t) {}
    Association(T* target) : m_target(target) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*> && !std::is_same_v<U, T>>>
    Association(const Association<U>& other) : m_target(other.get())
    {
    }

    T* get() const
    {
        if constexpr (details::isQObject<T>)
            return m_target.data();
        else
            return m_target;
    }
    bool isAlive() const { return get() != nullptr; }
    bool isNull() const { return get() == nullptr; }
    explicit operator bool() const { return isAlive(); }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }

    void reset() { m_target = nullptr; }

    template <class U>
    friend bool operator==(const Association& a, const Association<U>& b) { return a.get() == b.get(); }
    friend bool operator==(const Association& a, const T* b) { return a.get() == b; }

private:
    Storage m_target = nullptr;
};

template <class T>
Association(T*) -> Association<T>;

} // namespace dud::utils
