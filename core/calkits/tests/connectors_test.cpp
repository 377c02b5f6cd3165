// Connector specifications, connector files and records, and the connector library.
#include <dud/core/calkits/connectors.h>
#include <dud/core/calkits/connectorspecificationio.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <file_size_limit.h>
#include <folder_snapshot.h>

#include <sys/stat.h>

using namespace dud::core;
using Media = ConnectorEnums::MediaType;
using Status = ConnectorEnums::Status;
using Gender = ConnectorEnums::Gender;

namespace {

QString writeText(const QTemporaryDir& dir, const QString& name, const QByteArray& text)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    return path;
}

QStringList types(const ConnectorCollection& collection)
{
    QStringList list;
    for (const ConnectorWrapper* wrapper : collection)
        list << wrapper->connector()->type();
    return list;
}

} // namespace

TEST(ConnectorSpecification, CoaxialClampsComparesFuzzilyAndTracksItsStatus)
{
    CoaxialConnectorSpecification coaxial;
    EXPECT_EQ(coaxial.type(), QString());
    EXPECT_EQ(coaxial.impedance(), 0.001);
    EXPECT_EQ(coaxial.status(), Status::Invalid);
    QSignalSpy status(&coaxial, &IConnectorSpecification::statusChanged);
    coaxial.setMaxFreq(18e9);
    EXPECT_EQ(coaxial.status(), Status::Valid);
    EXPECT_EQ(status.count(), 1);

    coaxial.setImpedance(5000);
    EXPECT_EQ(coaxial.impedance(), 1000);
    coaxial.setImpedance(0);
    EXPECT_EQ(coaxial.impedance(), 0.001);
    coaxial.setImpedance(50);
    QSignalSpy impedance(&coaxial, &IConnectorSpecification::impedanceChanged);
    coaxial.setImpedance(50.0000000000001);
    EXPECT_EQ(impedance.count(), 0);

    coaxial.setType("3.5 mm");
    QSignalSpy type(&coaxial, &IConnectorSpecification::typeChanged);
    coaxial.setType("");
    EXPECT_EQ(coaxial.type(), "3.5 mm");
    EXPECT_EQ(type.count(), 0);

    coaxial.parseData({{"Type", "7 mm"}, {"MinFreq", "5"}});
    EXPECT_EQ(coaxial.type(), "7 mm");
    EXPECT_EQ(coaxial.minFreq(), 0);
}

TEST(ConnectorSpecification, NonCoaxialFrequenciesDragEachOther)
{
    NonCoaxialConnectorSpecification spec("x", false, 1e9, 2e9);
    EXPECT_EQ(spec.status(), Status::Valid);
    QList<QString> order;
    QObject::connect(&spec, &IConnectorSpecification::maxFreqChanged, [&] { order << "max"; });
    QObject::connect(&spec, &IConnectorSpecification::minFreqChanged, [&] { order << "min"; });
    spec.setMinFreq(3e9);
    EXPECT_EQ(order, (QList<QString>{"max", "min"}));
    EXPECT_EQ(spec.maxFreq(), 3e9);
    EXPECT_EQ(spec.status(), Status::Invalid);
    spec.setMaxFreq(0);
    EXPECT_EQ(spec.minFreq(), 0);
    EXPECT_EQ(spec.status(), Status::Invalid);
}

TEST(ConnectorSpecification, WaveguideWidthAndCutoffFollowEachOther)
{
    WaveguideConnectorSpecification waveguide("WR137");
    QList<QString> order;
    QObject::connect(&waveguide, &WaveguideConnectorSpecification::widthChanged, [&] { order << "width"; });
    QObject::connect(&waveguide, &IConnectorSpecification::minFreqChanged, [&] { order << "min"; });
    QObject::connect(&waveguide, &IConnectorSpecification::maxFreqChanged, [&] { order << "max"; });
    waveguide.setWidth(0.0348488);
    EXPECT_EQ(order, (QList<QString>{"width", "min", "max"}));
    EXPECT_DOUBLE_EQ(waveguide.minFreq(), 149896229.0 / 0.0348488);
    EXPECT_DOUBLE_EQ(waveguide.maxFreq(), 2 * waveguide.minFreq());
    EXPECT_EQ(waveguide.status(), Status::Valid);
    waveguide.setMinFreq(0);
    EXPECT_EQ(waveguide.maxFreq(), 0);
    EXPECT_EQ(waveguide.width(), 1e-6);
    EXPECT_EQ(waveguide.status(), Status::Invalid);
    waveguide.setHeight(0);
    EXPECT_EQ(waveguide.height(), 1e-6);
    EXPECT_EQ(WaveguideConnectorSpecification("w", 0, 1, 0).heightWidthRatio(), -1);
    EXPECT_EQ(waveguide.parseToMap().keys(), (QStringList{"Height", "Media", "Type", "Width"}));
}

TEST(ConnectorFile, WriteThenReadGivesTheSameConnectorOfEveryMedia)
{
    const QTemporaryDir dir;
    std::vector<std::unique_ptr<IConnectorSpecification>> specs;
    specs.push_back(std::make_unique<CoaxialConnectorSpecification>("Type-N 50 Ω", false, 50, 1.8e10));
    specs.push_back(std::make_unique<WaveguideConnectorSpecification>("WR137", 0.0348488, 0.0157988, 0));
    specs.push_back(std::make_unique<NonCoaxialConnectorSpecification>("probe", true, 1e9, 4e10));
    for (const auto& spec : specs) {
        SCOPED_TRACE(spec->type().toStdString());
        const QString path = dir.filePath("c.cn");
        ASSERT_TRUE(
            ConnectorSpecificationIO::saveToFile(path, dud::not_null<IConnectorSpecification*>(spec.get())));
        const auto back = ConnectorSpecificationIO::read(path);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->media(), spec->media());
        EXPECT_EQ(back->parseToMap(), spec->parseToMap());
        if (spec->media() == Media::Waveguide) {
            EXPECT_DOUBLE_EQ(back->minFreq(), 149896229.0 / 0.0348488);
        }

        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        QDataStream out(&buffer);
        ConnectorSpecificationIO::writeSpecification(
            out, dud::not_null<const IConnectorSpecification*>(spec.get()));
        buffer.seek(0);
        QDataStream in(&buffer);
        const auto record = ConnectorSpecificationIO::readSpecification(in);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->parseToMap(), spec->parseToMap());
    }
    QFile written(dir.filePath("c.cn"));
    written.open(QIODevice::ReadOnly);
    EXPECT_EQ(written.readAll(),
              QByteArray("[ConnectorMedia]\nMedia=2\n\n[ConnectorData]\nIsGenderless=true\n"
                         "MaxFreq=4e+10\nMinFreq=1e+09\nType=probe\n"));
}

TEST(ConnectorFile, ReaderFollowsTheLineRules)
{
    const QTemporaryDir dir;
    struct Case
    {
        const char* name;
        QByteArray text;
        bool read;
        QString type;
        Media media = Media::Coaxial;
    };
    const Case cases[] = {
        {"no empty line after media", "[ConnectorMedia]\nMedia=0\n[ConnectorData]\nType=X\n", true, ""},
        {"media key in capitals", "[ConnectorMedia]\nMEDIA=0\n\n[ConnectorData]\nType=X\n", false, ""},
        {"section name as key", "[ConnectorMedia]\nConnectorMedia=1\n\n[ConnectorData]\nType=W\n", true, "W",
         Media::Waveguide},
        {"unknown media", "[ConnectorMedia]\nMedia=7\n\n[ConnectorData]\nType=X\n", false, ""},
        {"non-numeric media", "[ConnectorMedia]\nMedia=abc\n\n[ConnectorData]\nType=X\n", true, "X"},
        {"space before equals", "[ConnectorMedia]\nMedia=0\n\n[ConnectorData]\nType =X\n", true, ""},
        {"spaces collapse", "[ConnectorMedia]\nMedia=0\n\n[ConnectorData]\nType=3.5   mm\n", true, "3.5 mm"},
        {"comments", "! head\n[ConnectorMedia]\nMedia=0\n\n! between\n[ConnectorData]\nType=a!b\n", true,
         "a!b"},
        {"no final line feed", "[ConnectorMedia]\nMedia=2\n\n[ConnectorData]\nType=N", true, "N",
         Media::NonCoaxial},
        {"empty", "", false, ""},
        {"no media section", "[ConnectorData]\nType=X\n", false, ""},
        {"non-number frequency", "[ConnectorMedia]\nMedia=0\n\n[ConnectorData]\nMaxFreq=abc\nType=X\n", true,
         "X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto spec = ConnectorSpecificationIO::read(writeText(dir, "t.cn", c.text));
        ASSERT_EQ(spec != nullptr, c.read);
        if (spec) {
            EXPECT_EQ(spec->type(), c.type);
            EXPECT_EQ(spec->media(), c.media);
        }
    }
    // A file far larger than any connector file is refused unread.
    EXPECT_FALSE(ConnectorSpecificationIO::read(
        writeText(dir, "big.cn", "[ConnectorMedia]\nMedia=0\n\n" + QByteArray(2 << 20, 'x'))));
}

TEST(ConnectorFile, HostileRecordsAreRefused)
{
    const auto read = [](const QByteArray& bytes) {
        QDataStream in(bytes);
        return ConnectorSpecificationIO::readSpecification(in);
    };
    const auto record = [](qint32 version, const std::function<void(QDataStream&)>& body) {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << version;
        body(out);
        return bytes;
    };
    EXPECT_FALSE(read(record(2, [](QDataStream& s) { s << QVariantMap{{"Media", 0}}; })));
    EXPECT_FALSE(read(record(1, [](QDataStream& s) { s << QVariantMap{{"Type", "x"}}; })));
    EXPECT_TRUE(read(record(1, [](QDataStream& s) { s << QVariantMap{{"Media", 0}, {"Type", "x"}}; })));
    // An entry count far beyond the stream, and values of other types than the plain ones.
    EXPECT_FALSE(read(record(1, [](QDataStream& s) { s << quint32(0xfffffff0); })));
    EXPECT_FALSE(read(record(1, [](QDataStream& s) {
        s << QVariantMap{{"Media", 0}, {"List", QStringList{"a"}}};
    })));
    EXPECT_FALSE(read(record(1, [](QDataStream& s) {
        s << quint32(1) << QString("Media") << quint32(QMetaType::QStringList) << qint8(0)
          << quint32(0x7ffffff0);
    })));
}

class ConnectorLibrary : public ::testing::Test
{
protected:
    std::unique_ptr<ConnectorController> open()
    {
        return std::make_unique<ConnectorController>(&collection, home.path(), nullptr);
    }

    QTemporaryDir home;
    ConnectorCollection collection;
};

TEST_F(ConnectorLibrary, LoadsThePredefinedConnectorsInOrder)
{
    auto controller = open();
    ASSERT_EQ(collection.size(), 19);
    EXPECT_EQ(types(collection).mid(0, 3), (QStringList{"0.8 mm", "14 mm", "1.35 mm"}));
    EXPECT_EQ(types(collection).mid(13),
              (QStringList{"WR137", "WR159", "WR187", "WR229", "WR284", "NonCoaxialDefinedConnector"}));
    const ConnectorWrapper* typeN = collection.find("Type-N 50 Ω");
    ASSERT_NE(typeN, nullptr);
    EXPECT_EQ(typeN->connector()->maxFreq(), 1.8e10);
    EXPECT_EQ(typeN->importType(), ConnectorEnums::ImportType::Predefined);
    EXPECT_TRUE(collection.find("7 mm")->connector()->isGenderless());
    EXPECT_EQ(collection.find("NonCoaxialDefinedConnector")->connector()->status(), Status::Invalid);
    EXPECT_EQ(controller->generateType(), "New Connector 19");
    // Nothing changed: nothing is written, not even at exit.
    controller.reset();
    EXPECT_FALSE(QDir(home.filePath("Connectors")).exists());
}

TEST_F(ConnectorLibrary, NamesOfAddedConnectorsAreMadeUnique)
{
    auto controller = open();
    controller->duplicateConnector(collection.indexOf(collection.find("3.5 mm")));
    controller->duplicateConnector(collection.indexOf(collection.find("3.5 mm")));
    EXPECT_EQ(types(collection).mid(19), (QStringList{"3.5 mm - Copy", "3.5 mm - Copy (1)"}));
    controller->addConnector(std::make_unique<WaveguideConnectorSpecification>("WR137"));
    controller->addConnector(std::make_unique<WaveguideConnectorSpecification>("WR137"));
    EXPECT_EQ(types(collection).mid(21), (QStringList{"WR137 (1)", "WR137 (2)"}));
    controller->duplicateConnector(99);
    controller->removeConnector(-1);
    EXPECT_EQ(collection.size(), 23);
}

TEST_F(ConnectorLibrary, UserConnectorsReachTheDiskWhenTheyChange)
{
    auto controller = open();
    controller->addConnector(std::make_unique<CoaxialConnectorSpecification>("A", false, 50, 1e9));
    controller->addConnector(std::make_unique<CoaxialConnectorSpecification>("B", false, 50, 1e9));
    controller->addConnector(std::make_unique<WaveguideConnectorSpecification>("W", 0.02, 0.01, 0));
    EXPECT_TRUE(controller->hasPendingSave());
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller->hasPendingSave());
    // Written before any orderly exit: a second library on the same directory sees them.
    {
        ConnectorCollection other;
        ConnectorController reader(&other, home.path(), nullptr);
        EXPECT_EQ(types(other).mid(19), (QStringList{"A", "B", "W"}));
        EXPECT_EQ(other.find("A")->importType(), ConnectorEnums::ImportType::User);
    }
    EXPECT_TRUE(QFile::exists(home.filePath("Connectors/Coaxial/2_CN.cn")));
    EXPECT_TRUE(QFile::exists(home.filePath("Connectors/Waveguide/1_CN.cn")));

    auto* b = qobject_cast<CoaxialConnectorSpecification*>(
        const_cast<ConnectorWrapper*>(collection.find("B"))->connector());
    b->setImpedance(75);
    QCoreApplication::processEvents();
    ConnectorCollection other;
    ConnectorController reader(&other, home.path(), nullptr);
    EXPECT_EQ(other.find("B")->connector()->impedance(), 75);
}

TEST_F(ConnectorLibrary, ElevenUserFilesComeBackInFileNameOrderAndAreRenumbered)
{
    {
        auto controller = open();
        for (int i = 1; i <= 11; ++i)
            controller->addConnector(
                std::make_unique<CoaxialConnectorSpecification>(QString("U%1").arg(i), false, 50, 1e9));
    }
    collection.clear();
    auto controller = open();
    // Plain string order of the names: "10_CN.cn" < "11_CN.cn" < "1_CN.cn" < "2_CN.cn".
    const QStringList loaded = types(collection).mid(19);
    EXPECT_EQ(loaded, (QStringList{"U10", "U11", "U1", "U2", "U3", "U4", "U5", "U6", "U7", "U8", "U9"}));
}

// A user connector file the program cannot read (damaged, or a FIFO that would hold the reader)
// is kept as it is through every save, and new files take other names.
TEST_F(ConnectorLibrary, UnreadableUserFilesAreKept)
{
    QDir().mkpath(home.filePath("Connectors/Coaxial"));
    const QString damaged = writeText(home, "Connectors/Coaxial/1_CN.cn", "not a connector\n");
    const QString pipe = home.filePath("Connectors/Coaxial/2_CN.cn");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    {
        auto controller = open();
        controller->addConnector(std::make_unique<CoaxialConnectorSpecification>("New", false, 50, 1e9));
        EXPECT_TRUE(controller->saveConnectors());
    }
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "not a connector\n");
    EXPECT_TRUE(QFileInfo(pipe).exists());
    collection.clear();
    auto controller = open();
    EXPECT_EQ(types(collection).mid(19), QStringList{"New"});
    EXPECT_TRUE(QFile::exists(home.filePath("Connectors/Coaxial/3_CN.cn")));
}

// The library writes only the connector files it read or wrote itself: whatever else the user
// keeps in the folder (notes, backups, hidden files, sub-folders, links) survives every save,
// while a connector removed in the program loses its file.
TEST_F(ConnectorLibrary, SavesKeepTheFilesTheLibraryDoesNotOwn)
{
    {
        auto controller = open();
        controller->addConnector(std::make_unique<CoaxialConnectorSpecification>("Gone", false, 50, 1e9));
        controller->addConnector(std::make_unique<CoaxialConnectorSpecification>("Stays", false, 50, 1e9));
    }
    const struct
    {
        const char* name;
        QByteArray text;
    } others[] = {
        {"Connectors/README.txt", "my notes\n"},
        {"Connectors/Coaxial/1_CN.cn.bak", "backup\n"},
        {"Connectors/Coaxial/.hidden", "hidden\n"},
        {"Connectors/Coaxial/archive/9_CN.cn", "[ConnectorData]\n"},
        {"Connectors/Mine/list.csv", "a,b\n"},
    };
    for (const auto& other : others) {
        QDir().mkpath(QFileInfo(home.filePath(other.name)).absolutePath());
        writeText(home, other.name, other.text);
    }
    const QString link = home.filePath("Connectors/Waveguide/elsewhere.cn");
    QDir().mkpath(QFileInfo(link).absolutePath());
    ASSERT_TRUE(QFile::link(home.filePath("nowhere"), link));

    collection.clear();
    {
        auto controller = open();
        ASSERT_EQ(types(collection).mid(19), (QStringList{"Gone", "Stays"}));
        controller->removeConnector(collection.indexOf(collection.find("Gone")));
        controller->addConnector(std::make_unique<CoaxialConnectorSpecification>("New", false, 50, 1e9));
        ASSERT_TRUE(controller->saveConnectors());
        // A second save, from the files the first one wrote, keeps them too.
        controller->addConnector(std::make_unique<CoaxialConnectorSpecification>("Newer", false, 50, 1e9));
        ASSERT_TRUE(controller->saveConnectors());
    }
    for (const auto& other : others) {
        SCOPED_TRACE(other.name);
        QFile file(home.filePath(other.name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), other.text);
    }
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), home.filePath("nowhere"));
    collection.clear();
    auto controller = open();
    EXPECT_EQ(types(collection).mid(19), (QStringList{"Stays", "New", "Newer"}));
    EXPECT_EQ(QDir(home.filePath("Connectors/Coaxial")).entryList({"*.cn"}, QDir::Files).size(), 3);
}

// A save that fails part-way (the disk fills up after so many bytes, or before the first) leaves
// every previous file as it was and says why; so does one whose staging folder cannot be made.
// A library that did not change writes nothing at exit, even on a full disk.
TEST_F(ConnectorLibrary, AFailedWriteKeepsThePreviousFiles)
{
    {
        auto controller = open();
        controller->addConnector(std::make_unique<CoaxialConnectorSpecification>("Kept", false, 50, 1e9));
        controller->addConnector(std::make_unique<WaveguideConnectorSpecification>("Guide", 0.02, 0.01, 0));
    }
    QDir().mkpath(home.filePath("Connectors/Coaxial/archive"));
    writeText(home, "Connectors/Coaxial/.hidden", "hidden\n");
    const auto before = dud::test::folderSnapshot(home.filePath("Connectors"));
    ASSERT_TRUE(before.count("Coaxial/1_CN.cn"));
    const qint64 largest = qint64(before.at("Coaxial/1_CN.cn").size());
    for (const rlim_t limit : {rlim_t(0), rlim_t(1), rlim_t(largest / 2), rlim_t(largest)}) {
        SCOPED_TRACE(testing::Message() << "limit " << limit);
        collection.clear();
        auto controller = open();
        QSignalSpy failed(controller.get(), &ConnectorController::saveFailed);
        {
            const dud::test::FileSizeLimit full(limit);
            ASSERT_TRUE(full.isSet());
            // A longer type makes the new file larger than the limit.
            auto* kept = qobject_cast<BaseConnectorSpecification*>(
                const_cast<ConnectorWrapper*>(collection.find("Kept"))->connector());
            ASSERT_NE(kept, nullptr);
            kept->setType("Kept with a name longer than the whole of its previous file");
            EXPECT_FALSE(controller->saveConnectors());
        }
        EXPECT_EQ(dud::test::folderSnapshot(home.filePath("Connectors")), before);
        ASSERT_EQ(failed.count(), 1);
        EXPECT_TRUE(failed.at(0).at(0).toString().contains("the disk is full")) << failed.at(0).at(0).toString().toStdString();
        // Back as it was on the disk: the exit has nothing to write.
        qobject_cast<BaseConnectorSpecification*>(
            const_cast<ConnectorWrapper*>(
                collection.find("Kept with a name longer than the whole of its previous file"))
                ->connector())
            ->setType("Kept");
        controller.reset();
        ASSERT_EQ(dud::test::folderSnapshot(home.filePath("Connectors")), before);
    }
    // Unchanged: nothing is written at exit even when nothing could be.
    {
        collection.clear();
        auto controller = open();
        QSignalSpy failed(controller.get(), &ConnectorController::saveFailed);
        const dud::test::FileSizeLimit full(0);
        controller.reset();
        EXPECT_EQ(failed.count(), 0);
    }
    EXPECT_EQ(dud::test::folderSnapshot(home.filePath("Connectors")), before);
    // Nothing of a failed save is left beside the folder.
    EXPECT_FALSE(QFileInfo::exists(home.filePath(".Connectors.new")));
    // A file where the staging folder must go: the save fails before writing anything.
    writeText(home, ".Connectors.new", "blocked");
    {
        collection.clear();
        auto controller = open();
        QSignalSpy failed(controller.get(), &ConnectorController::saveFailed);
        controller->removeConnector(collection.indexOf(collection.find("Kept")));
        EXPECT_FALSE(controller->saveConnectors());
        EXPECT_EQ(failed.count(), 1);
        QFile::remove(home.filePath(".Connectors.new"));
        EXPECT_EQ(dud::test::folderSnapshot(home.filePath("Connectors")), before);
    }
}

TEST_F(ConnectorLibrary, AnInterruptedReplacementIsRecovered)
{
    {
        auto controller = open();
        controller->addConnector(std::make_unique<CoaxialConnectorSpecification>("Aside", false, 50, 1e9));
    }
    // As if the program died between putting the old directory aside and moving the new one in.
    ASSERT_TRUE(QDir().rename(home.filePath("Connectors"), home.filePath(".Connectors.old")));
    auto controller = open();
    EXPECT_NE(collection.find("Aside"), nullptr);
}

TEST(GenderedConnector, FollowsTheGenderlessFlag)
{
    auto spec = std::make_shared<CoaxialConnectorSpecification>("3.5 mm", false, 50, 3.3e10);
    GenderedSpecBasedConnector connector(spec);
    EXPECT_EQ(connector.availableGenders(), (QList<Gender>{Gender::Male, Gender::Female}));
    EXPECT_EQ(connector.gender(), Gender::Male);
    QList<QString> order;
    QObject::connect(&connector, &GenderedSpecBasedConnector::availableGendersChanged,
                     [&] { order << "list"; });
    QObject::connect(&connector, &IGenderedConnector::genderChanged, [&] { order << "gender"; });
    spec->setIsGenderless(true);
    EXPECT_EQ(order, (QList<QString>{"list", "gender"}));
    EXPECT_EQ(connector.gender(), Gender::None);
    connector.setGender(Gender::Female);
    EXPECT_EQ(connector.gender(), Gender::None);
}
