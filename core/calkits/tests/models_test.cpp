// Connector table models and frequency grid mapping.
#include <dud/core/calkits/connectortablemodels.h>
#include <dud/core/calkits/frequencygrid.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace dud::core;
using Media = ConnectorEnums::MediaType;

namespace {

// Members are built in declaration order, and the controller takes the collection's address and
// the temporary directory's path, so it must stay last. On teardown it goes first, while both
// still exist.
class Tables : public ::testing::Test
{
protected:
    Tables() : controller(&collection, home.path(), nullptr) {}

    QTemporaryDir home;
    ConnectorCollection collection;
    ConnectorController controller;
};

class Grid : public dud::vna::IFrequencyPoints
{
public:
    // Not explicit, so the case table can write a grid as plain braces; empty braces give size 0.
    // A bad index makes at() throw std::out_of_range, even a negative one, since it becomes a huge
    // size_t.
    Grid(std::initializer_list<double> values) : m_values(values) {}
    int size() const override { return static_cast<int>(m_values.size()); }
    double at(int index) const override { return m_values.at(static_cast<std::size_t>(index)); }

private:
    std::vector<double> m_values;
};

} // namespace

TEST_F(Tables, MediaFilterShowsTheChosenMedia)
{
    // In fatal mode a tester aborts the run when a model breaks the item model contract, so the
    // filter changes and the insertion below are checked for their row signals too.
    QAbstractItemModelTester collectionTester(&collection,
                                              QAbstractItemModelTester::FailureReportingMode::Fatal);
    ConnectorsMediaProxyModel media(&collection);
    QAbstractItemModelTester tester(&media, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(media.rowCount(), 13);
    QSignalSpy changed(&media, &ConnectorsMediaProxyModel::proxyMediaChanged);
    media.setProxyMedia({Media::Waveguide});
    EXPECT_EQ(media.rowCount(), 5);
    EXPECT_EQ(media.findIndex("WR137"), 0);
    EXPECT_EQ(media.findIndex("3.5 mm"), -1);
    // Setting the same media again must not signal, so the count stays at 1. The wider set then
    // gives the 13 rows seen at the start plus 5 waveguides, 18, and the connector added later
    // passes the filter as row number 19.
    media.setProxyMedia({Media::Waveguide});
    EXPECT_EQ(changed.count(), 1);
    media.setProxyMedia({Media::Coaxial, Media::Waveguide});
    EXPECT_EQ(media.rowCount(), 18);
    controller.addConnector(std::make_unique<WaveguideConnectorSpecification>("W"));
    EXPECT_EQ(media.rowCount(), 19);
}

TEST_F(Tables, CoaxialTableColumnsAndRefresh)
{
    ConnectorsMediaProxyModel media(&collection);
    CoaxialConnectorsTableModel table;
    table.setSourceModel(&media);
    QAbstractItemModelTester tester(&table, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(table.rowCount(), 13);
    EXPECT_EQ(table.columnCount(), 5);
    EXPECT_EQ(table.headerData(2, Qt::Horizontal).toString(), "Max Frequency");
    EXPECT_EQ(table.headerData(3, Qt::Horizontal).toString(), "");
    EXPECT_FALSE(table.index(13, 0).isValid());
    EXPECT_FALSE(table.index(0, 5).isValid());
    EXPECT_EQ(table.index(0, 0).data().toString(), "0.8 mm");
    EXPECT_TRUE(table.index(0, 3).data().toBool());

    // Editing a user connector refreshes its own cell, also after an earlier row was removed.
    controller.addConnector(std::make_unique<CoaxialConnectorSpecification>("U1", false, 50, 1e9));
    controller.addConnector(std::make_unique<CoaxialConnectorSpecification>("U2", false, 50, 1e9));
    // U1 lands in row 13 and U2 in row 14; removing U1 moves U2 up to 13, so a row remembered from
    // insertion would be wrong. The controller takes a position in the collection, not in the
    // filtered table, hence indexOf.
    controller.removeConnector(collection.indexOf(collection.find("U1")));
    auto* u2 = qobject_cast<CoaxialConnectorSpecification*>(
        const_cast<ConnectorWrapper*>(collection.find("U2"))->connector());
    QSignalSpy data(&table, &QAbstractItemModel::dataChanged);
    u2->setImpedance(75);
    ASSERT_EQ(data.count(), 1);
    const QModelIndex cell = data.at(0).at(0).toModelIndex();
    EXPECT_EQ(cell.row(), 13);
    EXPECT_EQ(cell.column(), 1);
    EXPECT_EQ(cell.data().toDouble(), 75);
    data.clear();
    u2->setIsGenderless(true);
    ASSERT_EQ(data.count(), 1);
    EXPECT_EQ(data.at(0).at(0).toModelIndex().column(), 4);
    EXPECT_TRUE(table.index(13, 4).data().value<CoaxialTableInfo>().isGenderless);
}

TEST_F(Tables, WaveguideAndNonCoaxialTables)
{
    ConnectorsMediaProxyModel waveguides(&collection);
    waveguides.setProxyMedia({Media::Waveguide});
    WaveguideConnectorsTableModel guides;
    guides.setSourceModel(&waveguides);
    QAbstractItemModelTester guideTester(&guides, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(guides.columnCount(), 6);
    EXPECT_EQ(guides.index(0, 1).data().toDouble(), 0.0348488);
    EXPECT_EQ(guides.index(0, 5).data().value<WaveguideTableInfo>().status, ConnectorEnums::Status::Valid);

    ConnectorsMediaProxyModel others(&collection);
    others.setProxyMedia({Media::NonCoaxial});
    NonCoaxialConnectorsTableModel table;
    table.setSourceModel(&others);
    QAbstractItemModelTester tester(&table, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Added after the table got its source, so the second row shows that insertions travel from
    // the collection through the proxy into the table.
    controller.addConnector(std::make_unique<NonCoaxialConnectorSpecification>("G", true, 1e9, 2e9));
    ASSERT_EQ(table.rowCount(), 2);
    EXPECT_EQ(table.index(0, 1).data().toString(), "Male, Female");
    EXPECT_EQ(table.index(1, 1).data().toString(), "Genderless");
    EXPECT_FALSE(table.index(1, 4).data().toBool());
    // A source change rebuilds the table.
    table.setSourceModel(&waveguides);
    // With waveguides as source, the first cell must read as an invalid QVariant instead of the
    // connector name it held before.
    EXPECT_EQ(table.index(0, 0).data(), QVariant());
}

TEST(FrequencyGrid, MapsTargetFrequenciesOntoTheSource)
{
    struct Case
    {
        const char* name;
        Grid source;
        Grid target;
        // An entry is a fraction, a lower and an upper source index. On {1e9, 2e9, 3e9} a target
        // of 1.5e9 gives {0.5, 0, 1}. An exact hit after the first point is the end of the
        // interval below it, so 3e9 gives {1, 1, 2}. Outside the source both indexes are the
        // nearest edge with fraction 0, so 4e9 gives {0, 2, 2}.
        std::vector<FrequencyMapEntry> expected;
    };
    const Case cases[] = {
        {"inside and outside",
         {1e9, 2e9, 3e9},
         {0.5e9, 1e9, 1.5e9, 3e9, 4e9},
         {{0, 0, 0}, {0, 0, 0}, {0.5, 0, 1}, {1, 1, 2}, {0, 2, 2}}},
        {"below", {1e9, 2e9}, {1, 2}, {{0, 0, 0}, {0, 0, 0}}},
        {"above", {1e9, 2e9}, {3e9, 4e9}, {{0, 1, 1}, {0, 1, 1}}},
        {"single source point", {1e9}, {0.5e9, 1e9, 2e9}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
        {"identical", {1, 2, 3}, {1, 2, 3}, {{0, 0, 0}, {1, 0, 1}, {1, 1, 2}}},
        {"empty target", {1, 2}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<FrequencyMapEntry> map;
        EXPECT_TRUE(commonFrequencyRange(c.source, c.target, map));
        EXPECT_EQ(map, c.expected);
    }
    std::vector<FrequencyMapEntry> map;
    // An empty source fails and leaves the map empty, whereas the empty target above succeeds with
    // an empty map.
    EXPECT_FALSE(commonFrequencyRange(Grid{}, Grid{1, 2}, map));
    EXPECT_TRUE(map.empty());
}
