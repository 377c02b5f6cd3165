#include <dud/core/channels/abscissasearch.h>
#include <dud/core/channels/dataproviders.h>
#include <dud/core/channels/measurementdatastorage.h>
#include <dud/core/channels/measureparameter.h>
#include <dud/utils/futures.h>

#include <gtest/gtest.h>

#include <pipeline_support.h>

#include <unordered_set>

namespace {

using namespace dud;

using namespace dud::core;
using dud::test::sp;

TEST(AbscissaSearch, PositionsAndResampling)
{
    const ValueAbscissa abscissa({1.0, 2.0, 3.0});
    struct Row
    {
        double x;
        AbscissaPosition expected;
    };
    // A position outside the range gives the nearest end, one between two points gives both
    // indices. The last two rows pin the tolerance: 1e-12 below 2.0 still counts as point 1, 1e-10
    // below does not.
    const Row rows[] = {{0.5, 0}, {1.0, 0}, {1.5, std::pair{0, 1}}, {2.0, 1},
                        {3.0, 2}, {7.0, 2}, {2.0 - 1e-12, 1},       {2.0 - 1e-10, std::pair{0, 1}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.x);
        EXPECT_EQ(lowerBoundAbscissa(abscissa, row.x), row.expected);
    }
    const QList<std::complex<double>> data{{1, 1}, {3, -1}, {5, 0}};
    // Halfway between (1, 1) and (3, -1) lies (2, 0).
    EXPECT_EQ(interpolateAtAbscissa(1.5, abscissa, data), std::complex<double>(2, 0));
    EXPECT_EQ(resampleToAbscissa(abscissa, abscissa, data), data);
    // 0.0 and 4.0 lie outside the source and take its end values. 1.25 is a quarter of the way
    // from the first point to the second: 1 + 0.25 * 2 = 1.5 and 1 - 0.25 * 2 = 0.5.
    const ValueAbscissa finer({0.0, 1.25, 2.5, 4.0});
    const auto resampled = resampleToAbscissa(finer, abscissa, data);
    ASSERT_EQ(resampled.size(), 4);
    EXPECT_EQ(resampled[0], data[0]);
    EXPECT_EQ(resampled[3], data[2]);
    EXPECT_NEAR(std::abs(resampled[1] - std::complex<double>(1.5, 0.5)), 0.0, 1e-12);
}

TEST(MeasureParameters, EqualityHashAndValidity)
{
    MeasureParameter a(constants::scattering(), {1, 0});
    // Built from the id's text instead of the constant: both ways must lead to an equal parameter
    // with an equal hash.
    const MeasureParameter b(dud::id("Core.MeasureType.Scattering"), {1, 0});
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_EQ(std::hash<MeasureParameter>{}(a), qHash(a));
    a.setPorts(sp(0, 1));
    EXPECT_FALSE(a == b);
    EXPECT_NE(qHash(a), qHash(b));
    EXPECT_FALSE(MeasureParameter(constants::scattering(), {-1, 0}).isValid());
    EXPECT_FALSE(MeasureParameter().isValid());
    EXPECT_EQ(constants::staticMeasureParameter(), MeasureParameter(constants::staticData(), {0, 0}));
    // Compares addresses: each call has to return the same object, not an equal copy.
    EXPECT_EQ(&constants::corrEl(), &constants::corrEl());
    // The ports of a were changed above, so a and b are two entries and the second a is a
    // duplicate.
    std::unordered_set<MeasureParameter> set{a, b, a};
    EXPECT_EQ(set.size(), 2u);
}

class Storage : public MeasurementDataStorage
{
public:
    units::UnitType unitType(const MeasureParameter&) const override { return units::UnitType::Plain; }
    std::shared_ptr<vna::IAbscissa> abscissa() const override { return {}; }
    // Every parameter gets the same empty list, as the test looks at subscriptions and not at
    // values.
    DataGuard data(const MeasureParameter&) const override { return DataGuard(m_list, m_mutex); }
    void lockData() const override {}
    void unlockData() const override {}
    bool canSubscribe(const MeasureParameter& p, IPostProcessing*) const override
    {
        // Lets the test provoke a refusal: test port 9 is turned down, 0 and 1 are accepted.
        return p.ports().testPort < 4;
    }
    std::vector<std::tuple<MeasureParameter, int, int>> changes;
    using MeasurementDataStorage::notifyDataChanged;
    using MeasurementDataStorage::notifyDataConfigurationChanged;
    using MeasurementDataStorage::subscribers;

protected:
    void subscribersCountChanged(const MeasureParameter& p, int oldCount, int newCount) override
    {
        changes.emplace_back(p, oldCount, newCount);
    }

private:
    ComplexList m_list;
    mutable std::recursive_mutex m_mutex;
};

class Counter : public IPostProcessing
{
public:
    QFuture<void> onBeginUpdateAbscissa() override { return utils::readyFuture(); }
    QFuture<void> onEndUpdateAbscissa() override { return utils::readyFuture(); }
    QFuture<void> onDataChanged(utils::Segment) override
    {
        ++data;
        // With pending set, the notification stays unfinished until the test finishes the promise.
        return pending ? promise.future() : utils::readyFuture();
    }
    QFuture<void> onDataConfigurationChanged() override { return utils::readyFuture(); }
    int data = 0;
    bool pending = false;
    QPromise<void> promise;
};

TEST(MeasurementDataStorageTable, SubscribeUnsubscribeAndNotify)
{
    Storage storage;
    Counter s1, s2;
    const MeasureParameter s10(constants::scattering(), {1, 0});
    const MeasureParameter s00(constants::scattering(), {0, 0});
    const MeasureParameter t00(constants::testRawType(), {0, 0});
    storage.subscribe(s10, &s1);
    // Subscribing the same pair again must not report another count change, so one entry remains.
    storage.subscribe(s10, &s1);
    ASSERT_EQ(storage.changes.size(), 1u);
    storage.subscribe(s00, &s1);
    storage.subscribe(t00, &s2);
    storage.subscribe({constants::scattering(), {9, 0}}, &s2); // refused
    // One change each for s10, s00 and t00; the refused subscription adds none.
    EXPECT_EQ(storage.changes.size(), 3u);
    EXPECT_TRUE(storage.subscribers({constants::corrEd(), {0, 0}}).empty());

    // Notifying by type reaches every parameter of that type: s1 is told twice, for s10 and s00,
    // while s2 listens to another type and hears nothing.
    EXPECT_TRUE(storage.notifyDataChanged(constants::scattering(), utils::Segment(0, 5)).isFinished());
    EXPECT_EQ(s1.data, 2);
    EXPECT_EQ(s2.data, 0);
    s2.pending = true;
    s2.promise.start();
    // The returned future has to wait for the subscriber's own, so it stays open until s2's
    // promise is finished.
    QFuture<void> waiting = storage.notifyDataChanged(t00, utils::Segment(0, 1));
    EXPECT_FALSE(waiting.isFinished());
    s2.promise.finish();
    EXPECT_TRUE(dud::test::waitFinished(waiting));
    EXPECT_TRUE(waiting.isFinished());

    storage.changes.clear();
    // Without a parameter, the subscriber is removed everywhere: s10 and s00 each go from one
    // subscriber to none.
    storage.unsubscribe(&s1);
    ASSERT_EQ(storage.changes.size(), 2u);
    for (const auto& [p, oldCount, newCount] : storage.changes) {
        EXPECT_EQ(oldCount, 1);
        EXPECT_EQ(newCount, 0);
    }
    EXPECT_TRUE(storage.subscribers(s10).empty());
    EXPECT_TRUE(storage.notifyDataChanged(s10, utils::Segment(0, 1)).isFinished());
}

TEST(DataProviders, SharingAndMissingPairs)
{
    SParameterTable table;
    table[sp(1, 0)] = QList<std::complex<double>>{{1, 0}, {2, 0}};
    // The copy shares its storage with the table, which shows whether an access detaches: reading
    // through the const provider must not, writing through the other must, so the copy keeps 1
    // while the table gets 7.
    const QList<std::complex<double>> copy = table[sp(1, 0)];
    SDataProvider provider(table, 2);
    const auto& constProvider = provider;
    EXPECT_EQ(constProvider(1, 0)[1], std::complex<double>(2, 0));
    EXPECT_TRUE(copy.isSharedWith(table[sp(1, 0)]));
    provider(1, 0)[0] = {7, 0};
    EXPECT_EQ(copy[0], std::complex<double>(1, 0));
    EXPECT_EQ(table[sp(1, 0)][0], std::complex<double>(7, 0));
    // A missing pair throws and must not be inserted on the way, hence the check that the table
    // still has one entry.
    EXPECT_THROW(provider(0, 0), std::out_of_range);
    EXPECT_EQ(table.size(), 1u);

    ReceiverData receivers;
    // The provider keeps the pointer and reads the container at each call, so it sees the three
    // ports and four points that are set only afterwards.
    TDataProvider empty(&receivers);
    EXPECT_EQ(empty.portsCount(), 0);
    EXPECT_THROW(empty(0, 0), std::out_of_range);
    receivers[0].resetPortsCount(3);
    receivers[0].resize(4);
    EXPECT_EQ(empty.portsCount(), 3);
    EXPECT_EQ(empty(2, 0).size(), 4u);
}

} // namespace
