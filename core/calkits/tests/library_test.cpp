// The kit library: predefined kits, user kits on disk, favourites and indices, proxies and the
// automation access.
#include <dud/core/calkits/automationkitlibrary.h>
#include <dud/core/calkits/calibrationkitio.h>
#include <dud/core/calkits/calibrationkitlibrary.h>

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace dud::core;

namespace {

QStringList kitNames(const CalibrationKitCollection& kits)
{
    QStringList list;
    for (const CalibrationKitDecorator* kit : kits)
        list << kit->meta().name();
    return list;
}

QByteArray properties(qint32 version, const QList<std::tuple<QString, bool, qint32>>& entries)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << version << qint32(entries.size());
    for (const auto& [name, favourite, index] : entries) {
        out << name << favourite;
        if (version != 1)
            out << index;
    }
    return bytes;
}

class Library : public ::testing::Test
{
protected:
    Library() : controller(&connectors, home.path(), nullptr) {}

    std::unique_ptr<CalibrationKitLibrary> open()
    {
        return std::make_unique<CalibrationKitLibrary>(&connectors, home.path(), nullptr);
    }

    void writeProperties(const QByteArray& bytes)
    {
        QDir().mkpath(home.filePath("calibration_kits"));
        QFile file(home.filePath("calibration_kits/.internal_properties"));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }

    QTemporaryDir home;
    ConnectorCollection connectors;
    ConnectorController controller;
};

} // namespace

TEST_F(Library, ThePredefinedKitMatchesItsDefinition)
{
    auto library = open();
    ASSERT_EQ(library->kits()->size(), 1);
    CalibrationKitDecorator* j93g = library->kits()->kitByIndex(1);
    ASSERT_NE(j93g, nullptr);
    EXPECT_TRUE(j93g->isPredefined());
    EXPECT_EQ(j93g->meta()->description(), "50 GHz SOLT");
    EXPECT_EQ(j93g->meta()->usedConnectors(), QStringList{"2.4 mm"});

    // The same kit built from its published values writes the resource's bytes exactly.
    CalibrationKit built(&connectors);
    built.meta()->setName("J93G");
    built.meta()->setDescription("50 GHz SOLT");
    built.meta()->setManufacturer("OXA");
    IConnectorSpecification* connector = connectors.find("2.4 mm")->connector();
    const auto female = [](GenderedSpecBasedConnector* c) { c->setGender(ConnectorEnums::Gender::Female); };
    StandardView* openView = built.addStandard();
    auto* open = qobject_cast<OpenStandard*>(openView->standard());
    open->cloneConnector(connector);
    female(open->connector());
    open->tract()->setOffsetDelay(2.8854e-11);
    open->tract()->setOffsetLoss(3e9);
    open->setC0(3.42e-14);
    open->setC1(-7e-26);
    open->setC2(-2e-37);
    open->setC3(5.5e-47);
    openView->setName("Open -F-");
    StandardView* shortView = built.addStandard();
    shortView->setStandardType(StandardViewEnums::StandardType::Short);
    auto* shortStandard = qobject_cast<ShortStandard*>(shortView->standard());
    shortStandard->cloneConnector(connector);
    female(shortStandard->connector());
    shortStandard->tract()->setOffsetDelay(3.0221e-11);
    shortStandard->tract()->setOffsetLoss(3e9);
    shortStandard->setL0(1.1e-12);
    shortView->setName("Short -F-");
    StandardView* loadView = built.addStandard();
    loadView->setStandardType(StandardViewEnums::StandardType::Load);
    auto* load = qobject_cast<LoadMatchedStandard*>(loadView->standard());
    load->cloneConnector(connector);
    female(load->connector());
    loadView->setName("Load -F-");
    StandardView* thruView = built.addStandard();
    thruView->setStandardType(StandardViewEnums::StandardType::Thru);
    auto* thru = qobject_cast<ThruStandard*>(thruView->standard());
    thru->cloneConnector(connector);
    female(thru->connector1());
    female(thru->connector2());
    thru->tract()->setOffsetDelay(1.19483e-10);
    thru->tract()->setOffsetLoss(3e9);
    thruView->setName("Thru -F/F-");
    TRLFamily* trl = built.classes()->trl();
    trl->mainCollection()->unAllocate();
    trl->unallocated()->moveBefore(thruView, openView);

    QFile resource(":/resources/predefinedCalibrationKits/j93g.ckit");
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    const QByteArray golden = resource.readAll();
    EXPECT_EQ(golden.left(12).toHex(), QByteArray("000000010000000800"
                                                  "4a0039"));
    EXPECT_EQ(CalibrationKitIO::toBytes(built).toHex(), golden.toHex());
    EXPECT_EQ(CalibrationKitIO::toBytes(*j93g).toHex(), golden.toHex());
}

TEST_F(Library, UserKitsFavouritesAndIndicesSurviveARestart)
{
    {
        auto library = open();
        CalibrationKitDecorator* a = library->addKit("A", "d", "m", true);
        CalibrationKitDecorator* b = library->addKit();
        EXPECT_EQ(a->kitIndex(), 2);
        EXPECT_EQ(b->meta()->name(), "New Kit");
        EXPECT_EQ(library->addKit("", "d", "m")->meta()->name(), "New Kit (1)");
        b->addStandard();
        library->kits()->kitByIndex(1)->setFavourite(true);
        library->kits()->kitByIndex(1)->setKitIndex(40);
        EXPECT_TRUE(library->hasPendingSave());
        QCoreApplication::processEvents();
        EXPECT_TRUE(QFile::exists(home.filePath("calibration_kits/000002.ckit")));
        // Written while the library is still open: a second library sees them.
        auto reader = open();
        EXPECT_EQ(kitNames(*reader->kits()), (QStringList{"J93G", "A", "New Kit", "New Kit (1)"}));
        EXPECT_EQ(reader->kits()->kitByIndex(40)->meta()->name(), "J93G");
        EXPECT_TRUE(reader->kits()->kitByIndex(40)->isFavourite());
        EXPECT_EQ(reader->kits()->kitByIndex(3)->standards()->size(), 1);
        reader.reset();
        library->removeKit(library->kits()->kitByIndex(4));
    }
    auto library = open();
    EXPECT_EQ(kitNames(*library->kits()), (QStringList{"J93G", "A", "New Kit"}));
    EXPECT_FALSE(QFile::exists(home.filePath("calibration_kits/000002.ckit")));
    EXPECT_TRUE(library->kits()->kitByIndex(2)->isFavourite());
    EXPECT_EQ(library->kits()->kitByIndex(0), nullptr);
}

TEST_F(Library, PropertyFilesOfBothVersionsAndDamage)
{
    writeProperties(properties(1, {{"J93G", true, 0}}));
    {
        auto library = open();
        EXPECT_EQ(library->kits()->at(0, dud::objkit::details::raw_tag)->kitIndex(), 1);
        EXPECT_TRUE(library->kits()->kitByIndex(1)->isFavourite());
    }
    QByteArray damaged = properties(2, {{"J93G", true, 7}});
    damaged.replace(4, 4, QByteArray::fromHex("7fffffff"));
    writeProperties(damaged);
    {
        auto library = open();
        EXPECT_EQ(library->kits()->kitByIndex(7)->meta()->name(), "J93G");
    }
    writeProperties(QByteArray::fromHex("0000"));
    auto library = open();
    EXPECT_EQ(library->kits()->kitByIndex(1)->meta()->name(), "J93G");
}

TEST_F(Library, LoadedKitsTakeUniqueNamesAndTheFreeIndex)
{
    auto library = open();
    const QString path = home.filePath("copy");
    EXPECT_TRUE(library->saveKitToFile(path, library->kits()->kitByIndex(1)));
    library->loadKitFromFile(path + ".ckit");
    library->loadKitFromFile(home.filePath("missing.ckit"));
    ASSERT_EQ(library->kits()->size(), 2);
    CalibrationKitDecorator* copy = library->kits()->kitByIndex(2);
    EXPECT_EQ(copy->meta()->name(), "J93G (1)");
    EXPECT_TRUE(copy->isFavourite());
    EXPECT_FALSE(copy->isPredefined());

    ConnectorCollection otherConnectors;
    EXPECT_EQ(library->addKit(std::make_unique<CalibrationKit>(&otherConnectors)), nullptr);
    EXPECT_EQ(CalibrationKitLibrary::orderKitFiles({"j93g.ckit", "12_x.ckit", "3_y.ckit", "000003.ckit"}),
              (QStringList{"j93g.ckit", "000003.ckit", "3_y.ckit", "12_x.ckit"}));
}

TEST_F(Library, ProxiesFilterAndSort)
{
    auto library = open();
    library->addKit("alpha", "Rosenberger kit", "x", false);
    library->addKit("Beta", "", "Maker", true);
    QAbstractItemModelTester tester(library->kits(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    OrderedCalibrationKitCollection filter;
    filter.setSourceModel(library->kits());
    filter.setSearchWord("roSEN");
    EXPECT_EQ(filter.rowCount(), 1);
    filter.setSearchWord("2.4");
    EXPECT_EQ(filter.rowCount(), 1);
    filter.setSearchWord("");
    filter.setShowOnlyFavourite(true);
    EXPECT_EQ(filter.rowCount(), 1);

    SortedCalibrationKitsProxyModel sorted;
    sorted.setSourceModel(library->kits());
    QAbstractItemModelTester sortedTester(&sorted, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(sorted.index(0, 0).data().toString(), "Beta");
    EXPECT_EQ(sorted.index(1, 0).data().toString(), "alpha");
    EXPECT_EQ(sorted.index(0, 0).data(SortedCalibrationKitsProxyModel::SectionRole).toString(),
              "Favorite Kits");
    library->kits()->kitByIndex(3)->setFavourite(false);
    EXPECT_FALSE(sorted.index(0, 0).data(SortedCalibrationKitsProxyModel::SectionRole).isValid());
    EXPECT_EQ(sorted.kitAt(0)->meta()->name(), "alpha");
}

TEST_F(Library, AutomationAddsAndRemovesKitsByIndex)
{
    auto library = open();
    AutomationKitLibrary automation(library.get());
    using E = AutomationKitLibrary::ErrorCode;
    EXPECT_EQ(automation.requestAddKit(0).error(), E::InvalidKitIndex);
    EXPECT_EQ(automation.requestAddKit(-3).error().message(),
              "Invalid calibration kit index (must be positive).");
    EXPECT_EQ(automation.requestAddKit(1).error(), E::KitIndexExists);
    EXPECT_TRUE(automation.requestAddKit(100).has_value());
    EXPECT_TRUE(automation.requestAddKit(2).has_value());
    EXPECT_EQ(automation.kitIndices(), (std::vector<int>{1, 2, 100}));
    EXPECT_TRUE(automation.requestRemoveKit(100).has_value());
    EXPECT_EQ(automation.requestRemoveKit(100).error(), E::KitNotFound);
    EXPECT_EQ(automation.requestRemoveKit(1).error(), E::KitIsPredefined);
    EXPECT_EQ(library->kits()->size(), 2);
    EXPECT_EQ(AutomationKitLibrary::errorCategory().message(6), "Unrecognized error code.");
    EXPECT_STREQ(AutomationKitLibrary::errorCategory().name(), "automation kit library");
}

TEST_F(Library, RememberedIndicesSwapWithTheKitThatTookThem)
{
    {
        auto library = open();
        library->addKit("A", "", "");
    }
    // "A" asks for 1, which the predefined kit loaded before it took.
    writeProperties(properties(2, {{"A", false, 1}}));
    auto library = open();
    EXPECT_EQ(library->kits()->kitByIndex(1)->meta()->name(), "A");
    EXPECT_EQ(library->kits()->kitByIndex(2)->meta()->name(), "J93G");
}

TEST_F(Library, UnreadableKitFilesAreSkipped)
{
    {
        auto library = open();
        library->addKit("Good", "", "");
    }
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(home.filePath("calibration_kits/" + name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    };
    write("000007.ckit", QByteArray::fromHex("00000001ffffffff"));
    write("000008.ckit", QByteArray::fromHex("0000000100000000000000000000000007ffffff"));
    write("000009.ckit", QByteArray(1000, '\xff'));
    auto library = open();
    EXPECT_EQ(kitNames(*library->kits()), (QStringList{"J93G", "Good"}));
    library->loadKitFromFile(home.filePath("calibration_kits/000008.ckit"));
    EXPECT_EQ(library->kits()->size(), 2);
}

TEST_F(Library, DestroyingTheLibraryUnderAFilterIsSafe)
{
    auto library = open();
    library->addKit("A", "", "")->addStandard();
    OrderedCalibrationKitCollection filter;
    filter.setSourceModel(library->kits());
    QAbstractItemModelTester tester(&filter, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The kit's standards leave as it is destroyed, which changes its connector list.
    library.reset();
    EXPECT_EQ(filter.rowCount(), 0);
}
