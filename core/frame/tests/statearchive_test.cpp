// Unpacking of a user state archive on crafted archives: only plain files and folders inside the
// folder, within the bounds on entries and unpacked bytes; a refusal writes nothing.
#include "../src/statearchiveunpacker.h"

#include <dud/utils/namedfile.h>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <file_size_limit.h>

#include <sys/stat.h>

#include <expected>
#include <utility>
#include <vector>

using dud::core::StateArchiveError;
using dud::core::unpackStateArchive;
namespace limits = dud::utils::fileLimits;

namespace {

struct Entry
{
    QString name;
    QByteArray data;
    quint32 unixMode = 0; // the entry's Unix file type and permissions; 0: none recorded
};

void writeArchive(const QString& path, const QList<Entry>& entries)
{
    QuaZip zip(path);
    ASSERT_TRUE(zip.open(QuaZip::mdCreate));
    for (const Entry& entry : entries) {
        QuaZipFile file(&zip);
        QuaZipNewInfo info(entry.name);
        info.externalAttr = entry.unixMode << 16;
        ASSERT_TRUE(file.open(QIODevice::WriteOnly, info));
        file.write(entry.data);
        file.close();
    }
    zip.close();
}

// Every path below the folder, links and all.
QStringList contentsOf(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    found.sort();
    return found;
}

} // namespace

TEST(StateArchive, PlainFilesAndFoldersAreUnpacked)
{
    QTemporaryDir dir;
    const QString archive = dir.filePath("state.sta");
    writeArchive(archive, {{"state.ini", "[Core]\n"}, {"channel0/", {}, 0040755}, {"channel0/data", "abc", 0100644}});
    QTemporaryDir target;
    ASSERT_TRUE(unpackStateArchive(archive, target.path()).has_value());
    EXPECT_EQ(contentsOf(target.path()), (QStringList{"channel0", "channel0/data", "state.ini"}));
    QFile data(target.filePath("channel0/data"));
    ASSERT_TRUE(data.open(QIODevice::ReadOnly));
    EXPECT_EQ(data.readAll(), "abc");
}

// A link entry (through which a later entry would write anywhere the user may), a FIFO or device
// entry, a name that leaves the folder, too many entries, and more unpacked bytes than a state may
// hold: refused before the first byte is written.
TEST(StateArchive, CraftedArchivesAreRefusedBeforeAnythingIsWritten)
{
    QTemporaryDir dir;
    const QString outside = dir.filePath("outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    QList<Entry> many{{"state.ini", "[Core]\n"}};
    for (int i = 0; i < limits::stateEntries; ++i)
        many.append({QStringLiteral("f%1").arg(i), "x"});
    const struct
    {
        const char* name;
        QList<Entry> entries;
        StateArchiveError error;
    } cases[] = {
        {"link",
         {{"state.ini", "[Core]\n"}, {"link", outside.toUtf8(), 0120777}, {"link/planted", "x", 0100644}},
         StateArchiveError::RefusedEntry},
        {"fifo", {{"state.ini", "[Core]\n"}, {"pipe", {}, 0010644}}, StateArchiveError::RefusedEntry},
        {"device", {{"state.ini", "[Core]\n"}, {"zero", {}, 0020644}}, StateArchiveError::RefusedEntry},
        {"parent", {{"state.ini", "[Core]\n"}, {"../escape", "x"}}, StateArchiveError::RefusedEntry},
        {"absolute", {{"state.ini", "[Core]\n"}, {"/tmp/absolute", "x"}}, StateArchiveError::RefusedEntry},
        {"many", many, StateArchiveError::TooManyEntries},
        {"bomb",
         {{"state.ini", "[Core]\n"}, {"zeros", QByteArray(limits::stateUnpacked + 1, '\0')}},
         StateArchiveError::TooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString archive = dir.filePath(QString::fromLatin1(c.name) + ".sta");
        writeArchive(archive, c.entries);
        QTemporaryDir target;
        const auto unpacked = unpackStateArchive(archive, target.path());
        ASSERT_FALSE(unpacked.has_value());
        EXPECT_EQ(unpacked.error(), c.error);
        EXPECT_TRUE(contentsOf(target.path()).isEmpty()) << contentsOf(target.path()).join(',').toStdString();
    }
    EXPECT_TRUE(contentsOf(outside).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("escape")));
}

// What is not an archive file: missing, empty, not an archive, a FIFO (refused at once, not waited
// on), a device, and a file larger than a state archive may be (sparse, so it costs no disk).
TEST(StateArchive, WhatIsNoArchiveFileCannotBeOpened)
{
    QTemporaryDir dir;
    QFile empty(dir.filePath("empty.sta"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    QFile garbage(dir.filePath("garbage.sta"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("PK\x03\x04 not an archive");
    garbage.close();
    QFile huge(dir.filePath("huge.sta"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(limits::stateArchive + 1));
    huge.close();
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("pipe.sta")).constData(), 0600), 0);
    for (const auto& [path, error] : std::vector<std::pair<QString, StateArchiveError>>{
             {dir.filePath("missing.sta"), StateArchiveError::CannotOpen},
             {dir.filePath("empty.sta"), StateArchiveError::CannotOpen},
             {dir.filePath("garbage.sta"), StateArchiveError::CannotOpen},
             {dir.filePath("huge.sta"), StateArchiveError::FileTooLarge},
             {dir.filePath("pipe.sta"), StateArchiveError::NotRegularFile},
             {QStringLiteral("/dev/zero"), StateArchiveError::NotRegularFile},
             {dir.path(), StateArchiveError::NotRegularFile},
         }) {
        SCOPED_TRACE(path.toStdString());
        QTemporaryDir target;
        const auto unpacked = unpackStateArchive(path, target.path());
        ASSERT_FALSE(unpacked.has_value());
        EXPECT_EQ(unpacked.error(), error);
        EXPECT_TRUE(contentsOf(target.path()).isEmpty());
    }
}

// A sound archive whose unpacking cannot be written (the folder's disk full before the first byte
// or part-way) is told apart from a damaged one, whose entry no longer matches its checksum.
TEST(StateArchive, AFolderThatCannotTakeTheStateIsNoDamagedArchive)
{
    QTemporaryDir dir;
    const QString archive = dir.filePath("state.sta");
    const QByteArray settings = "[Core]\n" + QByteArray(1000, 'k') + "\n";
    {
        QuaZip zip(archive);
        ASSERT_TRUE(zip.open(QuaZip::mdCreate));
        QuaZipFile file(&zip);
        // Stored as it is, so that a changed byte is a changed byte of the entry.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly, QuaZipNewInfo("state.ini"), nullptr, 0, 0));
        file.write(settings);
        file.close();
        zip.close();
    }
    for (const rlim_t limit : {rlim_t(0), rlim_t(settings.size() / 2)}) {
        SCOPED_TRACE(testing::Message() << "limit " << limit);
        QTemporaryDir target;
        std::expected<void, StateArchiveError> unpacked;
        {
            const dud::test::FileSizeLimit full(limit);
            ASSERT_TRUE(full.isSet());
            unpacked = unpackStateArchive(archive, target.path());
        }
        ASSERT_FALSE(unpacked.has_value());
        EXPECT_EQ(unpacked.error(), StateArchiveError::CannotWrite);
    }
    {
        QTemporaryDir target;
        EXPECT_TRUE(unpackStateArchive(archive, target.path()).has_value());
    }

    QFile file(archive);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    const qsizetype at = bytes.indexOf(QByteArray(1000, 'k'));
    ASSERT_GT(at, 0);
    bytes[at + 500] = 'j';
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(bytes), bytes.size());
    file.close();
    QTemporaryDir target;
    const auto unpacked = unpackStateArchive(archive, target.path());
    ASSERT_FALSE(unpacked.has_value());
    EXPECT_EQ(unpacked.error(), StateArchiveError::CannotUnpack);
}
