// The extent of a Touchstone file told before it is read: the ports and an upper bound of the
// points, which is the points the reader finds in a well-formed file; empty when it cannot be
// told without decoding or a port count.
#include <netcalc/touchstone/touchstone.h>

#include <QByteArray>
#include <QFile>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>

namespace {

using dud::Touchstone;

struct ExtentCase
{
    const char* name;
    const char* file;
    QByteArray text;
    std::optional<int> ports; // empty: no extent
    qint64 points = 0;
    qint64 readPoints = -1; // the points the reader finds (-1: the same; -2: it refuses the file)
};

TEST(TouchstoneExtent, TellsThePortsAndTheMostPointsBeforeReading)
{
    const ExtentCase cases[] = {
        {"one-port lines", "a.s1p", "! comment 1 2 3\n# Hz S RI R 50\n1e6 0.1 0.2\n2e6 0.1 0.2 ! c 9 9\n\n3e6 .1 .2\n",
         1, 3},
        {"two-port lines with blank lines and CRLF", "b.s2p",
         "# GHz S MA R 50\r\n\r\n1 1 2 3 4 5 6 7 8\r\n   \r\n2 1 2 3 4 5 6 7 8\r\n", 2, 2},
        {"two-port without a last newline", "c.s2p", "# Hz S RI R 50\n1 1 2 3 4 5 6 7 8\n2 1 2 3 4 5 6 7 8", 2, 2},
        // A point spread over several lines.
        {"three-port lines", "d.s3p",
         "# Hz S RI R 50\n1 1 2 3 4 5 6\n7 8 9 10 11 12\n13 14 15 16 17 18\n"
         "2 1 2 3 4 5 6\n7 8 9 10 11 12\n13 14 15 16 17 18\n",
         3, 2},
        // Noise records after the network count as well: an upper bound, never less.
        {"two-port with noise records", "e.s2p",
         "# Hz S RI R 50\n1e9 1 2 3 4 5 6 7 8\n2e9 1 2 3 4 5 6 7 8\n1e9 1 2 3 4\n2e9 1 2 3 4\n", 2, 4, 2},
        {"version 2 keywords", "f.ts",
         "[Version] 2.0\n# Hz S RI R 50\n[Number   of PORTS]   2\n[Two-Port Data Order] 12_21\n"
         "[Number of Frequencies] 2\n[Network Data]\n1 1 2 3 4 5 6 7 8\n2 1 2 3 4 5 6 7 8\n[End]\n",
         2, 2},
        {"UTF-8 mark", "g.s1p", "\xEF\xBB\xBF# Hz S RI R 50\n1 0 0\n2 0 0\n", 1, 2},
        {"no data", "h.s2p", "! nothing\n# Hz S RI R 50\n", 2, 0, -2},
        {"no port count", "i.txt", "# Hz S RI R 50\n1 0 0\n", std::nullopt},
        {"UTF-16", "j.s1p", QByteArray("\xFF\xFE#\0 \0H\0z\0\n\0", 12), std::nullopt},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const ExtentCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(c.file);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(c.text), c.text.size());
        file.close();
        const auto extent = Touchstone::extent(path);
        ASSERT_EQ(extent.has_value(), c.ports.has_value());
        if (!extent)
            continue;
        EXPECT_EQ(extent->ports, *c.ports);
        EXPECT_EQ(extent->points, c.points);
        const auto read = Touchstone::readWithReason(path, dud::touchstone::Format::Real_Imaginary);
        if (c.readPoints == -2) {
            EXPECT_FALSE(read.has_value());
            continue;
        }
        ASSERT_TRUE(read.has_value()) << int(read.error());
        EXPECT_EQ(read->network.pointsCount(), c.readPoints == -1 ? c.points : c.readPoints);
        EXPECT_LE(read->network.pointsCount(), extent->points);
    }
}

// What is no plain file is left to the reading, which says why: a folder, a FIFO (not waited
// for), a file that is not there.
TEST(TouchstoneExtent, IsNotToldOfWhatIsNoPlainFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.s2p"));
    const QString fifo = dir.filePath("fifo.s2p");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    for (const QString& path : {dir.filePath("folder.s2p"), fifo, dir.filePath("absent.s2p")}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(Touchstone::extent(path).has_value());
    }
}

} // namespace
