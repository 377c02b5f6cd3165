// What writing into a network read from a file costs: a copy of the network shares every list
// with it, and writing one value into a list copies that list alone. Reading a file, copying the
// network and writing one value into every list of the copy grows the heap by about the data's
// size (never beyond twice it); the copy holds the values written, the network read keeps its
// own. Files of 1 to 16 ports, large enough that the reader's helper threads read their later
// parts (the values then arrive in the lists from several threads).
#include <heap_figures.h>
#include <netcalc/touchstone/touchstone.h>

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <charconv>
#include <complex>
#include <cstddef>
#include <string>


namespace {

using dud::NetworkData;
using dud::Touchstone;
using dud::touchstone::Format;
using C = std::complex<double>;

// Parameter (row, col) of point p in the file, and the value written into the copy.
C fileValue(int p, int row, int col)
{
    return {(p % 1000) * 0.25 + row, -(p % 100) * 0.5 - col};
}
C writtenValue(int row, int col)
{
    return {1000.0 + row, -1000.0 - col};
}

void appendNumber(std::string& text, double value)
{
    char buffer[32];
    text.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// A version 1 file in hertz, real and imaginary parts, one point a line (two-port order
// S11 S21 S12 S22).
std::string fileText(int ports, int points)
{
    std::string text = "# Hz S RI R 50\n";
    for (int p = 0; p < points; ++p) {
        appendNumber(text, 1e6 + p * 1e3);
        for (int r = 0; r < ports; ++r)
            for (int c = 0; c < ports; ++c) {
                const C value = ports == 2 ? fileValue(p, c, r) : fileValue(p, r, c);
                text.push_back(' ');
                appendNumber(text, value.real());
                text.push_back(' ');
                appendNumber(text, value.imag());
            }
        text.push_back('\n');
    }
    return text;
}

struct MemoryCase
{
    int ports;
    int points;
};

class NetworkDataMemory : public testing::TestWithParam<MemoryCase>
{};

// The point written in parameter (row, col).
int writtenPoint(int row, int col, int ports, int points)
{
    return (row * ports + col) * 7 % points;
}

TEST_P(NetworkDataMemory, WritingIntoEveryListOfACopyCopiesEachListOnce)
{
    const auto [ports, points] = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("network.s%1p").arg(ports));
    {
        const std::string text = fileText(ports, points);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(text.data(), qint64(text.size())), qint64(text.size()));
    }
    auto read = Touchstone::readWithReason(path, Format::Real_Imaginary);
    ASSERT_TRUE(read.has_value()) << dud::touchstone::describe(read.error());
    const NetworkData& network = read->network;
    ASSERT_EQ(network.portCount(), ports);
    ASSERT_EQ(network.pointsCount(), points);
    const std::size_t dataBytes =
        std::size_t(points) * (sizeof(double) + std::size_t(ports) * std::size_t(ports) * sizeof(C));

    const std::size_t before = dud::test::heapAllocatedBytes();
    NetworkData copy = network;
    for (int r = 0; r < ports; ++r)
        for (int c = 0; c < ports; ++c)
            copy(r, c)[std::size_t(writtenPoint(r, c, ports, points))] = writtenValue(r, c);
    const std::size_t after = dud::test::heapAllocatedBytes();
    const std::size_t growth = after > before ? after - before : 0;
    EXPECT_LE(growth, 2 * dataBytes) << "data " << dataBytes << " bytes";

    int wrongInCopy = 0;
    int wrongInRead = 0;
    for (int r = 0; r < ports; ++r)
        for (int c = 0; c < ports; ++c) {
            const int written = writtenPoint(r, c, ports, points);
            for (int p = 0; p < points; ++p) {
                wrongInCopy += copy(r, c, p) != (p == written ? writtenValue(r, c) : fileValue(p, r, c)) ? 1 : 0;
                wrongInRead += network(r, c, p) != fileValue(p, r, c) ? 1 : 0;
            }
        }
    EXPECT_EQ(wrongInCopy, 0);
    EXPECT_EQ(wrongInRead, 0);
}

INSTANTIATE_TEST_SUITE_P(Ports, NetworkDataMemory,
                         testing::Values(MemoryCase{1, 100001}, MemoryCase{2, 50001}, MemoryCase{4, 20001},
                                         MemoryCase{8, 4001}, MemoryCase{16, 1001}),
                         [](const testing::TestParamInfo<MemoryCase>& info) {
                             return "Ports" + std::to_string(info.param.ports);
                         });

} // namespace
