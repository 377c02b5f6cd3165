// Kits: metadata, used connectors, SOLT and TRL classes, and the kit file.
#include <dud/core/calkits/calibrationkitio.h>
#include <dud/core/calkits/connectorspecificationio.h>

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace dud::core;
using Type = StandardViewEnums::StandardType;
using Definition = StandardViewEnums::DefinitionType;

namespace {

// The names come in row order, so comparing the result checks both which standards a class holds
// and the order they stand in.
QStringList names(const ClassCollection* collection)
{
    QStringList list;
    for (int row = 0; row < collection->size(); ++row)
        list << collection->at(row)->name();
    return list;
}

// The kits in the tests are built on a pointer to this fixture's connectors. They are locals of
// the test body, so they are gone before the collection is.
class Kits : public ::testing::Test
{
protected:
    Kits()
    {
        // The order fixes the indices the tests use: 0 is 3.5 mm, 1 is 2.4 mm, 2 is Type-N. It is
        // not alphabetical, so a list left in this order does not pass for a sorted one.
        for (const char* type : {"3.5 mm", "2.4 mm", "Type-N 50 Ω"})
            connectors.append(std::make_unique<ConnectorWrapper>(
                ConnectorEnums::ImportType::Predefined,
                std::make_unique<CoaxialConnectorSpecification>(type, false, 50, 26.5e9)));
    }

    // Adds a standard and sets its type, then its definition, then its name. The name comes last,
    // so no later step here can change it.
    StandardView* add(CalibrationKit& kit, const QString& name, Type type,
                      Definition definition = Definition::OpenModel)
    {
        StandardView* view = kit.addStandard();
        view->setStandardType(type);
        // OpenModel doubles as "not given": the standard then keeps the definition that its type
        // brought along.
        if (definition != Definition::OpenModel)
            view->setDefinitionType(definition);
        view->setName(name);
        return view;
    }

    ConnectorCollection connectors;
};

} // namespace

TEST_F(Kits, MetadataNamesAndErrors)
{
    CalibrationKit kit(&connectors);
    EXPECT_EQ(kit.meta()->name(), "New Kit");
    EXPECT_EQ(kit.meta()->error(), CalibrationKitMetaData::Error::Empty);
    // The spy starts while the kit is already Empty, so it counts just the later changes: Empty to
    // None at the first standard added, None to Empty at the last one removed, two in all.
    QSignalSpy error(kit.meta(), &CalibrationKitMetaData::errorChanged);
    EXPECT_EQ(kit.addStandard()->name(), "Open");
    EXPECT_EQ(kit.addStandard()->name(), "Open (1)");
    EXPECT_EQ(kit.addStandard()->name(), "Open (2)");
    EXPECT_EQ(kit.meta()->error(), CalibrationKitMetaData::Error::None);
    // Row 0 is removed three times because the remaining standards move up after each removal.
    for (int i = 0; i < 3; ++i)
        kit.removeStandard(0);
    // The kit is empty by now, so row 7 does not exist. The call must neither fail nor add a third
    // error change.
    kit.removeStandard(7);
    EXPECT_EQ(kit.meta()->error(), CalibrationKitMetaData::Error::Empty);
    EXPECT_EQ(error.count(), 2);
    kit.meta()->setName("");
    EXPECT_EQ(kit.meta()->name(), "New Kit");
}

TEST_F(Kits, UsedConnectorsAreSortedWithoutDuplicates)
{
    CalibrationKit kit(&connectors);
    QSignalSpy used(kit.meta(), &CalibrationKitMetaData::usedConnectorsChanged);
    StandardView* open = add(kit, "o", Type::Open);
    auto* openStandard = qobject_cast<OpenStandard*>(open->standard());
    openStandard->cloneConnector(connectors[2]->connector());
    // The short keeps the connector it was created with, 3.5 mm, so the two standards use two
    // different types.
    add(kit, "s", Type::Short);
    EXPECT_EQ(kit.meta()->usedConnectors(), (QStringList{"3.5 mm", "Type-N 50 Ω"}));
    // Setting up the standards emits signals too, and their number is not checked. Only the growth
    // from here on counts.
    const int before = used.count();
    // Neither a new gender nor a fresh clone of the same connector changes the list of type names,
    // so neither may be announced.
    openStandard->connector()->setGender(ConnectorEnums::Gender::Female);
    openStandard->cloneConnector(connectors[2]->connector());
    EXPECT_EQ(used.count(), before);
    // The open goes from Type-N to 2.4 mm. The list changes from 3.5 mm, Type-N to 2.4 mm, 3.5 mm
    // with a single signal.
    openStandard->cloneConnector(connectors[1]->connector());
    EXPECT_EQ(kit.meta()->usedConnectors(), (QStringList{"2.4 mm", "3.5 mm"}));
    EXPECT_EQ(used.count(), before + 1);
}

TEST_F(Kits, StandardsJoinTheirPreferredClasses)
{
    CalibrationKit kit(&connectors);
    SOLTFamily* solt = kit.classes()->solt();
    TRLFamily* trl = kit.classes()->trl();
    // In Fatal mode the testers abort at the first inconsistent signal or index, so they check
    // every model change below without further code.
    QAbstractItemModelTester soltTester(solt->mainCollection(),
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester classTester(solt->reflection1(),
                                         QAbstractItemModelTester::FailureReportingMode::Fatal);
    add(kit, "Open", Type::Open);
    add(kit, "Short", Type::Short);
    add(kit, "Load", Type::Load, Definition::LoadMatchedModel);
    add(kit, "Thru", Type::Thru);
    // SOLT gives opens and shorts a class each, the open the second and the short the first, while
    // TRL puts both into one reflection class in the order they were added.
    EXPECT_EQ(names(solt->reflection2()), QStringList{"Open"});
    EXPECT_EQ(names(solt->reflection1()), QStringList{"Short"});
    EXPECT_EQ(names(solt->reflection3()), QStringList{"Load"});
    EXPECT_EQ(names(solt->thru()), QStringList{"Thru"});
    EXPECT_EQ(names(trl->reflection()), (QStringList{"Open", "Short"}));
    EXPECT_EQ(names(trl->matched()), QStringList{"Load"});
    EXPECT_EQ(names(trl->thruLine()), QStringList{"Thru"});
    EXPECT_EQ(solt->unallocated()->size(), 0);

    // A line has no place in SOLT. It gets no class there, not even the unallocated one, which is
    // why it is missing from the counts below.
    StandardView* line = add(kit, "Line", Type::Line);
    EXPECT_FALSE(solt->mainCollection()->classType(line).has_value());
    EXPECT_EQ(names(trl->line()), QStringList{"Line"});
    StandardView* sliding = add(kit, "Sliding", Type::Load, Definition::LoadSlidingModel);
    EXPECT_FALSE(trl->mainCollection()->classType(sliding).has_value());
    EXPECT_EQ(names(solt->reflection3()), (QStringList{"Load", "Sliding"}));
    // Row 3 is "Thru", the fourth standard added. Once it is based on data, TRL no longer holds
    // it, though SOLT still does.
    StandardView* thru = kit.standards()->at(3, dud::objkit::details::raw_tag).get();
    thru->setDefinitionType(Definition::DataBased);
    EXPECT_FALSE(trl->mainCollection()->classType(thru).has_value());

    FamilyCollection* family = solt->mainCollection();
    StandardView* open = kit.standards()->at(0, dud::objkit::details::raw_tag).get();
    // An open does not fit the thru class, so the change is refused and the open stays where it
    // was.
    EXPECT_FALSE(family->set(family->rowOf(open), SOLTCollection::Thru, FamilyCollection::Class));
    EXPECT_EQ(family->classType(open), SOLTCollection::Reflection2);
    // A new type moves the standard to the class preferred for that type. It joins at the end,
    // behind "Short".
    open->setStandardType(Type::Short);
    EXPECT_EQ(names(solt->reflection1()), (QStringList{"Short", "Open"}));

    family->unAllocate();
    // Six standards less the line, which SOLT does not hold, leave five.
    EXPECT_EQ(solt->unallocated()->size(), 5);
    family->autoAllocate();
    EXPECT_EQ(solt->unallocated()->size(), 0);
    // The list is the whole new membership of the class, not an addition to it. An empty list
    // therefore empties the class.
    family->assignClass(QModelIndexList{}, SOLTCollection::Reflection1);
    EXPECT_EQ(solt->reflection1()->size(), 0);
    // A standard that left its class still has a position, with class type 0. The line has no
    // position in SOLT at all.
    EXPECT_EQ(solt->position(open)->classType, 0);
    EXPECT_FALSE(solt->position(line).has_value());
}

TEST_F(Kits, OrderWithinAClass)
{
    CalibrationKit kit(&connectors);
    for (const char* name : {"a", "b", "c", "d"})
        add(kit, name, Type::Short);
    ClassCollection* shorts = kit.classes()->solt()->reflection1();
    QAbstractItemModelTester tester(shorts, QAbstractItemModelTester::FailureReportingMode::Fatal);
    const auto view = [&](int row) { return shorts->at(row); };
    // The pointers are taken before the first move, since a row number means another standard
    // after it.
    StandardView* a = view(0);
    StandardView* b = view(1);
    StandardView* c = view(2);
    StandardView* d = view(3);
    QSignalSpy moved(shorts, &QAbstractItemModel::rowsMoved);
    // Three moves that change nothing: "a" is already right before "b", a standard cannot go
    // before itself, and "d" is already last. Qt does not accept moving a row onto its own place,
    // so no move may be announced.
    shorts->moveBefore(a, b);
    shorts->moveBefore(a, a);
    shorts->moveToEnd(d);
    EXPECT_EQ(moved.count(), 0);
    shorts->moveBefore(d, b);
    EXPECT_EQ(names(shorts), (QStringList{"a", "d", "b", "c"}));
    shorts->moveToEnd(a);
    EXPECT_EQ(names(shorts), (QStringList{"d", "b", "c", "a"}));
    // From d, b, c, a the first call gives a, d, b, c. The second finds "d" already right before
    // "b" and leaves the order alone.
    shorts->moveBefore(a, d);
    shorts->moveBefore(d, b);
    ASSERT_EQ(names(shorts), (QStringList{"a", "d", "b", "c"}));
    // Moves by one row, first down and then up, are where a destination is most easily off by one.
    shorts->moveBefore(d, c);
    ASSERT_EQ(names(shorts), (QStringList{"a", "b", "d", "c"}));
    shorts->moveBefore(c, d);
    ASSERT_EQ(names(shorts), (QStringList{"a", "b", "c", "d"}));

    // An exchange of rows that are not neighbours, seen by a persistent index.
    const QPersistentModelIndex third = shorts->index(2);
    // "a" and "c" trade places and "b" stays between them. The persistent index was made on "c" in
    // row 2, so it has to follow "c" to row 0.
    shorts->setPosition(a, 2);
    EXPECT_EQ(names(shorts), (QStringList{"c", "b", "a", "d"}));
    EXPECT_EQ(third.row(), 0);
    // The last row is 3, so position 4 is out of range and the order stays.
    shorts->setPosition(a, 4);
    EXPECT_EQ(names(shorts), (QStringList{"c", "b", "a", "d"}));
    Q_UNUSED(b)
    Q_UNUSED(c)
    Q_UNUSED(d)
}

TEST_F(Kits, SelectionAndFilterModelsOfAClass)
{
    CalibrationKit kit(&connectors);
    add(kit, "o", Type::Open);
    add(kit, "l", Type::Load, Definition::LoadMatchedModel);
    FamilyCollection* trl = kit.classes()->trl()->mainCollection();
    FamilyProxyFilterModel filter;
    filter.setSourceModel(trl);
    filter.setClassType(TRLCollection::Reflection);
    FamilyClassSelectionModel selection(trl);
    selection.setClassType(TRLCollection::Reflection);
    // This short arrives after both models were set up, so they have to follow the class as it
    // grows from one standard to two.
    add(kit, "s", Type::Short);
    EXPECT_EQ(filter.rowCount(), 2);
    EXPECT_EQ(selection.selectedIndexes().size(), 2);
    // The index belongs to the filter, where row 1 is "s", and not to the collection itself. It
    // must be mapped to its standard. "o" is not in the list and leaves the class.
    trl->assignClass(QModelIndexList{filter.index(1, 0)}, TRLCollection::Reflection);
    EXPECT_EQ(names(kit.classes()->trl()->reflection()), QStringList{"s"});
}

TEST_F(Kits, KitFileRoundTripKeepsStandardsAndClasses)
{
    CalibrationKit kit(&connectors);
    kit.meta()->setName("K");
    kit.meta()->setDescription("d");
    kit.meta()->setManufacturer("m");
    add(kit, "o", Type::Open);
    add(kit, "s1", Type::Short);
    add(kit, "s2", Type::Short);
    add(kit, "line", Type::Line);
    add(kit, "t", Type::Thru, Definition::DataBased);
    // The order becomes s2, s1, which differs from the order of adding. It survives only if the
    // file keeps the order within a class.
    kit.classes()->solt()->reflection1()->moveToEnd(kit.classes()->solt()->reflection1()->at(0));
    // With the TRL classes emptied, a reader that allocated the standards anew would be noticed.
    kit.classes()->trl()->mainCollection()->unAllocate();
    const QByteArray bytes = CalibrationKitIO::toBytes(kit);
    QDataStream in(bytes);
    const auto back = CalibrationKitIO::deserialize(in, &connectors);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->meta()->name(), "K");
    EXPECT_EQ(names(back->classes()->solt()->reflection1()), (QStringList{"s2", "s1"}));
    // Of the five standards, TRL does not hold the thru based on data, so four are unallocated.
    EXPECT_EQ(back->classes()->trl()->unallocated()->size(), 4);
    // Writing the kit again and comparing the bytes also covers the fields not compared one by
    // one.
    EXPECT_EQ(CalibrationKitIO::toBytes(*back), bytes);

    CalibrationKit empty(&connectors);
    empty.meta()->setName("E");
    QDataStream emptyIn(CalibrationKitIO::toBytes(empty));
    const auto emptyBack = CalibrationKitIO::deserialize(emptyIn, &connectors);
    ASSERT_TRUE(emptyBack);
    EXPECT_EQ(emptyBack->meta()->error(), CalibrationKitMetaData::Error::Empty);
}

TEST_F(Kits, DuplicateNamesAreMadeUniqueAndDamagedFilesRefused)
{
    CalibrationKit kit(&connectors);
    add(kit, "Open", Type::Open);
    add(kit, "x", Type::Open);
    add(kit, "Short", Type::Short);
    // A kit cannot hold two equal names, so the file is edited: "Open (1)" becomes "Open".
    kit.standards()->at(1, dud::objkit::details::raw_tag)->setName("Open (1)");
    const QByteArray bytes = CalibrationKitIO::toBytes(kit);
    // QDataStream writes a QString as big-endian UTF-16, so the eight characters of "Open (1)"
    // take 16 bytes. The length is given because the text holds zero bytes. In "\0001" the octal
    // escape ends after three digits, leaving the character 1.
    const QByteArray renamed = QByteArray("\0O\0p\0e\0n\0 \0(\0001\0)", 16);
    const qsizetype at = bytes.indexOf(renamed);
    ASSERT_GT(at, 0);
    QByteArray twoOpens = bytes;
    // The four bytes before the text are its length in bytes. They are replaced with it: 20 bytes
    // give way to 12, a length of 8 followed by "Open".
    twoOpens.replace(at - 4, 4 + renamed.size(), QByteArray("\0\0\0\x08\0O\0p\0e\0n", 12));
    QDataStream in(twoOpens);
    const auto back = CalibrationKitIO::deserialize(in, &connectors);
    ASSERT_TRUE(back);
    QStringList read;
    for (const StandardView* view : *back->standards())
        read << view->name();
    // Of two equal names neither stays bare: the first becomes "Open (1)" and the second "Open
    // (2)".
    EXPECT_EQ(read, (QStringList{"Open (1)", "Open (2)", "Short"}));

    QByteArray version = bytes;
    // The version is a big-endian 32-bit number at the start, so byte 3 is its lowest. The file
    // now claims version 2.
    version[3] = 2;
    QDataStream versionIn(version);
    EXPECT_FALSE(CalibrationKitIO::deserialize(versionIn, &connectors));
    // The cuts fall inside the kit's name, in the middle, and just before the last byte. No part
    // of a kit may be returned.
    for (qsizetype cut : {qsizetype(10), bytes.size() / 2, bytes.size() - 1}) {
        QDataStream cutIn(bytes.left(cut));
        EXPECT_FALSE(CalibrationKitIO::deserialize(cutIn, &connectors)) << cut;
    }
    // A huge standard count fails at the first missing entry.
    QByteArray count = CalibrationKitIO::toBytes(CalibrationKit(&connectors));
    // The file of an empty kit ends with its standard count, so the last four bytes can be
    // overwritten with 2147483647.
    count.replace(count.size() - 4, 4, QByteArray::fromHex("7fffffff"));
    QDataStream countIn(count);
    EXPECT_FALSE(CalibrationKitIO::deserialize(countIn, &connectors));
}
