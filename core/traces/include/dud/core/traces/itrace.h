// The interface of every trace: one stream of complex values turned by a chain of stages into
// the processed values that charts, markers and tests read.
#pragma once

#include <dud/core/channels/measurementdatastorage.h>
#include <dud/core/collections/traceformat.h>
#include <dud/core/collections/tracetype.h>
#include <dud/id.h>
#include <netcalc/network/vnaenums.h>

#include <QList>
#include <QObject>
#include <QString>

class QSettings;
class QThread;

namespace dud::core {

class IDataOutput;
class TraceImpedances;
class TraceStage;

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
    virtual const IDataOutput* dataStageOutput() const = 0;
    virtual bool setInputData(QList<std::complex<double>> values) = 0;
    virtual IDataOutput* output() = 0;
    virtual const IDataOutput* output() const = 0;
    virtual bool setOutputData(QList<std::complex<double>> values) = 0;
    virtual const TraceType& traceType() const = 0;
    virtual const QString& traceConfigurationDisplayingName() const = 0;
    virtual void setTraceConfigurationDisplayingName(const QString& name) = 0;
    virtual TraceImpedances* impedances() = 0;
    virtual const TraceImpedances* impedances() const = 0;
    virtual void save(QSettings& settings, const QString& dataFilePath) = 0;
    virtual void recall(QSettings& settings) = 0;
    virtual trace::DataFormat format() const = 0;
    virtual QFuture<void> requestSetFormat(trace::DataFormat format) = 0;

    // The settings of the processing stages: the getter reads the stage, the request hands the
    // value to the stage and then reprocesses from the stage it changed.
    virtual bool smoothingModeEnabled() const = 0;
    virtual QFuture<void> requestSetSmoothingModeEnabled(bool enabled) = 0;
    virtual double smoothingAperture() const = 0;
    virtual QFuture<void> requestSetSmoothingAperture(double aperture) = 0;
    virtual double electricalDelay() const = 0;
    virtual QFuture<void> requestSetElectricalDelay(double delay) = 0;
    virtual double electricalDelayDistance() const = 0;
    virtual QFuture<void> requestSetElectricalDelayDistance(double distance) = 0;
    virtual trace::ElectricalDelayMedia electricalDelayMedia() const = 0;
    virtual QFuture<void> requestSetElectricalDelayMedia(trace::ElectricalDelayMedia media) = 0;
    virtual double electricalDelayVelocityFactor() const = 0;
    virtual QFuture<void> requestSetElectricalDelayVelocityFactor(double factor) = 0;
    virtual double electricalDelayWGCutoff() const = 0;
    virtual QFuture<void> requestSetElectricalDelayWGCutoff(double cutoff) = 0;
    virtual double phaseOffset() const = 0;
    virtual QFuture<void> requestSetPhaseOffset(double degrees) = 0;

    virtual const QList<dud::id>& supportedStages() const = 0;
    virtual const TraceStage* stageByType(const dud::id& stage) const = 0;
    virtual void setStageByType(const TraceStage* stage, const dud::id& stageId) = 0;
    virtual void copyTraceSettings(const ITrace* other) = 0;

    virtual bool timeDomainModeEnabled() const = 0;
    virtual bool isTimeDomainAvailable() const = 0;
    virtual QFuture<void> requestSetTimeDomainModeEnabled(bool enabled) = 0;
    virtual vna::ValueDimension timeDomainUnit() const = 0;
    virtual QFuture<void> requestSetTimeDomainUnit(vna::ValueDimension unit) = 0;
    virtual vna::ReflectionType reflectionType() const = 0;
    virtual QFuture<void> requestSetReflectionType(vna::ReflectionType type) = 0;
    virtual trace::TimeDomainWindowType timeDomainWindowType() const = 0;
    virtual QFuture<void> requestSetTimeDomainWindowType(trace::TimeDomainWindowType type) = 0;
    virtual trace::TimeDomainWindowShape timeDomainWindowShape() const = 0;
    virtual QFuture<void> requestSetTimeDomainWindowShape(trace::TimeDomainWindowShape shape) = 0;
    virtual double timeDomainStart() const = 0;
    virtual QFuture<void> requestSetTimeDomainStart(double start) = 0;
    virtual double timeDomainStop() const = 0;
    virtual QFuture<void> requestSetTimeDomainStop(double stop) = 0;
    virtual double timeDomainCenter() const = 0;
    virtual QFuture<void> requestSetTimeDomainCenter(double center) = 0;
    virtual double timeDomainSpan() const = 0;
    virtual QFuture<void> requestSetTimeDomainSpan(double span) = 0;
    virtual double timeDomainImpulseWidth() const = 0;
    virtual QFuture<void> requestSetTimeDomainImpulseWidth(double width) = 0;
    virtual double timeDomainKaiserBeta() const = 0;
    virtual QFuture<void> requestSetTimeDomainKaiserBeta(double beta) = 0;
    virtual bool isDutLowpass() const = 0;
    virtual QFuture<void> requestSetIsDutLowpass(bool lowpass) = 0;
    virtual bool DCEnabled() const = 0;
    virtual QFuture<void> requestSetDCEnabled(bool enabled) = 0;
    virtual double DCManualValue() const = 0;
    virtual QFuture<void> requestSetDCManualValue(double value) = 0;

    virtual bool gatingModeEnabled() const = 0;
    virtual bool isGatingAvailable() const = 0;
    virtual QFuture<void> requestSetGatingModeEnabled(bool enabled) = 0;
    virtual double gatingStart() const = 0;
    virtual QFuture<void> requestSetGatingStart(double start) = 0;
    virtual double gatingStop() const = 0;
    virtual QFuture<void> requestSetGatingStop(double stop) = 0;
    virtual double gatingCenter() const = 0;
    virtual QFuture<void> requestSetGatingCenter(double center) = 0;
    virtual double gatingSpan() const = 0;
    virtual QFuture<void> requestSetGatingSpan(double span) = 0;
    virtual vna::SelectionType gatingType() const = 0;
    virtual QFuture<void> requestSetGatingType(vna::SelectionType type) = 0;
    virtual vna::GatingWindowShape gatingShape() const = 0;
    virtual QFuture<void> requestSetGatingShape(vna::GatingWindowShape shape) = 0;

signals:
    void formatChanged();
    void smoothingModeEnabledChanged();
    void smoothingApertureChanged();
    void electricalDelayChanged();
    void electricalDelayDistanceChanged();
    void electricalDelayMediaChanged();
    void electricalDelayVelocityFactorChanged();
    void electricalDelayWGCutoffChanged();
    void phaseOffsetChanged();
    void traceHoldModeChanged();
    void timeDomainModeEnabledChanged();
    void isTimeDomainAvailableChanged();
    void timeDomainUnitChanged();
    void reflectionTypeChanged();
    void timeDomainWindowTypeChanged();
    void timeDomainWindowShapeChanged();
    void timeDomainStartChanged();
    void timeDomainStopChanged();
    void timeDomainCenterChanged();
    void timeDomainSpanChanged();
    void timeDomainImpulseWidthChanged();
    void timeDomainKaiserBetaChanged();
    void DCEnabledChanged();
    void DCManualValueChanged();
    void gatingModeEnabledChanged();
    void isGatingAvailableChanged();
    void gatingStartChanged();
    void gatingStopChanged();
    void gatingCenterChanged();
    void gatingSpanChanged();
    void gatingTypeChanged();
    void gatingShapeChanged();
    void isDutLowpassChanged();
    void abscissaAboutToBeChanged();
    void abscissaChanged();
    void abscissaUnitTypeChanged();
    void traceConfigurationDisplayingNameChanged();
};

} // namespace dud::core
