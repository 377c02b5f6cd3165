// The first stage of every trace ("Core.TraceStage.DataCollector"): copies the values of the
// trace's data source (one measure parameter, stored data, or two sources combined point by
// point) into a buffer the trace's chain owns.
#pragma once

#include <dud/core/channels/measurementdatastorage.h>
#include <dud/core/stages/tracestage.h>

#include <complex>
#include <functional>

namespace dud::core {

// A source of one list of values: the parameterless form of IDataSource.
template <class Key = void> class IDataSource;

template <> class IDataSource<void>
{
public:
    virtual ~IDataSource() = default;
    virtual units::UnitType unitType() const = 0;
    virtual std::shared_ptr<vna::IAbscissa> abscissa() const = 0;
    // Holds the source's recursive lock while it lives.
    virtual DataGuard data() const = 0;
    virtual void lockData() const = 0;
    virtual void unlockData() const = 0;
};

class BaseTraceSourceDataStage : public TraceStage
{
    Q_OBJECT

public:
    explicit BaseTraceSourceDataStage(QObject* parent = nullptr);

    std::weak_ptr<TraceStageData> stageData() const override { return data; }
    // A source stage has no settings.
    void copyTraceStageSettings(const TraceStage&) override {}
    void save(QSettings&) const override {}
    void recall(QSettings&) override {}

    // Replaces all values when the list has as many as the buffer, and passes the whole range
    // on; a list of another size is dropped.
    QFuture<void> requestSetData(QList<std::complex<double>> values);

protected:
    std::shared_ptr<TraceStageData> data;
};

class TraceSourceDataStage : public BaseTraceSourceDataStage
{
    Q_OBJECT

public:
    explicit TraceSourceDataStage(QObject* parent = nullptr);

    // Takes the source's abscissa, unit and all its values; passes nothing on.
    QFuture<void> requestSetSourceData(const IDataSource<>* source);

public slots:
    void handleEvent(const std::shared_ptr<dud::pipe::Event>& event) override;

private:
    void chainImpl(utils::Segment& segment) override;

    const IDataSource<>* source = nullptr;
};

class MathTraceSourceDataStage : public BaseTraceSourceDataStage
{
    Q_OBJECT

public:
    using Function =
        std::function<std::complex<double>(const std::complex<double>&, const std::complex<double>&)>;

    explicit MathTraceSourceDataStage(Function function, QObject* parent = nullptr);

    QFuture<void> requestSetSourcesData(const IDataSource<>* first, const IDataSource<>* second);

public slots:
    void handleEvent(const std::shared_ptr<dud::pipe::Event>& event) override;

private:
    void chainImpl(utils::Segment& segment) override;
    // data[k] = function(first[k], second[k]) over the segment; false when a source is missing.
    bool calculate(const utils::Segment& segment);
    void calculateAll();

    Function function;
    const IDataSource<>* first = nullptr;
    const IDataSource<>* second = nullptr;
};

} // namespace dud::core
