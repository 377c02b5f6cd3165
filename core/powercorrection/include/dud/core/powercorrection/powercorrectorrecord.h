// A user power corrector: per port a table of source-power corrections along the stimulus
// frequency or power; the functions that evaluate, check, convert and adapt the tables; the rule
// whether a corrector acts on a stimulus; and the corrector file.
#pragma once

#include <dud/core/powercorrection/correctionaxis.h>

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <functional>
#include <optional>

class QDataStream;

namespace dud::core {

class IStimulus;

struct PowerCorrectionPoint
{
    double x = 0;     // the abscissa: a frequency in Hz or a source power in dBm
    double value = 0; // the correction in dB

    friend bool operator==(const PowerCorrectionPoint&, const PowerCorrectionPoint&) = default;
};

struct PowerCorrectorRecord
{
    QUuid id;
    QString vnaInfo;
    QString sensorInfo;
    QDateTime date;
    QString name;
    CorrectionAxisType axis = CorrectionAxisType::FrequencyAxis;
    QMap<int, QList<PowerCorrectionPoint>> tables;
    bool enabled = false;
    // A preview of a calibration not applied yet: never saved.
    bool transient = false;
    // A record along the level: the frequency (Hz) of the power sweep it was made on, where its corrections
    // hold; none when not known (a corrector file does not carry it; the saved state does).
    std::optional<double> sweepFrequency;

    // The ports that have a table, ascending.
    QList<int> ports() const { return tables.keys(); }

    friend bool operator==(const PowerCorrectorRecord&, const PowerCorrectorRecord&) = default;
};

struct AdaptedPowerCorrectionData
{
    CorrectionAxisType axis = CorrectionAxisType::FrequencyAxis;
    QList<PowerCorrectionPoint> points;

    friend bool operator==(const AdaptedPowerCorrectionData&, const AdaptedPowerCorrectionData&) = default;
};

enum class PowerCorrectionApplicability
{
    Applicable = 0,
    UnsupportedStimulus = 1,
    AxisMismatch = 2,
    PowerDistributionMismatch = 3,
    PortNotCovered = 4,
};

// Bits: 0 every abscissa value is a table point.
enum PowerCorrectionRangeStatus : int
{
    PowerCorrectionExact = 0,
    PowerCorrectionNotApplicable = 1,
    PowerCorrectionInterpolated = 2,
    PowerCorrectionExtrapolatedBelow = 4,
    PowerCorrectionExtrapolatedAbove = 8,
};

// Linear between the points, held at the end values; 0 for no points.
double correctionValueAt(const QList<PowerCorrectionPoint>& points, double x);
// Finite numbers only and a strictly ascending abscissa (an empty table is valid).
bool isValidPowerCorrectionData(const QList<PowerCorrectionPoint>& points);
CorrectionAxisType powerCorrectionAxisForStimulus(const IStimulus* stimulus);
PowerCorrectionApplicability powerCorrectionApplicability(const IStimulus* stimulus, int port,
                                                          CorrectionAxisType axis);
bool canApplyPowerCorrection(const IStimulus* stimulus, int port, CorrectionAxisType axis);
int powerCorrectionRangeStatus(const QList<PowerCorrectionPoint>& points, const QList<double>& abscissa);
// The frequency of a power sweep; none for any other stimulus.
std::optional<double> powerSweepFrequency(const IStimulus* stimulus);
// Where a record along the level acts over a power sweep at `frequency`, beside the frequency it was made
// at: ExtrapolatedBelow (4) or ExtrapolatedAbove (8) where the sweep has moved from it (its corrections are
// continued there as held), 0 at that frequency or where either is not known.
int powerCorrectionFrequencyStatus(const PowerCorrectorRecord& record, std::optional<double> frequency);
// The flat form [N, x0, v0, x1, v1, ...]; an empty table for anything malformed or invalid.
QList<PowerCorrectionPoint> powerCorrectionDataFromVariant(const QVariantList& list);
QVariantList powerCorrectionDataToVariant(const QList<PowerCorrectionPoint>& points);
QList<double> rawScpiDataForPowerCorrectorPort(const PowerCorrectorRecord& record, int port);
AdaptedPowerCorrectionData adaptPowerCorrectorData(const PowerCorrectorRecord& record, int port,
                                                   const IStimulus* stimulus);

class PowerCorrectorIO
{
public:
    static constexpr qint32 MaxTables = 256;
    static constexpr quint32 MaxPoints = 65536;

    // Both set the stream to the serialization version that Qt 6.4 writes.
    static void serialize(QDataStream& out, const PowerCorrectorRecord& record);
    // Empty when the content is rejected; the numbers are checked by the manager.
    static std::optional<PowerCorrectorRecord> deserialize(QDataStream& in);
};

namespace details {

// One port's power correction reached through the manager without knowing its records.
struct PowerCorrectionAccess
{
    int port = -1;
    std::function<bool()> isEnabled;
    std::function<QFuture<void>(bool)> setEnabled;
    std::function<QUuid()> activeCorrectorId;
    std::function<QFuture<void>(const QUuid&)> selectCorrector;
    std::function<QList<PowerCorrectionPoint>()> data;
    std::function<QFuture<void>(const QList<PowerCorrectionPoint>&)> setData;
    std::function<QFuture<void>(const QList<double>&)> setScpiData;
};

} // namespace details

} // namespace dud::core
