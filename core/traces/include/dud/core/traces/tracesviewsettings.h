// The channel-wide view option that shows only the active trace's markers.
#pragma once

#include <QObject>

class QSettings;

namespace dud::core {

class TracesViewSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool markersOfActiveTraceOnly READ markersOfActiveTraceOnly WRITE setMarkersOfActiveTraceOnly
                   NOTIFY markersOfActiveTraceOnlyChanged)

public:
    using QObject::QObject;

    bool markersOfActiveTraceOnly() const { return m_markersOfActiveTraceOnly; }
    void setMarkersOfActiveTraceOnly(bool on);

    // In the group "view_settings" of the caller's current group.
    void save(QSettings& settings) const;
    // A missing key reads as true; the change signal is not emitted.
    void recall(QSettings& settings);

signals:
    void markersOfActiveTraceOnlyChanged();

private:
    bool m_markersOfActiveTraceOnly = true;
};

} // namespace dud::core
