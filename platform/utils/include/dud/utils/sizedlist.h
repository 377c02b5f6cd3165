// Lists made at a size with their allocation checked. Qt's sized constructors (QList(n),
// QList(n, value)) write into whatever the allocator gave without looking, so a list that cannot be
// had ends the program at its first element; growing an empty list by resize() throws
// std::bad_alloc instead, which the program's handlers turn into dropped work.
#pragma once

#include <QList>

#include <new>

namespace dud::utils {

template <class T> QList<T> sizedList(qsizetype size, const T& value = T())
{
    QList<T> list;
    if (size > 0)
        list.resize(size, value);
    return list;
}

// Makes the list its own (shared storage copied) with the allocation checked: Qt copies shared
// storage without looking at what the allocator gave, so whether the memory is there is asked
// first (std::bad_alloc when it is not).
template <class T> void detachChecked(QList<T>& list)
{
    if (list.isDetached())
        return;
    ::operator delete(::operator new(sizeof(T) * static_cast<std::size_t>(list.size()) + 64));
    list.detach();
}

} // namespace dud::utils
