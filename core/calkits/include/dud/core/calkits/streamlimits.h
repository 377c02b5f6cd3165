// Bounded reads of counted data from kit streams: a count is trusted only as far as the bytes
// left in the stream can hold it, and only plain values are taken from stored variants.
#pragma once

#include <QDataStream>
#include <QMap>
#include <QString>
#include <QVariant>

#include <complex>
#include <optional>
#include <span>
#include <vector>

namespace dud::core::streamlimits {

// True when count elements of at least elementBytes each can still follow in the stream.
bool countFits(QDataStream& stream, qint64 count, qint64 elementBytes);

// A map of Qt's stream form whose values are bool, int, double or string; anything else, a
// count larger than the stream or a failed read gives nothing.
std::optional<QMap<QString, QVariant>> readPlainVariantMap(QDataStream& stream);

// An int32 count followed by that many doubles, or nothing.
std::optional<std::vector<double>> readDoubles(QDataStream& stream);
// An int32 count followed by that many (real, imaginary) pairs, or nothing.
std::optional<std::vector<std::complex<double>>> readComplexes(QDataStream& stream);

void writeDoubles(QDataStream& stream, std::span<const double> values);
void writeComplexes(QDataStream& stream, std::span<const std::complex<double>> values);

// The warning Qt's stream readers give for data that ran out.
void warnNotEnoughData();

} // namespace dud::core::streamlimits
