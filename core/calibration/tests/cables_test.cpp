// Cable corrections: the record's ranges, the library's names, the list and filter models, the
// binary records and the exchange file.
#include <dud/core/calibration/cablecorrections.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJSEngine>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace dud::core;

TEST(Cables, SettersClampAndIgnoreEqualValues)
{
    CableCorrection cable;
    EXPECT_EQ(cable.typeName(), "Noname");
    QSignalSpy frequency(&cable, &CableCorrection::frequencyChanged);
    cable.setFrequency(1e9);
    EXPECT_EQ(frequency.count(), 0);
    const struct
    {
        void (CableCorrection::*set)(double);
        double (CableCorrection::*get)() const;
        double value, stored;
    } cases[] = {{&CableCorrection::setVelocityFactor, &CableCorrection::velocityFactor, 0, 0.01},
                 {&CableCorrection::setVelocityFactor, &CableCorrection::velocityFactor, 1.5, 1},
                 {&CableCorrection::setLoss, &CableCorrection::loss, -3, 0},
                 {&CableCorrection::setFrequency, &CableCorrection::frequency, 2e12, 1e12},
                 {&CableCorrection::setLoss, &CableCorrection::loss, std::nan(""), 0}};
    for (const auto& c : cases) {
        (cable.*c.set)(c.value);
        EXPECT_EQ((cable.*c.get)(), c.stored) << c.value;
    }
}

TEST(Cables, LibraryNamesAreUniqueAndPredefinedRecordsStay)
{
    CableCorrectionsController library;
    library.addCableCorrection({"Cable"});
    library.addCableCorrection({"Cable (1)"});
    EXPECT_EQ(library.addCableCorrection({"Cable"})->typeName(), "Cable (2)");
    EXPECT_EQ(library.addCableCorrection({"Cab"})->typeName(), "Cab");
    const auto* x = library.addCableCorrection({"X"});
    const auto* x1 = library.addCableCorrection({"X (1)"});
    library.updateCableCorrection(x1, {"X", 0.5, 1, 1e9});
    EXPECT_EQ(x1->typeName(), "X (2)");
    EXPECT_EQ(x->typeName(), "X");

    const auto* fixed = library.addCableCorrection({"RG174", 0.66, 0.984, 1e9, CableCorrection::Yes});
    QSignalSpy updated(&library, &CableCorrectionsController::cableCorrectionUpdated);
    library.updateCableCorrection(fixed, {"Other", 0.1, 1, 1});
    EXPECT_EQ(updated.count(), 0);
    EXPECT_EQ(fixed->typeName(), "RG174");

    CableCorrectionsManager manager(&library, nullptr);
    auto* model = manager.cableCorrectionsModel();
    EXPECT_EQ(model->size(), static_cast<int>(library.cableCorrectionCount()));
    EXPECT_EQ(model->indexForValueAndRole("RG174", CableCorrectionsCollection::TypeName), model->size() - 1);
    EXPECT_EQ(model->indexForValueAndRole("RG58", CableCorrectionsCollection::TypeName), -1);
    manager.duplicateCableCorrection(fixed);
    EXPECT_EQ(model->get(model->size() - 1, CableCorrectionsCollection::TypeName).toString(), "RG174 (1)");
    manager.removeCableCorrection(fixed);
    EXPECT_EQ(model->indexForValueAndRole("RG174", CableCorrectionsCollection::TypeName), -1);
}

// A record that the windows get from the list model lives in the script engine too: the engine's
// collector leaves it to the list, which deletes it once.
TEST(Cables, RecordsHandedToScriptsStayOwnedByTheList)
{
    auto library = std::make_unique<CableCorrectionsController>();
    const auto* record = library->addCableCorrection({"Bench", 0.7, 0.5, 2e9});
    CableCorrectionsManager manager(library.get(), nullptr);
    const QVariant cell = manager.cableCorrectionsModel()->get(0, CableCorrectionsCollection::Cable);
    auto* shown = cell.value<CableCorrection*>();
    ASSERT_EQ(shown, record);
    QPointer<CableCorrection> alive(shown);
    {
        QJSEngine engine;
        QJSValue wrapped = engine.newQObject(shown);
        EXPECT_EQ(wrapped.property("typeName").toString(), "Bench");
        wrapped = QJSValue();
        engine.collectGarbage();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(alive.isNull());
    EXPECT_EQ(alive->typeName(), "Bench");
    EXPECT_EQ(QJSEngine::objectOwnership(alive.data()), QJSEngine::CppOwnership);
    manager.removeCableCorrection(record);
    EXPECT_TRUE(alive.isNull());
}

TEST(Cables, FilterKeepsMatchingTypesIgnoringCase)
{
    CableCorrectionsController library;
    for (const char* name : {"RG58, 58B", "RG58A, 58C", "RG174"})
        library.addCableCorrection({name});
    CableCorrectionsManager manager(&library, nullptr);
    CableCorrectionsFilterModel filter;
    filter.setSourceModel(manager.cableCorrectionsModel());
    QSignalSpy changed(&filter, &CableCorrectionsFilterModel::searchWordChanged);
    filter.setSearchWord("rg58");
    EXPECT_EQ(filter.rowCount(), 2);
    EXPECT_EQ(changed.count(), 1);
    filter.setSearchWord("");
    EXPECT_EQ(filter.rowCount(), 3);
}

TEST(Cables, PredefinedRecordsAndUserFiles)
{
    CableCorrectionsController library;
    CableCorrectionsFileStorage::loadDirectory(library, CableCorrectionsFileStorage::predefinedDirectory(),
                                               CableCorrection::Yes);
    ASSERT_EQ(library.cableCorrectionCount(), 12u);
    EXPECT_EQ((*library.cableCorrection(0))->typeName(), "RG142");
    EXPECT_EQ((*library.cableCorrection(11))->typeName(), "RG9, 9A");
    EXPECT_EQ((*library.cableCorrection(2))->loss(), 0.984);

    QTemporaryDir dir;
    const QString user = dir.filePath("cable_corrections");
    library.addCableCorrection({"Mine", 0.7, 0.5, 2e9});
    library.addCableCorrection({"RG142", 0.7, 0.5, 2e9});
    ASSERT_TRUE(CableCorrectionsFileStorage::saveUserRecords(library, user));
    EXPECT_EQ(QDir(user).entryList(QDir::Files), (QStringList{"12", "13"}));
    // A damaged file and one of another version are skipped.
    QFile damaged(QDir(user).filePath("14"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray("\x00\x00\x00\x02garbage", 11));
    damaged.close();

    CableCorrectionsController restarted;
    CableCorrectionsFileStorage::loadDirectory(restarted, CableCorrectionsFileStorage::predefinedDirectory(),
                                               CableCorrection::Yes);
    CableCorrectionsFileStorage::loadDirectory(restarted, user, CableCorrection::No);
    ASSERT_EQ(restarted.cableCorrectionCount(), 14u);
    EXPECT_EQ((*restarted.cableCorrection(13))->typeName(), "RG142 (1)");
    EXPECT_EQ((*restarted.cableCorrection(12))->predefined(), CableCorrection::No);

    // A second save replaces the set; a deleted record leaves no file, and the file that holds no
    // record stays as the user left it.
    restarted.removeCableCorrection(*restarted.cableCorrection(12));
    ASSERT_TRUE(CableCorrectionsFileStorage::saveUserRecords(restarted, user));
    EXPECT_EQ(QDir(user).entryList(QDir::Files), (QStringList{"12", "14"}));
    EXPECT_FALSE(QDir(dir.path()).exists("cable_corrections.tmp"));

    // A record whose name that file holds takes the next free one; the file is not replaced.
    restarted.addCableCorrection({"Second", 0.6, 0.4, 1e9});
    restarted.addCableCorrection({"Third", 0.6, 0.4, 1e9});
    ASSERT_TRUE(CableCorrectionsFileStorage::saveUserRecords(restarted, user));
    EXPECT_EQ(QDir(user).entryList(QDir::Files, QDir::Name), (QStringList{"12", "13", "14", "15"}));
    QFile kept(QDir(user).filePath("14"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("\x00\x00\x00\x02garbage", 11));
    kept.close();
    CableCorrectionsController third;
    CableCorrectionsFileStorage::loadDirectory(third, user, CableCorrection::No);
    ASSERT_EQ(third.cableCorrectionCount(), 3u);
    // An unchanged set is not written again.
    const QDateTime before = QFileInfo(user).lastModified();
    const auto written = QFileInfo(QDir(user).filePath("15")).fileTime(QFileDevice::FileModificationTime);
    ASSERT_TRUE(CableCorrectionsFileStorage::saveUserRecords(restarted, user));
    EXPECT_EQ(QFileInfo(user).lastModified(), before);
    EXPECT_EQ(QFileInfo(QDir(user).filePath("15")).fileTime(QFileDevice::FileModificationTime), written);
}

TEST(Cables, ExchangeFilesKeepLoadedValues)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("cables.ini");
    {
        QSettings file(path, QSettings::IniFormat);
        file.setValue("Cable1/Type", "Fast");
        file.setValue("Cable1/VelocityFactor", 5);
        file.setValue("Cable2/Loss", "nan");
        file.setValue("Extra/Type", "Ignored");
    }
    QFile raw(path);
    ASSERT_TRUE(raw.open(QIODevice::Append));
    raw.write("[Cable3]\nType=RG58, 58B\n");
    raw.close();
    CableCorrectionsController library;
    CableCorrectionsManager manager(&library, nullptr);
    ASSERT_TRUE(manager.loadCableCorrectionFromFile(path));
    ASSERT_EQ(library.cableCorrectionCount(), 3u);
    EXPECT_EQ((*library.cableCorrection(0))->velocityFactor(), 5.0);
    EXPECT_EQ((*library.cableCorrection(1))->typeName(), "Noname");
    EXPECT_EQ((*library.cableCorrection(1))->loss(), 0.0);
    EXPECT_EQ((*library.cableCorrection(2))->typeName(), "RG58, 58B");
    EXPECT_FALSE(manager.loadCableCorrectionFromFile(dir.filePath("absent.dat")));

    ASSERT_TRUE(manager.saveCableCorrectionToFile(dir.filePath("one"), *library.cableCorrection(0)));
    QSettings saved(dir.filePath("one.dat"), QSettings::IniFormat);
    EXPECT_EQ(saved.value("Cable1/Type").toString(), "Fast");
    EXPECT_EQ(saved.value("Cable1/Frequency").toDouble(), 1e9);
    // Saved over a file, the record replaces its group Cable1; the file's other groups stay.
    {
        QSettings other(dir.filePath("two.dat"), QSettings::IniFormat);
        other.setValue("Extra/Type", "Kept");
        other.setValue("Cable1/Type", "Old");
        other.setValue("Cable2/Loss", 2.5);
    }
    ASSERT_TRUE(manager.saveCableCorrectionToFile(dir.filePath("two.dat"), *library.cableCorrection(0)));
    QSettings two(dir.filePath("two.dat"), QSettings::IniFormat);
    EXPECT_EQ(two.value("Extra/Type").toString(), "Kept");
    EXPECT_EQ(two.value("Cable1/Type").toString(), "Fast");
    EXPECT_EQ(two.value("Cable2/Loss").toDouble(), 2.5);
}

// The user's records as the program finds them at start: the type names of those not predefined.
QStringList userRecordsAtStart()
{
    CableCorrectionsController library;
    QStringList names;
    {
        const CableCorrectionsFileStorage storage(&library);
        for (std::size_t i = 0; i < library.cableCorrectionCount(); ++i)
            if ((*library.cableCorrection(i))->predefined() == CableCorrection::No)
                names << (*library.cableCorrection(i))->typeName();
        // The storage writes at its end what the library then holds.
    }
    return names;
}

// Writes a set of user records into a folder, as an exit would.
void writeUserSet(const QString& folder, const QStringList& names)
{
    CableCorrectionsController library;
    CableCorrectionsFileStorage::loadDirectory(library, CableCorrectionsFileStorage::predefinedDirectory(),
                                               CableCorrection::Yes);
    for (const QString& name : names)
        library.addCableCorrection({name, 0.7, 0.5, 2e9});
    ASSERT_TRUE(CableCorrectionsFileStorage::saveUserRecords(library, folder));
}

// A folder held open: whether it is still in place (a folder swapped out and removed has no link
// left, whatever folder took its name).
class HeldFolder
{
public:
    explicit HeldFolder(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {}
    ~HeldFolder()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }
    bool isInPlace() const
    {
        struct stat info {};
        return ::fstat(m_fd, &info) == 0 && info.st_nlink > 0;
    }

private:
    int m_fd;
};

// The user's folder is swapped in whole at exit: a kill at any point of the swap (while the new
// set is written beside it, between its two renames, before the set aside is removed) leaves the
// previous or the new set for the next start, and the exit after it leaves one folder. An exit
// that changed nothing swaps nothing; whatever else the user keeps in the folder stays.
TEST(Cables, TheUserFolderSurvivesAKillAtAnyPointOfItsSwap)
{
    const QString folder = CableCorrectionsFileStorage::userDirectory();
    const QFileInfo info(folder);
    const QString staging = info.absolutePath() + "/." + info.fileName() + ".new";
    const QString aside = info.absolutePath() + "/." + info.fileName() + ".old";
    const QStringList previous{"Previous"};
    const QStringList next{"Next", "Other"};
    const auto clear = [&] {
        for (const QString& path : {folder, staging, aside})
            QDir(path).removeRecursively();
    };
    const struct
    {
        const char* point;
        bool target, staged, setAside; // what the kill left
        QStringList atStart;
    } kills[] = {
        {"while the new set is written", true, true, false, previous},
        {"between the renames", false, true, true, previous},
        {"before the set aside is removed", true, false, true, next},
    };
    for (const auto& kill : kills) {
        SCOPED_TRACE(kill.point);
        clear();
        const QString scratch = info.absolutePath() + "/scratch";
        QDir(scratch).removeRecursively();
        ASSERT_NO_FATAL_FAILURE(writeUserSet(scratch, previous));
        if (kill.target && kill.atStart == previous) {
            ASSERT_TRUE(QDir().rename(scratch, folder));
        } else if (kill.setAside && kill.atStart == previous) {
            ASSERT_TRUE(QDir().rename(scratch, aside));
        }
        if (kill.staged) {
            // The new set, written whole or in part.
            ASSERT_NO_FATAL_FAILURE(writeUserSet(staging, next));
            QFile half(staging + "/99");
            ASSERT_TRUE(half.open(QIODevice::WriteOnly));
            half.write("\x00\x00", 2);
        }
        if (kill.atStart == next) {
            ASSERT_NO_FATAL_FAILURE(writeUserSet(folder, next));
            ASSERT_TRUE(QDir().rename(scratch, aside));
        }
        EXPECT_EQ(userRecordsAtStart(), kill.atStart);
        // That start's exit changed nothing: one folder, no other left beside it.
        EXPECT_TRUE(QFileInfo(folder).isDir());
        EXPECT_FALSE(QFileInfo::exists(aside));
        EXPECT_EQ(userRecordsAtStart(), kill.atStart);
        EXPECT_FALSE(QFileInfo::exists(aside));
    }

    // Nothing changed: the folder is not swapped, and the user's own files stay.
    clear();
    ASSERT_NO_FATAL_FAILURE(writeUserSet(folder, previous));
    {
        QFile mine(folder + "/.mine");
        ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
        mine.write("kept");
    }
    ASSERT_TRUE(QDir(folder).mkpath("notes"));
    const HeldFolder before(folder);
    ASSERT_TRUE(before.isOpen());
    EXPECT_EQ(userRecordsAtStart(), previous);
    EXPECT_TRUE(before.isInPlace());
    EXPECT_FALSE(QFileInfo::exists(staging));
    // A record added: the folder is swapped in whole, with the user's files in it.
    {
        CableCorrectionsController library;
        const CableCorrectionsFileStorage storage(&library);
        library.addCableCorrection({"Added", 0.7, 0.5, 2e9});
    }
    EXPECT_FALSE(before.isInPlace());
    EXPECT_EQ(userRecordsAtStart(), (QStringList{"Previous", "Added"}));
    EXPECT_TRUE(QFileInfo::exists(folder + "/.mine"));
    EXPECT_TRUE(QFileInfo(folder + "/notes").isDir());
    EXPECT_FALSE(QFileInfo::exists(staging));
    EXPECT_FALSE(QFileInfo::exists(aside));
    clear();
}

} // namespace
