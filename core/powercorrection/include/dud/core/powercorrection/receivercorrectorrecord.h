// A user receiver corrector: one complex correction table per port for the reference and the test
// receiver, and its file form (".rcor").
#pragma once

#include <dud/core/powercorrection/correctionaxis.h>

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <complex>
#include <optional>

class QDataStream;

namespace dud::core {

struct ReceiverCorrectionTable
{
    // Strictly ascending, in the record's axis; as many values as factors.
    QList<double> abscissa;
    // The factor the raw reading is multiplied by at the abscissa value of the same index.
    QList<std::complex<double>> values;

    friend bool operator==(const ReceiverCorrectionTable&, const ReceiverCorrectionTable&) = default;
};

// A table the resampler can work with: as many abscissa values as factors, all finite, the
// abscissa strictly ascending. Tables from files and remote commands are checked with it.
bool isValidReceiverCorrectionTable(const ReceiverCorrectionTable& table);

struct ReceiverCorrectorRecord
{
    QUuid id;
    QString name;
    QString vnaInfo;
    QString sensorInfo;
    QDateTime date;
    CorrectionAxisType axis = CorrectionAxisType::FrequencyAxis;
    QMap<int, ReceiverCorrectionTable> tablesR;
    QMap<int, ReceiverCorrectionTable> tablesT;
    bool enabled = false;
    // A preview of a calibration not applied yet: never saved.
    bool transient = false;
};

class ReceiverCorrectorIO
{
public:
    // The limits of a readable file.
    static constexpr quint32 MaxTables = 64;
    static constexpr quint32 MaxPort = 63;
    static constexpr quint32 MaxPoints = 65536;

    // Both set the stream to the serialization version that Qt 6.4 writes, so the bytes stay the
    // same whatever Qt release runs.
    static void serialize(QDataStream& out, const ReceiverCorrectorRecord& record);
    // Empty when anything is wrong; a record read gets a new id and is not transient.
    static std::optional<ReceiverCorrectorRecord> deserialize(QDataStream& in);
};

} // namespace dud::core
