// Lists made at a size with their allocation checked. Qt's sized constructors (QList(n),
// QList(n, value)) write into whatever the allocator gave without looking, so a list that cannot be
// had ends the program at its first element; growing an empty list by resize() throws
// std::bad_alloc instead, which the program's handlers turn into dropped work.
#pragma once

#include <QList>

#include <algorithm>
#include <new>

namespace dud::utils {

template <class T> QList<T> sizedList(qsizetype size, const T& value = T())
{
    QList<T> list;
    if (size > 0)
        list.resize(size, value);
    return list;
}

// A copy of `count` elements from `begin` on (which the list holds) with the allocation checked:
// Qt's mid() writes into whatever the allocator gave.
template <class T> QList<T> checkedMid(const QList<T>& list, qsizetype begin, qsizetype count)
{
    QList<T> part = sizedList<T>(count);
    std::copy_n(list.constBegin() + begin, count, part.begin());
    return part;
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

// Resizes the list, its own afterwards (see detachChecked). Qt keeps the room of a list that
// shrinks: one that comes to hold less than half of what it has room for is copied into a list of
// its new size instead, so that what a larger set-up took is given back with it.
template <class T> void resizeChecked(QList<T>& list, qsizetype size)
{
    size = std::max<qsizetype>(size, 0);
    if (size < list.size() && list.capacity() / 2 > size) {
        QList<T> smaller = checkedMid(list, 0, size);
        list.swap(smaller);
        return;
    }
    detachChecked(list);
    list.resize(size);
}

} // namespace dud::utils
