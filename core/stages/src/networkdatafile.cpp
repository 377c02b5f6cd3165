/*
 * Stores a network's frequencies and complex parameters in a compact binary form and reads them
 * back. The stream holds three 32-bit integers (version, port count, point count), then for each
 * point its frequency and the ports × ports values, row by row, real part before imaginary. The
 * path functions wrap the stream functions with opening, cancelling and committing a file. Writer,
 * reader and the header-only count must agree on this layout, so a change to one needs the others
 * and a new version number. Reading reports failure as an empty result.
 */
#include <dud/core/stages/networkdatafile.h>
#include <dud/utils/namedfile.h>
#include <dud/utils/savefile.h>

#include <QDataStream>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <vector>

namespace dud::core {

namespace {

// Compared for equality on reading, so raising it makes existing files unreadable unless the
// readers learn both layouts.
constexpr qint32 fileVersion = 1;
constexpr qint64 bytesPerValue = 2 * sizeof(double);
// The points are written and read through a block of about this size.
constexpr qsizetype blockBytes = qsizetype(1) << 20;

} // namespace

void writeNetworkDataStream(QDataStream& stream, const INetworkData& data)
{
    const int ports = data.portCount();
    const int points = data.pointsCount();
    stream << fileVersion << qint32(ports) << qint32(points);
    // In single precision the stream itself narrows each double to four bytes, which the raw
    // blocks below do not do, so here each number goes through the stream operator.
    if (stream.floatingPointPrecision() != QDataStream::DoublePrecision) {
        for (int p = 0; p < points; ++p) {
            stream << data.frequency(p);
            for (int i = 0; i < ports; ++i)
                for (int j = 0; j < ports; ++j) {
                    const std::complex<double> value = data(i, j, p);
                    stream << value.real() << value.imag();
                }
        }
        return;
    }
    // The points go out a block at a time, each number as the stream would write it: a device
    // written a number at a time (the checked save file writes each at once) would take a
    // system call for every one.
    const bool bigEndian = stream.byteOrder() == QDataStream::BigEndian;
    // For 2 ports a point takes 8 * (1 + 2 * 4) = 72 bytes, so a block holds 1048576 / 72 = 14563
    // points. A point larger than a block still gets a block of its own, as the count is at least
    // one.
    const qsizetype pointBytes = qsizetype(sizeof(double)) * (1 + 2 * qsizetype(ports) * ports);
    const int blockPoints = int(std::max<qsizetype>(1, blockBytes / std::max<qsizetype>(pointBytes, 1)));
    QByteArray block;
    for (int first = 0; first < points && stream.status() == QDataStream::Ok; first += blockPoints) {
        const int count = std::min(blockPoints, points - first);
        block.resize(pointBytes * count);
        char* out = block.data();
        const auto put = [&out, bigEndian](double value) {
            if (bigEndian)
                qToBigEndian(value, out);
            else
                qToLittleEndian(value, out);
            out += sizeof(double);
        };
        for (int p = first; p < first + count; ++p) {
            put(data.frequency(p));
            for (int i = 0; i < ports; ++i)
                for (int j = 0; j < ports; ++j) {
                    const std::complex<double> value = data(i, j, p);
                    put(value.real());
                    put(value.imag());
                }
        }
        // A short write becomes a stream status, which ends the loop and is what
        // saveNetworkDataFile looks at before it commits.
        if (stream.writeRawData(block.constData(), int(block.size())) != block.size())
            stream.setStatus(QDataStream::WriteFailed);
    }
}

NetworkData readNetworkDataStream(QDataStream& stream)
{
    qint32 version = 0;
    qint32 ports = 0;
    qint32 points = 0;
    stream >> version;
    if (stream.status() != QDataStream::Ok || version != fileVersion)
        return {};
    stream >> ports >> points;
    if (stream.status() != QDataStream::Ok || ports < 0 || points < 0)
        return {};
    // The counts come from the file: refuse any that the bytes left cannot hold before a list is
    // reserved for them. A sequential device cannot tell, and is bounded by the read itself.
    const qint64 valuesPerPoint = qint64(ports) * ports;
    // Allows up to 4096 ports (4096² = 2^24 values). Such a point takes 268435464 bytes, which
    // still fits the int length passed to readRawData.
    if (valuesPerPoint > (qint64(1) << 24))
        return {};
    const qint64 bytesPerPoint = qint64(sizeof(double)) + valuesPerPoint * bytesPerValue;
    QIODevice* device = stream.device();
    if (device && !device->isSequential()) {
        const qint64 left = device->bytesAvailable();
        // Dividing the bytes left, in place of multiplying the counts, cannot overflow. With 2
        // ports and 7200 bytes left, 100 points pass and 101 are refused.
        if (bytesPerPoint > left || qint64(points) > left / bytesPerPoint)
            return {};
    }
    NetworkData network(ports);
    if (stream.floatingPointPrecision() != QDataStream::DoublePrecision) {
        std::vector<std::complex<double>> values(static_cast<std::size_t>(valuesPerPoint));
        for (qint32 p = 0; p < points; ++p) {
            double frequency = 0;
            stream >> frequency;
            for (auto& value : values) {
                double re = 0;
                double im = 0;
                stream >> re >> im;
                value = {re, im};
            }
            if (stream.status() != QDataStream::Ok)
                return {};
            network.addLine(frequency, values);
        }
        return network;
    }
    // Every list sized once (the count is bounded by the bytes left), and the points read a block
    // at a time: the network is the one copy of the values held.
    if (device && !device->isSequential())
        network.reserve(points);
    const bool bigEndian = stream.byteOrder() == QDataStream::BigEndian;
    const auto take = [bigEndian](const char*& in) {
        const double value = bigEndian ? qFromBigEndian<double>(in) : qFromLittleEndian<double>(in);
        in += sizeof(double);
        return value;
    };
    const qsizetype pointBytes = qsizetype(bytesPerPoint);
    const int blockPoints = int(std::max<qsizetype>(1, blockBytes / pointBytes));
    QByteArray block;
    std::vector<std::complex<double>> values(static_cast<std::size_t>(valuesPerPoint));
    for (qint32 first = 0; first < points; first += blockPoints) {
        const int count = std::min<qint32>(blockPoints, points - first);
        block.resize(pointBytes * count);
        // A stream that ends early discards the points gathered so far: the caller gets the whole
        // network or an empty one.
        if (stream.readRawData(block.data(), int(block.size())) != block.size())
            return {};
        const char* in = block.constData();
        for (int p = 0; p < count; ++p) {
            const double frequency = take(in);
            for (auto& value : values) {
                const double re = take(in);
                value = {re, take(in)};
            }
            network.addLine(frequency, values);
        }
    }
    return network;
}

bool saveNetworkDataFile(const QString& path, const INetworkData& data)
{
    utils::SaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The stream keeps its defaults, double precision and big-endian, so saving takes the block
    // path; loadNetworkDataFile relies on the same defaults.
    QDataStream stream(&file);
    writeNetworkDataStream(stream, data);
    if (stream.status() != QDataStream::Ok) {
        file.cancelWriting();
        return false;
    }
    return file.commit().has_value();
}

NetworkData loadNetworkDataFile(const QString& path)
{
    const auto file = utils::openNamedFile(path, utils::fileLimits::touchstone);
    if (!file)
        return {};
    QDataStream stream(file->get());
    return readNetworkDataStream(stream);
}

// Reads just the 12-byte header and derives the count: 2 ports and 201 points give 201 * 4 = 804
// complex values. Zero also stands for a file that cannot be opened or is refused.
qint64 networkDataFileValues(const QString& path)
{
    const auto file = utils::openNamedFile(path, utils::fileLimits::touchstone);
    if (!file)
        return 0;
    QDataStream stream(file->get());
    qint32 version = 0;
    qint32 ports = 0;
    qint32 points = 0;
    stream >> version >> ports >> points;
    if (stream.status() != QDataStream::Ok || version != fileVersion || ports <= 0 || points <= 0)
        return 0;
    const qint64 values = qint64(ports) * ports;
    const qint64 left = (*file)->bytesAvailable();
    // The size limit is tested first, as the multiplication below could overflow for huge port
    // counts. A file too short for one point gives a quotient of 0 and is refused, because points
    // is at least 1 here.
    if (values > (qint64(1) << 24) ||
        qint64(points) > left / (qint64(sizeof(double)) + values * bytesPerValue))
        return 0;
    return qint64(points) * values;
}

} // namespace dud::core
