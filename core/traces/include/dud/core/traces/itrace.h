// The interface of every trace: one stream of complex values turned by a chain of stages into
// the processed values that charts, markers and tests read.
#pragma once

#include <dud/core/channels/measurementdatastorage.h>
#include <dud/core/collections/traceformat.h>
#include <dud/core/collections/tracetype.h>
#include <dud/id.h>

#include <QList>
#include <QObject>
#include <QString>

class QSettings;
class QThread;

namespace dud::core {

class IDataOutput;
class TraceImpedances;
class TraceStage;

// QObject has to stay the first base, since moc requires it, and a QPointer to a trace relies on
// it to turn null when the trace is deleted.
class ITrace : public QObject, public IPostProcessing
{
    Q_OBJECT
    Q_PROPERTY(dud::core::TraceType traceType READ traceType CONSTANT)
    Q_PROPERTY(QString traceConfigurationDisplayingName READ traceConfigurationDisplayingName WRITE
                   setTraceConfigurationDisplayingName NOTIFY traceConfigurationDisplayingNameChanged)

public:
    using QObject::QObject;

    virtual void initializePipeline() = 0;
    virtual void deinitializePipeline() = 0;
    virtual void setCalculationThread(QThread* thread) = 0;
    virtual IDataOutput* dataStageOutput() = 0;
    // A const trace hands out only a const output, so code that merely reads, such as a cursor,
    // cannot write values through it.
    virtual const IDataOutput* dataStageOutput() const = 0;
    virtual bool setInputData(QList<std::complex<double>> values) = 0;
    virtual IDataOutput* output() = 0;
    virtual const IDataOutput* output() const = 0;
    virtual bool setOutputData(QList<std::complex<double>> values) = 0;
    // The property is CONSTANT and has no notify signal, so the type must stay the same for the
    // trace's whole life; a binding would miss a change.
    virtual const TraceType& traceType() const = 0;
    virtual const QString& traceConfigurationDisplayingName() const = 0;
    virtual void setTraceConfigurationDisplayingName(const QString& name) = 0;
    // MeasuringTraceBase returns the address of its own member here, so the pointer must not be
    // kept or deleted beyond the trace.
    virtual TraceImpedances* impedances() = 0;
    virtual const TraceImpedances* impedances() const = 0;
    virtual void save(QSettings& settings, const QString& dataFilePath) = 0;
    virtual void recall(QSettings& settings) = 0;
    virtual trace::DataFormat format() const = 0;
    // The work may still be under way on return. Chain later steps on the future, as details::then
    // does, which skips its step when the future was canceled.
    virtual QFuture<void> requestSetFormat(trace::DataFormat format) = 0;
    // The electrical delay in seconds, then the trace data processed again from that stage.
    virtual QFuture<void> requestSetElectricalDelay(double seconds) = 0;
    virtual const QList<dud::id>& supportedStages() const = 0;
    // The stage comes back const, so settings are changed through setStageByType, which takes the
    // stage before the id.
    virtual const TraceStage* stageByType(const dud::id& stage) const = 0;
    virtual void setStageByType(const TraceStage* stage, const dud::id& stageId) = 0;
    virtual void copyTraceSettings(const ITrace* other) = 0;

signals:
    // These signals carry no values; a receiver reads the new state back from the trace.
    void formatChanged();
    void abscissaAboutToBeChanged();
    void abscissaChanged();
    void abscissaUnitTypeChanged();
    void traceConfigurationDisplayingNameChanged();
};

} // namespace dud::core
