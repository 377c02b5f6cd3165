// A user power corrector as a row of the power-corrector list, and the access record the
// power-correction manager returns for one port.
#pragma once

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace dud::core {

struct PowerCorrectionPoint
{
    double frequency = 0;
    double power = 0;

    friend bool operator==(const PowerCorrectionPoint&, const PowerCorrectionPoint&) = default;
};

struct PowerCorrectorRecord
{
    QUuid identifier;
    QString name;
    QString description;
    QDateTime date;
    QString deviceSerial;
    bool predefined = false;
    // Point tables per port; no map at all until a table is added.
    std::optional<QMap<int, QList<PowerCorrectionPoint>>> pointTables;
    bool enabled = false;
    bool modified = false;

    // The ports that have a table, ascending.
    QList<int> ports() const { return pointTables ? pointTables->keys() : QList<int>{}; }

    friend bool operator==(const PowerCorrectorRecord&, const PowerCorrectorRecord&) = default;
};

namespace details {

// The functions through which one port's power correction is read and changed.
struct PowerCorrectionAccess
{
    int port = -1;
    std::function<bool()> isEnabled;
    std::function<QFuture<void>(bool)> setEnabled;
    std::function<QUuid()> corrector;
    std::function<QFuture<void>(const QUuid&)> setCorrector;
    std::function<QList<PowerCorrectionPoint>()> points;
    std::function<QFuture<void>(const QList<PowerCorrectionPoint>&)> setPoints;
    std::function<QFuture<void>(const QList<double>&)> setFrequencies;
};

} // namespace details

} // namespace dud::core
