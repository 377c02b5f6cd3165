#include <netcalc/touchstone/touchstone.h>

#include "touchstoneparser.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

namespace dud {

namespace {

using touchstone::Format;
using touchstone::ParameterType;
using touchstone::ReadError;

static_assert(static_cast<int>(Format::Real_Imaginary) == static_cast<int>(touchstone::parser::PairFormat::RealImaginary));
static_assert(static_cast<int>(Format::Magnitude_Angle) == static_cast<int>(touchstone::parser::PairFormat::MagnitudeAngle));
static_assert(static_cast<int>(Format::Decibel_Angle) == static_cast<int>(touchstone::parser::PairFormat::DecibelAngle));
static_assert(static_cast<int>(ParameterType::G) == static_cast<int>(touchstone::parser::Parameter::G));

// A byte-order mark of UTF-16 or UTF-32 needs the text stream's decoding; UTF-8 is read as is.
bool needsDecoding(std::string_view content)
{
    return content.starts_with("\xFF\xFE") || content.starts_with("\xFE\xFF") ||
           content.starts_with(std::string_view("\x00\x00\xFE\xFF", 4));
}

} // namespace

Touchstone::~Touchstone() = default;

std::expected<touchstone::TouchstoneData, ReadError> Touchstone::parseContent(std::string_view content,
                                                                              int portCount, Format format)
{
    touchstone::parser::ParsedFile file;
    if (const auto error = touchstone::parser::parse(
            content, portCount, static_cast<touchstone::parser::PairFormat>(format), file))
        return std::unexpected(*error);
    auto* parsed = &file;

    // The parser keeps the values point by point; the network keeps one list per parameter.
    const int n = parsed->portCount;
    const qsizetype points = static_cast<qsizetype>(parsed->frequencies.size());
    const qsizetype parameterCount = qsizetype(n) * n;
    QList<QList<std::complex<double>>> parameters(parameterCount);
    for (qsizetype k = 0; k < parameterCount; ++k) {
        QList<std::complex<double>>& list = parameters[k];
        list.resize(points);
        std::complex<double>* out = list.data();
        const std::complex<double>* in = parsed->values.data() + k;
        for (qsizetype p = 0; p < points; ++p)
            out[p] = in[p * parameterCount];
    }
    parsed->values = {};

    touchstone::TouchstoneData data;
    data.network = NetworkData(n, QList<double>(parsed->frequencies.begin(), parsed->frequencies.end()),
                               std::move(parameters));
    data.noiseData.reserve(static_cast<qsizetype>(parsed->noise.size()));
    for (const auto& record : parsed->noise)
        data.noiseData.append({record.frequency, record.minimumNoiseFigure, record.reflectionMagnitude,
                               record.reflectionAngle, record.effectiveResistance});
    data.options.setReferenceImpedance(std::span<const double>(parsed->references));
    data.options.setParameterType(static_cast<ParameterType>(parsed->parameter));
    data.options.setFormat(static_cast<Format>(parsed->format));
    data.options.setPortCount(n);
    return data;
}

std::optional<touchstone::TouchstoneData> Touchstone::read(const QString& path, touchstone::Format format)
{
    auto result = readWithReason(path, format);
    if (!result)
        return std::nullopt;
    return std::move(*result);
}

std::expected<touchstone::TouchstoneData, ReadError> Touchstone::readWithReason(const QString& path,
                                                                                touchstone::Format format)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(ReadError::CannotOpen);
    const int portCount = portCountFromFileName(QFileInfo(path));
    const qint64 size = file.size();
    if (size == 0) {
        // Sequential files report no size: read them as a stream.
        if (file.isSequential()) {
            QTextStream stream(&file);
            return readInternal(stream, portCount, format);
        }
        return std::unexpected(ReadError::EmptyFile);
    }
    // Mapping spares a copy of large files; the parser only reads the bytes.
    if (const uchar* mapped = file.map(0, size)) {
        const std::string_view content(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(size));
        if (!needsDecoding(content))
            return parseContent(content, portCount, format);
        file.unmap(const_cast<uchar*>(mapped));
    }
    file.seek(0);
    const QByteArray content = file.readAll();
    return readBytes(content, portCount, format);
}

std::expected<touchstone::TouchstoneData, ReadError> Touchstone::readBytes(const QByteArray& content,
                                                                           int portCount, Format format)
{
    if (needsDecoding(std::string_view(content.constData(), static_cast<std::size_t>(content.size())))) {
        QTextStream stream(content);
        return readInternal(stream, portCount, format);
    }
    return parseContent(std::string_view(content.constData(), static_cast<std::size_t>(content.size())), portCount,
                      format);
}

std::expected<touchstone::TouchstoneData, ReadError> Touchstone::readInternal(QTextStream& stream, int portCount,
                                                                              Format format)
{
    const QByteArray content = stream.readAll().toUtf8();
    return parseContent(std::string_view(content.constData(), static_cast<std::size_t>(content.size())), portCount,
                      format);
}

int Touchstone::portCountFromFileName(const QString& path) { return portCountFromFileName(QFileInfo(path)); }

int Touchstone::portCountFromFileName(const QFileInfo& info)
{
    static const QRegularExpression pattern(QStringLiteral("^s(?<count>([1-9]\\d*))p$"));
    const QRegularExpressionMatch match = pattern.match(info.suffix());
    if (!match.hasMatch())
        return -1;
    bool ok = false;
    const int count = match.captured(QStringLiteral("count")).toInt(&ok);
    return ok ? count : -1;
}

} // namespace dud
