// The private data of ObjectPool, for classes that derive from it.
#pragma once

#include <QList>
#include <QObject>

namespace Modhost {

class ObjectPoolPrivate
{
public:
    virtual ~ObjectPoolPrivate() = default;

    QList<QObject*> objects;
};

} // namespace Modhost
