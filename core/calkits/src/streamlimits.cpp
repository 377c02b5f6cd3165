#include <dud/core/calkits/streamlimits.h>

#include <QIODevice>

namespace dud::core::streamlimits {

bool countFits(QDataStream& stream, qint64 count, qint64 elementBytes)
{
    if (count < 0 || stream.status() != QDataStream::Ok)
        return false;
    QIODevice* device = stream.device();
    if (device == nullptr)
        return false;
    const qint64 left = device->isSequential() ? device->bytesAvailable() : device->size() - device->pos();
    return count <= left / std::max<qint64>(elementBytes, 1);
}

std::optional<QMap<QString, QVariant>> readPlainVariantMap(QDataStream& stream)
{
    quint32 count = 0;
    stream >> count;
    // Each entry holds at least a key length, a type id and a null flag.
    if (!countFits(stream, count, 4 + 4 + 1))
        return std::nullopt;
    QMap<QString, QVariant> map;
    for (quint32 i = 0; i < count; ++i) {
        QString key;
        quint32 typeId = 0;
        qint8 isNull = 0;
        stream >> key >> typeId >> isNull;
        if (stream.status() != QDataStream::Ok)
            return std::nullopt;
        QVariant value;
        switch (typeId) {
        case QMetaType::Bool: {
            bool v = false;
            stream >> v;
            value = v;
            break;
        }
        case QMetaType::Int: {
            qint32 v = 0;
            stream >> v;
            value = v;
            break;
        }
        case QMetaType::Double: {
            double v = 0;
            stream >> v;
            value = v;
            break;
        }
        case QMetaType::QString: {
            QString v;
            stream >> v;
            value = v;
            break;
        }
        default:
            return std::nullopt;
        }
        if (stream.status() != QDataStream::Ok)
            return std::nullopt;
        map.insert(key, value);
    }
    return map;
}

std::optional<std::vector<double>> readDoubles(QDataStream& stream)
{
    qint32 count = 0;
    stream >> count;
    if (!countFits(stream, count, 8))
        return std::nullopt;
    std::vector<double> values;
    values.reserve(static_cast<std::size_t>(count));
    for (qint32 i = 0; i < count; ++i) {
        double v = 0;
        stream >> v;
        values.push_back(v);
    }
    return values;
}

std::optional<std::vector<std::complex<double>>> readComplexes(QDataStream& stream)
{
    qint32 count = 0;
    stream >> count;
    if (!countFits(stream, count, 16))
        return std::nullopt;
    std::vector<std::complex<double>> values;
    values.reserve(static_cast<std::size_t>(count));
    for (qint32 i = 0; i < count; ++i) {
        double re = 0;
        double im = 0;
        stream >> re >> im;
        values.emplace_back(re, im);
    }
    return values;
}

void writeDoubles(QDataStream& stream, std::span<const double> values)
{
    stream << static_cast<qint32>(values.size());
    for (double v : values)
        stream << v;
}

void writeComplexes(QDataStream& stream, std::span<const std::complex<double>> values)
{
    stream << static_cast<qint32>(values.size());
    for (const std::complex<double>& v : values)
        stream << v.real() << v.imag();
}

void warnNotEnoughData()
{
    qWarning("Not enough data in the stream to unpack all arguments for the function");
}

} // namespace dud::core::streamlimits
