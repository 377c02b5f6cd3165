/*
 * Runs one table of paths and limits through both ways of getting at a named file, reading it
 * whole and opening it. The paths are made in a temporary directory or are device files, and each
 * row holds either the expected bytes or the expected error. A last test covers the text made from
 * an error.
 */
#include <dud/utils/namedfile.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace u = dud::utils;

namespace {

// Returns void because the ASSERT macros need it. A failed ASSERT leaves this helper but not the
// calling test, which goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace

// What a user or a client may name, and what reading it gives: the content of a regular file
// within the limit, a refusal at once of everything else (a FIFO without a writer does not block).
TEST(NamedFile, ReadsOnlyRegularFilesWithinTheLimit)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString small = dir.filePath("small.txt");
    writeFile(small, "0123456789");
    const QString fifo = dir.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString linkToSmall = dir.filePath("link.txt");
    ASSERT_TRUE(QFile::link(small, linkToSmall));
    const QString linkToZero = dir.filePath("zero.txt");
    ASSERT_TRUE(QFile::link("/dev/zero", linkToZero));

    struct Case
    {
        QString path;
        qint64 limit;
        std::expected<QByteArray, u::NamedFileError> expected;
    };
    // The limit is inclusive: ten bytes pass at 10 and are refused at 9. A link is judged by its
    // target, so one leads to content and the other is refused as a device.
    const std::vector<Case> cases = {
        {small, 10, QByteArray("0123456789")},
        {small, 9, std::unexpected(u::NamedFileError::TooLarge)},
        {linkToSmall, 100, QByteArray("0123456789")},
        {dir.filePath("missing.txt"), 100, std::unexpected(u::NamedFileError::CannotOpen)},
        {dir.path(), 100, std::unexpected(u::NamedFileError::NotRegularFile)},
        {fifo, 100, std::unexpected(u::NamedFileError::NotRegularFile)},
        {"/dev/zero", 100, std::unexpected(u::NamedFileError::NotRegularFile)},
        {"/dev/urandom", 100, std::unexpected(u::NamedFileError::NotRegularFile)},
        {linkToZero, 100, std::unexpected(u::NamedFileError::NotRegularFile)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(u::readNamedFile(c.path, c.limit), c.expected);
        const auto opened = u::openNamedFile(c.path, c.limit);
        // For opening, success alone is compared, not the kind of error.
        EXPECT_EQ(opened.has_value(), c.expected.has_value());
        if (opened) {
            EXPECT_EQ((*opened)->readAll(), *c.expected);
        }
    }
}

TEST(NamedFile, ErrorTextNamesTheFile)
{
    for (auto error : {u::NamedFileError::CannotOpen, u::NamedFileError::NotRegularFile,
                       u::NamedFileError::TooLarge, u::NamedFileError::CannotRead})
        EXPECT_TRUE(u::namedFileErrorText(error, "/tmp/some/file.lim").contains("file.lim"));
}
