#include <dud/utils/savefile.h>
#include <dud/utils/userdirectorywriter.h>
#include <dud/utils/workfolder.h>

#include <file_size_limit.h>
#include <small_disk.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utime.h>
#include <unistd.h>

#include <functional>
#include <optional>

namespace u = dud::utils;

namespace {

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList entriesOf(const QTemporaryDir& dir)
{
    return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

// A new file takes the old one's place only when every byte is on the disk: with the file size
// limited to fewer bytes than the new content, at any point of the write, the old file stays as
// it was, nothing is left beside it and the failure says the disk is full.
TEST(SaveFile, AFailedWriteKeepsTheOldFileWhole)
{
    const QByteArray old = "the previous content\n";
    const QByteArray fresh = QByteArray(10000, 'x');
    enum class Through { Bytes, Stream };
    for (const Through through : {Through::Bytes, Through::Stream}) {
        for (const rlim_t limit : {rlim_t(0), rlim_t(1), rlim_t(4096), rlim_t(9999)}) {
            SCOPED_TRACE(testing::Message() << "limit " << limit << (through == Through::Bytes ? " bytes" : " stream"));
            QTemporaryDir dir;
            ASSERT_TRUE(dir.isValid());
            const QString path = dir.filePath("table.txt");
            ASSERT_TRUE(u::saveFile(path, old).has_value());
            std::expected<void, u::FileSaveError> saved;
            {
                const dud::test::FileSizeLimit full(limit);
                ASSERT_TRUE(full.isSet());
                if (through == Through::Bytes) {
                    saved = u::saveFile(path, fresh);
                } else {
                    u::SaveFile file(path);
                    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
                    QTextStream stream(&file);
                    stream << fresh;
                    stream.flush();
                    EXPECT_EQ(stream.status(), QTextStream::WriteFailed);
                    saved = file.commit();
                }
            }
            EXPECT_EQ(saved, std::unexpected(u::FileSaveError::DiskFull));
            EXPECT_EQ(contentOf(path), old);
            EXPECT_EQ(entriesOf(dir), QStringList{"table.txt"});
        }
    }
}

TEST(SaveFile, ReplacesTheFileAndKeepsItsPermissions)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("kept.txt");
    ASSERT_TRUE(u::saveFile(path, "one").has_value());
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    const QString link = dir.filePath("link.txt");
    ASSERT_TRUE(QFile::link(path, link));
    // Within the limit the write succeeds; through a link the linked file is replaced.
    {
        const dud::test::FileSizeLimit roomy(4);
        EXPECT_TRUE(u::saveFile(link, "four").has_value());
    }
    EXPECT_EQ(contentOf(path), "four");
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // A missing folder or a folder in the way: nothing is created.
    EXPECT_EQ(u::saveFile(dir.filePath("no/such/folder/x.txt"), "x"), std::unexpected(u::FileSaveError::CannotCreate));
    ASSERT_TRUE(QDir(dir.path()).mkdir("sub"));
    EXPECT_EQ(u::saveFile(dir.filePath("sub"), "x"), std::unexpected(u::FileSaveError::CannotCreate));
    EXPECT_EQ(entriesOf(dir), (QStringList{"kept.txt", "link.txt", "sub"}));
    EXPECT_TRUE(u::fileSaveErrorText(u::FileSaveError::DiskFull, path).contains("disk is full"));
    // The refusal names the folder and says why, as the folder tells it.
    EXPECT_EQ(u::fileSaveErrorText(u::FileSaveError::CannotCreate, dir.filePath("no/such/folder/x.txt")),
              QStringLiteral("Cannot create the file \"x.txt\" in \"%1\": the folder is not there; nothing was written.")
                  .arg(dir.filePath("no/such/folder")));
    // A file where a folder of the path should be, next to the target or further up.
    EXPECT_EQ(u::saveFile(dir.filePath("kept.txt/x.txt"), "x"), std::unexpected(u::FileSaveError::CannotCreate));
    EXPECT_EQ(u::fileSaveErrorText(u::FileSaveError::CannotCreate, dir.filePath("kept.txt/x.txt")),
              QStringLiteral("Cannot create the file \"x.txt\" in \"%1\": \"kept.txt\" is a file, not a folder; nothing "
                             "was written.")
                  .arg(dir.filePath("kept.txt")));
    EXPECT_EQ(u::fileSaveErrorText(u::FileSaveError::CannotCreate, dir.filePath("kept.txt/a/b/x.txt")),
              QStringLiteral("Cannot create the file \"x.txt\" in \"%1\": \"kept.txt\" is a file, not a folder; nothing "
                             "was written.")
                  .arg(dir.filePath("kept.txt/a/b")));
    EXPECT_EQ(entriesOf(dir), (QStringList{"kept.txt", "link.txt", "sub"}));
    EXPECT_EQ(u::fileSaveErrorText(u::FileSaveError::CannotCreate, dir.filePath("sub")),
              QStringLiteral("Cannot create the file \"sub\" in \"%1\": a folder of that name is in the way; nothing was "
                             "written.")
                  .arg(dir.path()));
}

// A save made of many files learns of every one that failed, whoever wrote it and whatever that
// writer made of the failure: each watch alive on the thread sees the first failure while it
// lives (a full disk part-way, a folder that cannot hold the file), and none before or after.
TEST(SaveFile, WatchesSeeEveryFailedFileWhileTheyLive)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray bytes(4096, 'x');
    const QString whole = folder.filePath("whole");
    const QString cut = folder.filePath("cut");
    const QString nowhere = folder.filePath("missing/file");
    {
        dud::utils::WriteFailureWatch outer;
        {
            const dud::test::FileSizeLimit full(1024);
            ASSERT_TRUE(full.isSet());
            dud::utils::WriteFailureWatch inner;
            EXPECT_TRUE(dud::utils::saveFile(folder.filePath("small"), "small").has_value());
            EXPECT_FALSE(inner.failure().has_value());
            // A writer that drops the failure: the watches know it all the same.
            (void)dud::utils::saveFile(cut, bytes);
            EXPECT_EQ(inner.failure(), dud::utils::FileSaveError::DiskFull);
            EXPECT_EQ(inner.failedPath(), cut);
        }
        EXPECT_EQ(outer.failure(), dud::utils::FileSaveError::DiskFull);
        (void)dud::utils::saveFile(nowhere, bytes);
        EXPECT_EQ(outer.failedPath(), cut) << "the first failure is kept";
        dud::utils::WriteFailureWatch::record(dud::utils::FileSaveError::CannotWrite, whole);
        EXPECT_EQ(outer.failure(), dud::utils::FileSaveError::DiskFull);
    }
    dud::utils::WriteFailureWatch after;
    EXPECT_TRUE(dud::utils::saveFile(whole, bytes).has_value());
    (void)dud::utils::saveFile(nowhere, bytes);
    EXPECT_EQ(after.failure(), dud::utils::FileSaveError::CannotCreate);
    EXPECT_EQ(after.failedPath(), QFileInfo(nowhere).absoluteFilePath());
}

// A place no file can be made in is told as such, never as a full disk: the file systems without blocks
// of their own (/proc, /sys) tell no room at all, yet a file, a folder or a replaced folder there could
// not be created. A folder beneath a file is the earlier case that was right already.
TEST(SaveFile, APlaceThatTakesNoFilesIsNotAFullDisk)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    {
        QFile inTheWay(scratch.filePath("file"));
        ASSERT_TRUE(inTheWay.open(QIODevice::WriteOnly));
    }
    for (const QString& folder : {QStringLiteral("/proc"), QStringLiteral("/sys"), scratch.filePath("file")}) {
        SCOPED_TRACE(folder.toStdString());
        if (!QFileInfo(folder).exists())
            continue;
        EXPECT_FALSE(dud::utils::isDiskFull(folder));
        EXPECT_EQ(dud::utils::creationErrorIn(folder), dud::utils::FileSaveError::CannotCreate);
        EXPECT_EQ(dud::utils::saveFile(folder + "/state.sta", "state").error(),
                  dud::utils::FileSaveError::CannotCreate);
        dud::utils::UserDirectoryWriter writer(folder + "/library");
        EXPECT_FALSE(writer.begin());
        EXPECT_EQ(writer.error(), dud::utils::FileSaveError::CannotCreate);
    }
}

// A disk with no file entry left has no room for a file or folder, however many bytes it has:
// a saved file, a replaced folder's staging folder and a folder made in it all fail as a full disk,
// and the folder there stays as it was. On a disk with room, a folder that cannot be made (a file in
// its way) is one that could not be created. The small disk is mounted for the test, which needs
// the privilege to mount.
TEST(UserDirectoryWriter, ADiskWithNoFileEntryLeftIsFull)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString disk = scratch.filePath("disk");
    ASSERT_TRUE(QDir().mkpath(disk));
    {
        QFile inTheWay(scratch.filePath("file"));
        ASSERT_TRUE(inTheWay.open(QIODevice::WriteOnly));
    }
    dud::utils::UserDirectoryWriter blocked(scratch.filePath("file/folder"));
    EXPECT_FALSE(blocked.begin());
    EXPECT_EQ(blocked.error(), dud::utils::FileSaveError::CannotCreate);
    const dud::test::SmallDisk small(disk, "16m", 32);
    if (!small.isMounted())
        GTEST_SKIP() << "a file system cannot be mounted here";
    const QString target = disk + "/library";
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_TRUE(dud::utils::saveFile(target + "/kept", "kept").has_value());
    const QStringList taken = small.takeEveryEntry();
    ASSERT_FALSE(taken.isEmpty());
    ASSERT_LT(taken.size(), 1000);
    EXPECT_EQ(dud::utils::saveFile(disk + "/new", "new").error(), dud::utils::FileSaveError::DiskFull);
    EXPECT_EQ(dud::utils::creationErrorIn(disk), dud::utils::FileSaveError::DiskFull);
    {
        dud::utils::UserDirectoryWriter writer(target);
        EXPECT_FALSE(writer.begin());
        EXPECT_EQ(writer.error(), dud::utils::FileSaveError::DiskFull);
    }
    QFile kept(target + "/kept");
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "kept");
    EXPECT_EQ(QDir(disk).entryList({"library*", ".library*"}, QDir::AllEntries | QDir::Hidden),
              QStringList{"library"});
}

// A folder swapped in whole (the default state) carries a file it already holds over to the next
// one as a second name of the same file, never copying it, while the file is the one recorded:
// replaced, or recorded under a name no longer there, it is written anew by its owner.
TEST(StoredCopy, CarriesAnUnchangedFileIntoTheNextFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath("default state");
    const QByteArray contents = QByteArray(100000, 'n');
    const auto inodeOf = [](const QString& path) {
        struct stat status = {};
        return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : ino_t(0);
    };

    std::optional<u::StoredCopy> copy;
    {
        u::UserDirectoryWriter writer(target);
        ASSERT_TRUE(writer.begin());
        ASSERT_TRUE(writer.makeDirectory("channel0"));
        const QString staged = writer.stagingPath("channel0/0");
        ASSERT_TRUE(writer.writeFile("channel0/0", contents));
        // Named as the file will be once the folder is in place; other paths stay as they are.
        EXPECT_EQ(u::UserDirectoryWriter::committedPath(staged), target + "/channel0/0");
        EXPECT_EQ(u::UserDirectoryWriter::committedPath(dir.filePath("elsewhere")),
                  dir.filePath("elsewhere"));
        copy = u::StoredCopy::of(staged);
        ASSERT_TRUE(copy);
        copy->moveTo(u::UserDirectoryWriter::committedPath(staged));
        ASSERT_TRUE(writer.commit());
    }
    EXPECT_EQ(u::UserDirectoryWriter::committedPath(target + "/x"), target + "/x");
    ASSERT_TRUE(copy->isUnchanged());
    const ino_t inode = inodeOf(target + "/channel0/0");

    // The next swap: the file is linked, the swap done, the file the same one.
    {
        u::UserDirectoryWriter writer(target);
        ASSERT_TRUE(writer.begin());
        ASSERT_TRUE(writer.makeDirectory("channel0"));
        EXPECT_TRUE(copy->linkTo(writer.stagingPath("channel0/0")));
        // A name already taken is not replaced.
        EXPECT_FALSE(copy->linkTo(writer.stagingPath("channel0/0")));
        ASSERT_TRUE(writer.commit());
    }
    EXPECT_EQ(inodeOf(target + "/channel0/0"), inode);
    EXPECT_EQ(contentOf(target + "/channel0/0"), contents);
    EXPECT_TRUE(copy->isUnchanged());

    // Replaced by another file (even of the same size), or gone: nothing is linked.
    ASSERT_TRUE(u::saveFile(target + "/channel0/0", QByteArray(100000, 'm')).has_value());
    EXPECT_FALSE(copy->isUnchanged());
    EXPECT_FALSE(copy->linkTo(dir.filePath("linked")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("linked")));
    ASSERT_TRUE(QFile::remove(target + "/channel0/0"));
    EXPECT_FALSE(copy->isUnchanged());
    EXPECT_FALSE(u::StoredCopy::of(target + "/channel0/0"));
    EXPECT_FALSE(u::StoredCopy::of(target));
}

namespace {

// Runs work in a child process that is killed (SIGKILL) once work has run, as a kill part-way
// through a write: whatever work left stays as it left it.
void killedWhile(const std::function<void()>& work)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        work();
        ::raise(SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

// A child process that holds what work made until it is told to end (a write under way in another
// run of the program).
class LiveWriter
{
public:
    explicit LiveWriter(const std::function<void()>& work)
    {
        int ready[2];
        if (::pipe(ready) != 0 || ::pipe(m_end) != 0)
            return;
        m_child = ::fork();
        if (m_child == 0) {
            work();
            char c = 1;
            (void)!::write(ready[1], &c, 1);
            (void)!::read(m_end[0], &c, 1);
            ::_exit(0);
        }
        char c = 0;
        m_ready = m_child > 0 && ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~LiveWriter() { end(); }
    bool isReady() const { return m_ready; }
    void end()
    {
        if (m_child <= 0)
            return;
        char c = 1;
        (void)!::write(m_end[1], &c, 1);
        ::waitpid(m_child, nullptr, 0);
        ::close(m_end[0]);
        ::close(m_end[1]);
        m_child = -1;
    }

private:
    pid_t m_child = -1;
    int m_end[2] = {-1, -1};
    bool m_ready = false;
};

QStringList hiddenEntriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace

// A write killed part-way leaves its temporary file beside the target under the program's own name
// for it; the next write to that folder removes it, and every other file stays: the user's own
// files whatever their names (".part" ones included), a link or a folder of the program's form of
// name, and the temporary file of a write under way in another run.
TEST(SaveFile, TheNextWriteRemovesWhatAKilledWriteLeft)
{
    QTemporaryDir place;
    ASSERT_TRUE(place.isValid());
    const QString csv = place.filePath("data.csv");
    const QString touchstone = place.filePath("net.s2p");
    // A write under way in another run: its file stays, and so does what it wrote.
    LiveWriter live([&] {
        static u::SaveFile* file = new u::SaveFile(place.filePath("live.csv"));
        file->open(QIODevice::WriteOnly);
        file->write("under way");
    });
    ASSERT_TRUE(live.isReady());
    const QStringList underWay = hiddenEntriesOf(place.path());
    ASSERT_EQ(underWay.size(), 1);
    ASSERT_TRUE(underWay.first().startsWith(".live.csv.")) << underWay.first().toStdString();
    killedWhile([&] {
        for (const QString& path : {csv, touchstone}) {
            auto* file = new u::SaveFile(path);
            if (file->open(QIODevice::WriteOnly))
                file->write(QByteArray(5000, 'x'));
        }
    });
    QStringList left = hiddenEntriesOf(place.path());
    for (const QString& name : underWay)
        left.removeAll(name);
    ASSERT_EQ(left.size(), 2) << left.join(' ').toStdString();
    for (const QString& name : left + underWay)
        EXPECT_TRUE(u::PartialFile::isPartialName(name)) << name.toStdString();

    // The user's own files and what is not a file of a write.
    const QStringList own{"data.csv.part", ".data.csv.part", ".data.csv.k2x9.part", "data.csv.zadudo.part",
                          ".zadudo.part", ".data.csv.zadudo.part", ".data.csv.K2X9K2X9K2X9.zadudo.part",
                          ".data.csv.k2x9k2x9k2x.zadudo.part"};
    for (const QString& name : own) {
        QFile file(place.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name.toUtf8());
        EXPECT_FALSE(u::PartialFile::isPartialName(name)) << name.toStdString();
    }
    ASSERT_TRUE(QFile::link(place.filePath("data.csv.part"), place.filePath(".data.csv.abcdefabcdef.zadudo.part")));
    ASSERT_TRUE(QDir(place.path()).mkdir(".net.s2p.abcdefabcdef.zadudo.part"));
    const QStringList before = hiddenEntriesOf(place.path());

    ASSERT_TRUE(u::saveFile(csv, "whole").has_value());
    QStringList expected = before;
    for (const QString& name : left)
        expected.removeAll(name);
    expected << "data.csv";
    expected.sort();
    EXPECT_EQ(hiddenEntriesOf(place.path()), expected);
    for (const QString& name : own)
        EXPECT_EQ(contentOf(place.filePath(name)), name.toUtf8());
    EXPECT_EQ(contentOf(place.filePath(underWay.first())), "under way");
    EXPECT_EQ(contentOf(csv), "whole");
    live.end();
}

// A folder's replacement killed while its new contents are written leaves its staging folder; the
// next start (recover) or write removes it, unless the writer of another run still has it.
TEST(UserDirectoryWriter, AStagingFolderLeftByAKillGoesAtTheNextStart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath("calibration_kits");
    const QString staging = dir.filePath(".calibration_kits.new");
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_TRUE(u::saveFile(target + "/kit", "previous").has_value());
    killedWhile([&] {
        auto* writer = new u::UserDirectoryWriter(target);
        if (writer->begin())
            writer->writeFile("kit", "half");
    });
    ASSERT_TRUE(QFileInfo(staging).isDir());
    u::UserDirectoryWriter::recover(target);
    EXPECT_FALSE(QFileInfo::exists(staging));
    EXPECT_EQ(contentOf(target + "/kit"), "previous");

    // Held by a live writer: it stays at a start; once that writer is gone, the next write takes
    // the folder over.
    {
        LiveWriter live([&] {
            static auto* writer = new u::UserDirectoryWriter(target);
            writer->begin();
            writer->writeFile("kit", "other run");
        });
        ASSERT_TRUE(live.isReady());
        u::UserDirectoryWriter::recover(target);
        EXPECT_EQ(contentOf(staging + "/kit"), "other run");
        live.end(); // ended without committing: its folder stays as a kill leaves it
    }
    ASSERT_TRUE(QFileInfo(staging).isDir());
    {
        u::UserDirectoryWriter writer(target);
        ASSERT_TRUE(writer.begin());
        EXPECT_TRUE(hiddenEntriesOf(staging).isEmpty());
        ASSERT_TRUE(writer.writeFile("kit", "next"));
        ASSERT_TRUE(writer.commit());
    }
    EXPECT_EQ(contentOf(target + "/kit"), "next");
    EXPECT_EQ(hiddenEntriesOf(dir.path()), QStringList{"calibration_kits"});
    // A file of the staging folder's name is the user's: it stays.
    ASSERT_TRUE(u::saveFile(staging, "mine").has_value());
    u::UserDirectoryWriter::recover(target);
    EXPECT_EQ(contentOf(staging), "mine");
}

namespace {

// Sets a folder's last change back by seconds, as time passing does.
bool agedBy(const QString& path, int seconds)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    const utimbuf times{status.st_atime - seconds, status.st_mtime - seconds};
    return ::utime(QFile::encodeName(path).constData(), &times) == 0;
}

// The temporary folder of the system pointed at a folder of the test's own while it lives.
class OwnTemporaryFolder
{
public:
    OwnTemporaryFolder() : m_previous(qgetenv("TMPDIR")), m_had(qEnvironmentVariableIsSet("TMPDIR"))
    {
        qputenv("TMPDIR", QFile::encodeName(m_folder.path()));
    }
    ~OwnTemporaryFolder()
    {
        if (m_had)
            qputenv("TMPDIR", m_previous);
        else
            qunsetenv("TMPDIR");
    }
    bool isValid() const { return m_folder.isValid() && QDir::tempPath() == QDir(m_folder.path()).absolutePath(); }
    QString filePath(const QString& name) const { return m_folder.filePath(name); }
    QString path() const { return m_folder.path(); }

private:
    QTemporaryDir m_folder;
    QByteArray m_previous;
    bool m_had;
};

} // namespace

// The folder a state is packed or unpacked in, left by a killed run, goes at the next start; an
// empty one (a run killed as it made it) once a few seconds old, as it may be a folder between its
// making and its lock. One in use by another run stays and goes once that run is gone; the user's
// own folders and files of a like name and a link of the form stay; the folder of this run goes
// when its write does.
TEST(WorkFolder, WhatAKilledRunLeftGoesAtTheNextStart)
{
    OwnTemporaryFolder temporary;
    ASSERT_TRUE(temporary.isValid());
    const QString prefix = u::WorkFolder::namePrefix();
    const auto folders = [&] {
        QStringList found;
        for (const QString& name : hiddenEntriesOf(temporary.path()))
            if (name.startsWith(prefix) && name.size() == prefix.size() + 6 && QFileInfo(temporary.filePath(name)).isDir() &&
                !QFileInfo(temporary.filePath(name)).isSymLink())
                found << name;
        return found;
    };
    killedWhile([] {
        auto* folder = new u::WorkFolder;
        if (folder->isValid())
            u::saveFile(folder->filePath("state.ini"), QByteArray(5000, 'x'));
    });
    const QStringList written = folders();
    ASSERT_EQ(written.size(), 1);
    killedWhile([] { new u::WorkFolder; });
    QStringList empty = folders();
    empty.removeAll(written.first());
    ASSERT_EQ(empty.size(), 1);
    LiveWriter live([] {
        static auto* folder = new u::WorkFolder;
        u::saveFile(folder->filePath("state.ini"), "another run");
    });
    ASSERT_TRUE(live.isReady());
    QStringList other = folders();
    other.removeAll(written.first());
    other.removeAll(empty.first());
    ASSERT_EQ(other.size(), 1);
    EXPECT_EQ(contentOf(temporary.filePath(other.first() + "/state.ini")), "another run");
    auto* ours = new u::WorkFolder;
    ASSERT_TRUE(ours->isValid());
    ASSERT_TRUE(u::saveFile(ours->filePath("state.ini"), "this run").has_value());
    const QString oursName = QFileInfo(ours->path()).fileName();

    // The user's own: other names, a file of the form, links of the form.
    const QString userFolder = temporary.filePath(prefix + "notes");
    ASSERT_TRUE(QDir().mkpath(userFolder + "/inside"));
    ASSERT_TRUE(QDir().mkpath(temporary.filePath("other-work-abcdef/inside")));
    ASSERT_TRUE(u::saveFile(temporary.filePath(prefix + "abcdef"), "a file").has_value());
    ASSERT_TRUE(QFile::link(userFolder, temporary.filePath(prefix + "linked")));
    ASSERT_TRUE(QFile::link(userFolder, temporary.filePath(prefix + "ghijkl")));
    QStringList expected = hiddenEntriesOf(temporary.path());

    // The killed run's folder with its parts goes at once.
    u::removeAbandonedWorkFolders();
    expected.removeAll(written.first());
    EXPECT_EQ(hiddenEntriesOf(temporary.path()), expected);

    // Once a few seconds old, the empty one goes too.
    for (const QString& name : hiddenEntriesOf(temporary.path()))
        EXPECT_TRUE(agedBy(temporary.filePath(name), 60)) << name.toStdString();
    u::removeAbandonedWorkFolders();
    expected.removeAll(empty.first());
    EXPECT_EQ(hiddenEntriesOf(temporary.path()), expected);
    EXPECT_TRUE(QFileInfo::exists(userFolder + "/inside"));
    EXPECT_EQ(contentOf(ours->filePath("state.ini")), "this run");

    // The other run ended without removing its folder, as a kill leaves it: the next start takes it.
    live.end();
    u::removeAbandonedWorkFolders();
    expected.removeAll(other.first());
    EXPECT_EQ(hiddenEntriesOf(temporary.path()), expected);
    delete ours;
    expected.removeAll(oursName);
    EXPECT_EQ(hiddenEntriesOf(temporary.path()), expected);
}
