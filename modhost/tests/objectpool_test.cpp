// The object pool and the category names.
#include <modhost/objectpool.h>
#include <modhost/pluginscaterogies.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(ObjectPoolTest, AddsOnceInOrder)
{
    Modhost::ObjectPool pool;
    QObject first, second;
    QSignalSpy added(&pool, &Modhost::ObjectPool::objectAdded);
    pool.add(&first);
    pool.add(&second);
    // A repeated object and a null are both ignored: the list stays at two entries and no further
    // signal is sent.
    pool.add(&first);
    pool.add(nullptr);
    EXPECT_EQ(pool.allObjects(), (QList<QObject*>{&first, &second}));
    ASSERT_EQ(added.count(), 2);
    EXPECT_EQ(added.at(0).at(0).value<QObject*>(), &first);
}

TEST(ObjectPoolTest, RemoveReportsWhetherTheObjectWasThere)
{
    Modhost::ObjectPool pool;
    QObject lent, stranger;
    pool.add(&lent);
    QSignalSpy removed(&pool, &Modhost::ObjectPool::objectRemoved);
    EXPECT_FALSE(pool.remove(&stranger));
    EXPECT_EQ(removed.count(), 0);
    EXPECT_TRUE(pool.remove(&lent));
    EXPECT_EQ(removed.count(), 1);
    EXPECT_TRUE(pool.allObjects().isEmpty());
    // The second removal finds nothing, so it returns false and the signal count stays at one.
    EXPECT_FALSE(pool.remove(&lent));
    EXPECT_EQ(removed.count(), 1);
}

TEST(ObjectPoolTest, DestroyedObjectLeavesSilently)
{
    Modhost::ObjectPool pool;
    QObject stays;
    auto lent = std::make_unique<QObject>();
    pool.add(lent.get());
    pool.add(&stays);
    QSignalSpy removed(&pool, &Modhost::ObjectPool::objectRemoved);
    // Destroying the object triggers the connection made in add, which takes it off the list
    // without emitting objectRemoved.
    lent.reset();
    EXPECT_EQ(pool.allObjects(), QList<QObject*>{&stays});
    EXPECT_EQ(removed.count(), 0);

    // After remove the pool no longer watches the object: destroying it changes nothing.
    auto removedObject = std::make_unique<QObject>();
    pool.add(removedObject.get());
    ASSERT_TRUE(pool.remove(removedObject.get()));
    // This object is in the pool since the first part, so the call leaves the list as it is.
    pool.add(&stays);
    removedObject.reset();
    EXPECT_EQ(pool.allObjects(), QList<QObject*>{&stays});
}

TEST(ObjectPoolTest, PoolNeverDeletesItsObjects)
{
    auto object = std::make_unique<QObject>();
    QSignalSpy destroyed(object.get(), &QObject::destroyed);
    {
        auto* parent = new QObject;
        auto* pool = new Modhost::ObjectPool(parent);
        pool->add(object.get());
        // The pool is a child of this object and is deleted with it, while the lent object has to
        // survive. It belongs to the unique pointer outside the block, and the spy would count its
        // destruction.
        delete parent;
    }
    EXPECT_EQ(destroyed.count(), 0);
}

TEST(PluginsCaterogiesTest, OneInstanceAndTwoKeys)
{
    // Both calls must give the same address.
    EXPECT_EQ(Modhost::PluginsCaterogies::instance(), Modhost::PluginsCaterogies::instance());
    EXPECT_EQ(Modhost::PluginsCaterogies::corePluginCategoryKey(), QStringLiteral("Core"));
    EXPECT_EQ(Modhost::PluginsCaterogies::extensionPluginCategoryKey(), QStringLiteral("Extension"));

    // Callable as invokables, as QML calls them.
    QString key;
    // The method is looked up by name at run time, so the call fails if the meta-object system
    // does not know it, even though the direct calls above still compile.
    ASSERT_TRUE(QMetaObject::invokeMethod(Modhost::PluginsCaterogies::instance(),
                                          "extensionPluginCategoryKey", Q_RETURN_ARG(QString, key)));
    EXPECT_EQ(key, QStringLiteral("Extension"));
}

} // namespace
