// Traces of measured data: the base with memory math, hold, port pair, supported pairs and port
// impedances; the trace over one measure parameter of the measurement data storage; and the data
// source through which its source stage reads that parameter.
#pragma once

#include <dud/core/channels/measurementdatastorage.h>
#include <dud/core/channels/measureparameter.h>
#include <dud/core/stages/traceholdstage.h>
#include <dud/core/stages/traceimpedances.h>
#include <dud/core/stages/tracesourcestages.h>
#include <dud/core/traces/tracebase.h>
#include <dud/not_null.h>

#include <QPointer>
#include <QSet>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace dud::core {

class IImpedanceProvider;
struct ShownSweepPart;
class StaticDataSource;
class TraceDataMathStage;
class TraceHoldStage;

class MeasureParameterDataSource : public IDataSource<>
{
public:
    explicit MeasureParameterDataSource(const MeasureParameter& parameter) : m_parameter(parameter) {}

    units::UnitType unitType() const override;
    std::shared_ptr<vna::IAbscissa> abscissa() const override;
    DataGuard data() const override;
    void lockData() const override;
    void unlockData() const override;

    const MeasureParameter& measureParameter() const { return m_parameter; }
    void setMeasureParameter(const MeasureParameter& parameter) { m_parameter = parameter; }
    IDataStorage<MeasureParameter>* storage() const { return m_storage; }
    void setStorage(IDataStorage<MeasureParameter>* storage) { m_storage = storage; }

private:
    MeasureParameter m_parameter;
    IDataStorage<MeasureParameter>* m_storage = nullptr;
};

class MeasuringTraceBase : public TraceBase
{
    Q_OBJECT
    Q_PROPERTY(dud::core::trace::MathOperation mathOperation READ mathOperation WRITE setMathOperationProperty
                   NOTIFY mathOperationChanged)
    Q_PROPERTY(dud::core::trace::stages::traceHold::TraceHoldMode traceHoldMode READ traceHoldMode WRITE
                   setTraceHoldModeProperty NOTIFY traceHoldModeChanged)
    Q_PROPERTY(dud::vna::ScanPorts ports READ ports WRITE requestSetPortsProperty NOTIFY portsChanged)
    Q_PROPERTY(QSet<dud::vna::ScanPorts> supportedPorts READ supportedPorts NOTIFY supportedPortsChanged)
    Q_PROPERTY(bool showsData READ showsData NOTIFY showsDataChanged)

public:
    MeasuringTraceBase(std::shared_ptr<BaseTraceSourceDataStage> dataCollector,
                       std::unique_ptr<MeasurementFormatBase> measurementFormat,
                       utils::Association<const CableCorrectionSettings> cableCorrectionSettings);
    ~MeasuringTraceBase() override;

    virtual void initStorage(dud::not_null<IDataStorage<MeasureParameter>*> storage) = 0;
    virtual void deinitStorage() = 0;
    virtual vna::ScanPorts ports() const = 0;
    virtual QFuture<void> requestSetPorts(vna::ScanPorts ports) = 0;

    TraceImpedances* impedances() override { return &m_impedances; }
    const TraceImpedances* impedances() const override { return &m_impedances; }
    const QList<dud::id>& supportedStages() const override;

    QSet<vna::ScanPorts> supportedPorts() const { return m_supportedPorts; }
    void setSupportedPorts(const QSet<vna::ScanPorts>& ports);
    void setImpedanceProvider(const IImpedanceProvider* provider);

    trace::MathOperation mathOperation() const;
    QFuture<void> requestSetMathOperation(trace::MathOperation operation);
    // The memory the math stage combines the data with; null for none.
    QFuture<void> requestSetMathData(std::shared_ptr<const StaticDataSource> memory);
    trace::stages::traceHold::TraceHoldMode traceHoldMode() const;
    QFuture<void> requestSetTraceHoldMode(trace::stages::traceHold::TraceHoldMode mode);
    QFuture<void> requestTraceHoldClear();
    QFuture<void> requestTraceHoldReset();

    // Values written to the output are the trace's data until its next change (markDataGiven).
    bool setOutputData(QList<std::complex<double>> values) override;
    QFuture<void> onDataChanged(utils::Segment segment) override;
    void dataChanged(utils::Segment segment) override;
    QFuture<void> onDataConfigurationChanged() override;
    QFuture<void> onBeginUpdateAbscissa() override;

    // What the storage holds of the trace's values; none for a storage that keeps no account of
    // what sweeps delivered. Any thread.
    virtual std::optional<MeasurementDataStorage::DataState> sourceDataState() const { return std::nullopt; }
    // Whether the output shows data: the values of a whole sweep since the trace was set up or the
    // sweep points changed, once the chain has computed them, or values handed to the trace since
    // (markDataGiven). Before that it shows placeholders. True without an account. Any thread.
    bool showsData() const;
    // Why the output shows no data: "<trace> is not measured yet: <why>"; empty while it shows data.
    // Any thread.
    QString unmeasuredReason() const;
    // How many leading points of the output hold data: `allPoints` while it shows data; before,
    // those a sweep has reached in order from the first point, once the chain has computed them
    // (less the last ones a stage still computes from points to come; none while a stage computes
    // every point from the whole sweep), 0 before that. Any thread.
    static constexpr int allPoints = std::numeric_limits<int>::max();
    int shownPoints() const;
    // The epoch (see sourceDataState) of the last whole sweep the chain has computed; 0 for none.
    quint64 shownEpoch() const { return m_shownEpoch->load(); }
    // Values handed to the trace (by a client) are its data from now on, until its next change.
    void markDataGiven();

signals:
    // showsData() changed: a sweep made the trace's values whole and the chain has computed them,
    // values were handed to it, or the values started again (sweep points changed, subscribed
    // anew). On the trace's thread.
    void showsDataChanged();
    // shownPoints() changed (a sweep reached further, or one of the above); on the trace's thread.
    void shownPointsChanged();
    void mathOperationChanged();
    void portsChanged();
    void supportedPortsChanged();

protected:
    // Type name, test and active port (one-based), zero-filled to the width of the larger.
    virtual QString constructMeasureParameterDisplayName() const;
    virtual void subscribe() = 0;
    virtual void unsubscribe() = 0;

    QFuture<void> requestUpdateAbscissa() override;
    void setupStagesData() override;
    QFuture<void> setupPipeline() override;
    // True when the test or active impedance changed.
    bool updatePortImpedances();
    // The steps of an accepted port change: halt the chain, swap the subscription (on this
    // trace's thread), run again, reprocess from the source, announce the new ports.
    QFuture<void> changePorts(std::function<void()> resubscribe);
    // Tells showsDataChanged and shownPointsChanged when showsData() and shownPoints() are no longer
    // what they last told; from any thread (on another one the check runs on the trace's thread).
    void followShowsData();
    // From the destructor of a trace kind on: nothing more is told.
    void stopFollowingShowsData() { m_followEnded = true; }
    // A storage that is a QObject may go before the trace: then the trace lets go of it, as if
    // detached, without reaching into it again.
    void watchStorage(IDataStorage<MeasureParameter>* storage);
    virtual void forgetStorage() = 0;

    const std::shared_ptr<TraceDataMathStage>& mathStage() const { return m_math; }
    const std::shared_ptr<TraceHoldStage>& holdStage() const { return m_hold; }

private:
    void requestSetPortsProperty(vna::ScanPorts ports) { requestSetPorts(ports); }
    void setMathOperationProperty(trace::MathOperation operation) { requestSetMathOperation(operation); }
    void setTraceHoldModeProperty(trace::stages::traceHold::TraceHoldMode mode)
    {
        requestSetTraceHoldMode(mode);
    }

    // Runs the chain for delivered values; a delivery that made the sweep whole counts as shown once
    // the chain has run for it.
    void chainDelivered(utils::Segment segment);
    // followShowsData for the chain runs, which may outlive the trace.
    std::function<void()> shownFollower();
    // Of the leading `points` of the source's `count` that hold data, how many of the output do,
    // through the stages as they are set.
    int shownThroughStages(int points, int count) const;

    std::shared_ptr<TraceDataMathStage> m_math;
    std::shared_ptr<TraceHoldStage> m_hold;
    // Shared with the chain runs queued on the trace's thread, which may outlive the trace.
    std::shared_ptr<std::atomic<quint64>> m_shownEpoch = std::make_shared<std::atomic<quint64>>(0);
    // What the chain has computed of values not yet whole (see the source file). Shared with the
    // chain runs as the epoch is.
    std::shared_ptr<ShownSweepPart> m_shownPart;
    std::atomic<quint64> m_givenEpoch{0};
    // What showsDataChanged and shownPointsChanged last told (as showsData() and shownPoints()
    // without an account, until then).
    bool m_toldShowsData = true;
    int m_toldShownPoints = allPoints;
    bool m_followEnded = false;
    QSet<vna::ScanPorts> m_supportedPorts;
    TraceImpedances m_impedances;
    QPointer<const IImpedanceProvider> m_impedanceProvider;
    QMetaObject::Connection m_impedanceConnection;
    QMetaObject::Connection m_storageConnection;
};

class BaseMeasureParameterTrace : public MeasuringTraceBase
{
    Q_OBJECT

public:
    BaseMeasureParameterTrace(const MeasureParameter& parameter, TraceType type,
                              utils::Association<const CableCorrectionSettings> cableCorrectionSettings);
    ~BaseMeasureParameterTrace() override;

    void initStorage(dud::not_null<IDataStorage<MeasureParameter>*> storage) override;
    void deinitStorage() override;
    vna::ScanPorts ports() const override;
    QFuture<void> requestSetPorts(vna::ScanPorts ports) override;
    void save(QSettings& settings, const QString& dataFilePath) override;
    void recall(QSettings& settings) override;

    const MeasureParameter& measureParameter() const { return m_source->measureParameter(); }
    const dud::id& measureType() const { return measureParameter().measureType(); }
    const MeasureParameterDataSource* sourceData() const { return m_source.get(); }
    std::optional<MeasurementDataStorage::DataState> sourceDataState() const override;

protected:
    void subscribe() override;
    void unsubscribe() override;
    void setupDataStage() override;
    std::shared_ptr<vna::IAbscissa> dataAbscissa() const override;
    utils::Segment dataFullSegment() const override;
    // A step of the port change between the new subscription and the restart.
    virtual void afterPortsResubscribed() {}
    void forgetStorage() override;

private:
    std::unique_ptr<MeasureParameterDataSource> m_source;
};

// The full segment of a data source's values; invalid without values or without a storage.
utils::Segment fullSegmentOf(const MeasureParameterDataSource& source);

} // namespace dud::core
