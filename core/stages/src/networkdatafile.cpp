#include <dud/core/stages/networkdatafile.h>
#include <dud/utils/namedfile.h>
#include <dud/utils/savefile.h>

#include <QDataStream>
#include <QFile>

namespace dud::core {

namespace {

constexpr qint32 fileVersion = 1;
constexpr qint64 bytesPerValue = 2 * sizeof(double);

} // namespace

void writeNetworkDataStream(QDataStream& stream, const INetworkData& data)
{
    const int ports = data.portCount();
    const int points = data.pointsCount();
    stream << fileVersion << qint32(ports) << qint32(points);
    for (int p = 0; p < points; ++p) {
        stream << data.frequency(p);
        for (int i = 0; i < ports; ++i) {
            for (int j = 0; j < ports; ++j) {
                const std::complex<double> value = data(i, j, p);
                stream << value.real() << value.imag();
            }
        }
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
    if (valuesPerPoint > (qint64(1) << 24))
        return {};
    const qint64 bytesPerPoint = qint64(sizeof(double)) + valuesPerPoint * bytesPerValue;
    if (QIODevice* device = stream.device(); device && !device->isSequential()) {
        const qint64 left = device->bytesAvailable();
        if (bytesPerPoint > left || qint64(points) > left / bytesPerPoint)
            return {};
    }
    NetworkData network(ports);
    for (qint32 p = 0; p < points; ++p) {
        double frequency = 0;
        stream >> frequency;
        QList<std::complex<double>> values;
        values.reserve(valuesPerPoint);
        for (qint64 k = 0; k < valuesPerPoint; ++k) {
            double re = 0;
            double im = 0;
            stream >> re >> im;
            values.append(std::complex<double>(re, im));
        }
        if (stream.status() != QDataStream::Ok)
            return {};
        network.addLine(frequency, std::move(values));
    }
    return network;
}

bool saveNetworkDataFile(const QString& path, const INetworkData& data)
{
    utils::SaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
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

} // namespace dud::core
