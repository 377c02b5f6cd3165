// The registry through which plug-ins lend objects to each other; it owns none of them.
#pragma once

#include <QList>
#include <QObject>

#include <memory>

namespace Modhost {

class ObjectPoolPrivate;

class ObjectPool : public QObject
{
    Q_OBJECT

public:
    ObjectPool();
    explicit ObjectPool(QObject* parent);
    ~ObjectPool() override;

    // Appends the object unless it is already there; watches it for destruction.
    void add(QObject* object);
    // False when absent; otherwise forgets it and cuts its connections to the pool.
    bool remove(QObject* object);
    // A copy, in order of addition.
    QList<QObject*> allObjects() const;

signals:
    void objectAdded(QObject* object);
    void objectRemoved(QObject* object);

protected:
    ObjectPool(std::unique_ptr<ObjectPoolPrivate> d, QObject* parent);

    std::unique_ptr<ObjectPoolPrivate> d;
};

} // namespace Modhost
