// Lists made at a size with their allocation checked. Qt's sized constructors (QList(n),
// QList(n, value)) write into whatever the allocator gave without looking, so a list that cannot be
// had ends the program at its first element; growing an empty list by resize() throws
// std::bad_alloc instead, which the program's handlers turn into dropped work.
#pragma once

#include <QList>

namespace dud::utils {

template <class T> QList<T> sizedList(qsizetype size, const T& value = T())
{
    QList<T> list;
    if (size > 0)
        list.resize(size, value);
    return list;
}

} // namespace dud::utils
