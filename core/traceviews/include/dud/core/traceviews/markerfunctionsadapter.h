// Marker functions of a channel: a marker's position or value turned into the sweep's start,
// stop or centre, a trace's scale reference or electrical delay, or the reference marker's place.
// The functions that read the marker's value (reference level, delay) take none from a trace that
// shows no data (not yet measured): they change nothing there, and valueRefusal() says why.
#pragma once

#include <QFuture>
#include <QString>
#include <QObject>

#include <functional>

namespace dud::core {

class IStimulus;
class MarkerView;
class StimulusBand;
class TraceView;

class MarkerFunctionsAdapter : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE(<dud / core / markers / markerview.h>)
    Q_MOC_INCLUDE("dud/core/traceviews/traceview.h")
    Q_PROPERTY(bool canSetStartStopCenter READ canSetStartStopCenter NOTIFY contextChanged FINAL)

public:
    // The channel's current sweep description (null when there is none), read at every call.
    using StimulusSource = std::function<IStimulus*()>;

    // The owner connects the announcement of another current sweep to contextChanged().
    explicit MarkerFunctionsAdapter(StimulusSource currentStimulus, QObject* parent = nullptr);

    bool canSetStartStopCenter() const;

    // Why the marker's value cannot be taken into a setting: the trace's reason while it shows no
    // data (TraceView::unmeasuredReason); empty when it can (or when there is no marker or trace).
    Q_INVOKABLE QString valueRefusal(const dud::core::MarkerView* marker, const dud::core::TraceView* trace) const;

    Q_INVOKABLE QFuture<void> requestSetStartFromMarker(dud::core::MarkerView* marker);
    Q_INVOKABLE QFuture<void> requestSetStopFromMarker(dud::core::MarkerView* marker);
    Q_INVOKABLE QFuture<void> requestSetCenterFromMarker(dud::core::MarkerView* marker);
    // False, the reference unchanged, when there is no marker or trace or the value is refused.
    Q_INVOKABLE bool setYReferenceLevelFromMarker(dud::core::MarkerView* marker, dud::core::TraceView* trace);
    // Canceled, nothing changed, when the value is refused.
    Q_INVOKABLE QFuture<void> requestSetElectricalDelayFromMarker(dud::core::MarkerView* marker,
                                                                  dud::core::TraceView* trace);
    Q_INVOKABLE void setRefMarkerPosFromMarker(const dud::core::MarkerView* sourceMarker,
                                               dud::core::MarkerView* refMarker);
    Q_INVOKABLE QFuture<void> setStart(double value);
    Q_INVOKABLE QFuture<void> setStop(double value);
    Q_INVOKABLE QFuture<void> setCenter(double value);

signals:
    void contextChanged();

private:
    QFuture<void> changeBand(const std::function<void(StimulusBand&)>& change);

    StimulusSource m_currentStimulus;
};

} // namespace dud::core
