// Writes into every trace view of a channel which fixture functions and corrections act on it.
#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

namespace dud::core {

class RatioMeasurement;
class TraceController;
class TraceView;

// The short labels of the trace list. The status bits: 1 no correction data, 2 points between
// correction points, 4 points below the first, 8 points above the last.
QString powerCorrectionLabel(int status);
QString receiverCorrectionLabel(int status);
// By the corrector type (0..7); `ports` counts the ports of a full N-port corrector.
QString termCorrectorLabel(int correctorType, int ports);

class TraceStatusWatcher : public QObject
{
    Q_OBJECT

public:
    // With a null measurement nothing is connected and nothing is written.
    TraceStatusWatcher(RatioMeasurement* measurement, TraceController* controller, QObject* parent = nullptr);
    ~TraceStatusWatcher() override;

private:
    void refreshEmbeddingForAllTraces() const;
    void refreshDeembeddingForAllTraces() const;
    void refreshImpedanceConversionForAllTraces() const;
    void refreshPortExtensionForAllTraces() const;
    void refreshTermCorrectorForAllTraces() const;
    void refreshTraceProperties(TraceView* view) const;
    bool embeddingApplied() const;
    bool deembeddingApplied() const;
    bool impedanceConversionApplied() const;
    bool portExtensionApplied(const TraceView* view) const;

    QPointer<RatioMeasurement> m_measurement;
    TraceController* m_controller;
};

} // namespace dud::core
