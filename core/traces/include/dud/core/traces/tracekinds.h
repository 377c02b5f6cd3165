// The measured trace kinds: S-parameters, receiver readings, port powers, reflection and
// transmission error terms, and the ratio of two error terms.
#pragma once

#include <dud/core/traces/measuringtracebase.h>

namespace dud::core {

// Declares the concrete kinds of measured trace as thin layers over two base classes. Kinds that
// show a single measure parameter derive from BaseMeasureParameterTrace and add little beyond
// their type and, for some, a display name; the S-parameter kind also holds a conversion stage
// that can be switched on and off. The ratio kind needs two parameters, so it builds on
// MeasuringTraceBase directly, owns two data sources and overrides the storage, port, subscription
// and save/recall hooks itself.
class ConversionStage;

// The conversion has two independent settings, its type and whether it is applied, so switching it
// off does not have to lose the chosen type.
class ScatteringTrace : public BaseMeasureParameterTrace
{
    Q_OBJECT
    Q_PROPERTY(dud::core::trace::SParameterConversionTypes conversionType READ conversionType WRITE
                   setConversionTypeProperty NOTIFY conversionTypeChanged)
    Q_PROPERTY(bool conversionEnabled READ isConversionEnabled WRITE setIsConversionEnabledProperty NOTIFY
                   conversionEnabledChanged)

public:
    ScatteringTrace(const vna::ScanPorts& ports, utils::Association<const CableCorrectionSettings> cable);
    ~ScatteringTrace() override;

    const TraceType& traceType() const override;
    const QList<dud::id>& supportedStages() const override;

    trace::SParameterConversionTypes conversionType() const;
    bool isConversionEnabled() const;
    QFuture<void> requestSetConversionType(trace::SParameterConversionTypes type);
    QFuture<void> requestSetIsConversionEnabled(bool enabled);

signals:
    void conversionTypeChanged();
    void conversionEnabledChanged();

protected:
    void setupStagesData() override;
    // The impedances follow the new ports before processing restarts.
    void afterPortsResubscribed() override { updatePortImpedances(); }
    // The S-parameter name, with " [%1]" and the conversion's short label while conversion is on
    // ("S11 [Zr]", "S21 [Zt]", "S11 [1/S]").
    QString constructMeasureParameterDisplayName() const override;

private:
    // A property's WRITE accessor cannot hand back a result, so the future is dropped here. Code
    // that has to wait for the change calls the request method itself.
    void setConversionTypeProperty(trace::SParameterConversionTypes type) { requestSetConversionType(type); }
    void setIsConversionEnabledProperty(bool enabled) { requestSetIsConversionEnabled(enabled); }

    // Shared ownership: another holder of the stage can keep it alive after this trace is gone.
    std::shared_ptr<ConversionStage> m_conversion;
};

// "T" or "R": "%1%2(%3)" with the test and the active port, no leading zeros.
class ReceiverTrace : public BaseMeasureParameterTrace
{
public:
    // One class serves both receivers, so the creator passes the type, which is kept in m_type.
    ReceiverTrace(const TraceType& type, const MeasureParameter& parameter,
                  utils::Association<const CableCorrectionSettings> cable);
    const TraceType& traceType() const override { return m_type; }

protected:
    // Test port 2 and active port 1 with type "T" give "T2(1)".
    QString constructMeasureParameterDisplayName() const override;

private:
    TraceType m_type;
};

// "P": "%1%2" with the active port only.
class PowerTrace : public BaseMeasureParameterTrace
{
    Q_OBJECT

public:
    PowerTrace(const MeasureParameter& parameter, utils::Association<const CableCorrectionSettings> cable);
    const TraceType& traceType() const override;

protected:
    QString constructMeasureParameterDisplayName() const override;
};

// Does not override constructMeasureParameterDisplayName(), so the name is the one the base class
// builds. Without Q_OBJECT its metaobject is the base's too: qobject_cast cannot single this kind
// out, but traceType() can.
class ReflectionTermTrace : public BaseMeasureParameterTrace
{
public:
    ReflectionTermTrace(const TraceType& type, const MeasureParameter& parameter,
                        utils::Association<const CableCorrectionSettings> cable);
    const TraceType& traceType() const override { return m_type; }

private:
    TraceType m_type;
};

// Has the same shape as ReflectionTermTrace but is a separate class, so a dynamic_cast can tell
// the two families apart; m_type names the term within the family.
class TransmissionTermTrace : public BaseMeasureParameterTrace
{
public:
    TransmissionTermTrace(const TraceType& type, const MeasureParameter& parameter,
                          utils::Association<const CableCorrectionSettings> cable);
    const TraceType& traceType() const override { return m_type; }

private:
    TraceType m_type;
};

// Two measure parameters combined point by point ("Ed/Er": Ed divided by Er).
class ReflectionTermMathTrace : public MeasuringTraceBase
{
    Q_OBJECT

public:
    using Function =
        std::function<std::complex<double>(const std::complex<double>&, const std::complex<double>&)>;

    // No member declared here keeps the function, so whatever combines the points needs its own
    // copy of it.
    ReflectionTermMathTrace(const MeasureParameter& first, const MeasureParameter& second, Function function,
                            const TraceType& type, utils::Association<const CableCorrectionSettings> cable);
    ~ReflectionTermMathTrace() override;

    const TraceType& traceType() const override { return m_type; }
    // Dereferences the source unchecked, as does the accessor below: both sources must exist for
    // as long as callers can reach the trace.
    const MeasureParameter& firstMeasureParameter() const { return m_first->measureParameter(); }
    const MeasureParameter& secondMeasureParameter() const { return m_second->measureParameter(); }

    // This and the following overrides have two sources to serve. Attaching, moving or restoring
    // only one would leave the pair describing different measurements.
    void initStorage(dud::not_null<IDataStorage<MeasureParameter>*> storage) override;
    void deinitStorage() override;
    vna::ScanPorts ports() const override;
    QFuture<void> requestSetPorts(vna::ScanPorts ports) override;
    void save(QSettings& settings, const QString& dataFilePath) override;
    void recall(QSettings& settings) override;

protected:
    void subscribe() override;
    void unsubscribe() override;
    void setupDataStage() override;
    std::shared_ptr<vna::IAbscissa> dataAbscissa() const override;
    utils::Segment dataFullSegment() const override;
    void forgetStorage() override;

private:
    TraceType m_type;
    // The order counts for a quotient: in "Ed/Er" the first source is Ed and the second Er. Values
    // 0.1 and 0.5 give 0.2, but 5 when swapped.
    std::unique_ptr<MeasureParameterDataSource> m_first;
    std::unique_ptr<MeasureParameterDataSource> m_second;
};

} // namespace dud::core
