// Couples the markers of all traces of one channel: while coupling is on, marker changes on one
// trace are mirrored on the others, starting from the trace on which it was switched on. It also
// holds the channel's marker-list alignment; horizontal alignment needs coupling on.
#pragma once

#include <dud/core/markers/markercoupler.h>

#include <QObject>

class QSettings;

namespace dud::core {

class TraceController;
class TraceView;

class ChannelTracesMarkerCoupling : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(Alignment alignment READ alignment WRITE setAlignment NOTIFY alignmentChanged)

public:
    enum Alignment : qint32
    {
        Off = 0,
        Horizontal = 1,
        Vertical = 2
    };
    Q_ENUM(Alignment)

    explicit ChannelTracesMarkerCoupling(TraceController* traceController, QObject* parent = nullptr);
    ~ChannelTracesMarkerCoupling() override;

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    Alignment alignment() const { return m_alignment; }
    void setAlignment(Alignment alignment);
    bool isAlignmentAllowed(Alignment alignment) const;

    // Couples with the trace's markers as the source; nothing while already coupled.
    void enableOn(TraceView* trace);
    // Stops coupling; nothing while not coupled.
    void disable();

    // The caller has opened the channel's "marker_coupling" group.
    void save(QSettings& settings) const;
    void recall(QSettings& settings);

signals:
    void enabledChanged();
    void alignmentChanged();

private:
    void follow(TraceView* trace);
    void onTraceAdded(TraceView* trace);
    void onTraceAboutToBeRemoved(TraceView* trace);

    TraceController* m_traceController;
    MarkerCoupler m_coupler;
    Alignment m_alignment = Off;
    bool m_enabled = false;
};

} // namespace dud::core
