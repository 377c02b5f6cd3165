#include <modhost/objectpool.h>
#include <modhost/objectpool_p.h>

namespace Modhost {

ObjectPool::ObjectPool() : ObjectPool(nullptr) {}

ObjectPool::ObjectPool(QObject* parent) : ObjectPool(std::make_unique<ObjectPoolPrivate>(), parent) {}

ObjectPool::ObjectPool(std::unique_ptr<ObjectPoolPrivate> dd, QObject* parent)
    : QObject(parent), d(std::move(dd))
{}

// Only the list goes: the pool never owns what it lends.
ObjectPool::~ObjectPool() = default;

void ObjectPool::add(QObject* object)
{
    if (!object || d->objects.contains(object))
        return;
    d->objects.append(object);
    // A destroyed object leaves the pool at once, without objectRemoved.
    connect(object, &QObject::destroyed, this, [this, object] { d->objects.removeOne(object); });
    emit objectAdded(object);
}

bool ObjectPool::remove(QObject* object)
{
    if (!object || !d->objects.removeOne(object))
        return false;
    disconnect(object, nullptr, this, nullptr);
    emit objectRemoved(object);
    return true;
}

QList<QObject*> ObjectPool::allObjects() const
{
    return d->objects;
}

} // namespace Modhost

#include <modhost/moc_objectpool.cpp>
