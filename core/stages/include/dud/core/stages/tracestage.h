// What every stage of a trace shares: the value buffer handed from stage to stage, the stage
// base with its segment and request entries, the two kinds of processing stage (in place on the
// predecessor's buffer, or into a buffer of its own) and the wiring of a fixed chain.
#pragma once

#include <dud/pipe/element.h>
#include <dud/pipe/event.h>
#include <dud/units/unittype.h>
#include <dud/utils/segment.h>

#include <QFuture>
#include <QList>

#include <atomic>
#include <complex>
#include <memory>
#include <mutex>
#include <vector>

class QSettings;

namespace dud::pipe {
class Pipeline;
}
namespace dud::vna {
class IAbscissa;
}

namespace dud::core {

struct TraceStageData
{
    // Taken again by the thread that holds it: the format stage locks its input twice.
    std::recursive_mutex mutex;
    QList<std::complex<double>> data;
    std::shared_ptr<vna::IAbscissa> abscissa;
    units::UnitType unitType = units::UnitType::Plain;

    // A shared copy of `values` under the mutex; nothing when `values` is this buffer's own list.
    void setData(const QList<std::complex<double>>& values);
    // Holds as many values as `input` for a new abscissa, both mutexes held by the caller: the values
    // it held first, then zeros. A stage's first buffer takes the shared zeros (below).
    void takeSizeOf(const TraceStageData& input);
};

// `count` zeros in one list shared by the buffers that wait for their first values at that count:
// whoever writes into one detaches it first, and a stage that passes its input on drops it, so that
// many traces made at once clear one buffer, not one for each stage and output. The list of the last
// count asked stays until buffers take another count. Safe from any thread.
QList<std::complex<double>> sharedZeros(qsizetype count);

// The processing of a trace changed: stages drop state that belongs to the old configuration.
class TraceConfigurationChangedEvent : public pipe::Event
{
public:
    QString name() const override;
};

class TraceStage : public pipe::Element
{
    Q_OBJECT

public:
    explicit TraceStage(QObject* parent = nullptr);
    ~TraceStage() override;

    // Takes the settings of `other` when it is a stage of the same class.
    virtual void copyTraceStageSettings(const TraceStage& other) = 0;
    // The buffer that holds this stage's result, read by the next stage.
    virtual std::weak_ptr<TraceStageData> stageData() const = 0;
    // Write and read the settings in the current group of `settings`.
    virtual void save(QSettings& settings) const = 0;
    virtual void recall(QSettings& settings) = 0;

    // chain() on the stage's thread: at once there, queued from elsewhere.
    QFuture<void> requestChain(utils::Segment segment);
    // chain() on the stage's thread; false when the stage cannot process data (it is halted).
    bool chainIfRunning(utils::Segment segment);

public slots:
    // Processes the points of `segment` and passes the segment on, unless the stage cannot
    // process data or the segment is invalid.
    void chain(dud::utils::Segment segment);

signals:
    void dataReady(dud::utils::Segment dirtySegment);

private:
    // May make `segment` invalid to stop the propagation.
    virtual void chainImpl(utils::Segment& segment) = 0;
};

// Works in place on its predecessor's buffer.
class DirectDataModifierStage : public TraceStage
{
    Q_OBJECT

public:
    explicit DirectDataModifierStage(QObject* parent = nullptr);

    std::weak_ptr<TraceStageData> stageData() const override { return data; }
    void setInputData(const std::weak_ptr<TraceStageData>& newData);

signals:
    void stageDataChanged();

protected:
    std::weak_ptr<TraceStageData> data;
};

// Reads its predecessor's buffer and writes a buffer of its own, so re-running it for a segment
// gives the same result.
class ImmutableInputStage : public TraceStage
{
    Q_OBJECT

public:
    explicit ImmutableInputStage(QObject* parent = nullptr);

    std::weak_ptr<TraceStageData> stageData() const override { return output; }
    void setInputData(const std::weak_ptr<TraceStageData>& newInput);
    std::weak_ptr<TraceStageData> inputData() const { return input; }

public slots:
    void handleEvent(const std::shared_ptr<dud::pipe::Event>& event) override;

signals:
    void inputDataChanged();
    void outputDataChanged();

protected:
    // The unit of the result for `input`; by default the input's own.
    virtual units::UnitType outputUnitType(std::weak_ptr<TraceStageData> input) const;
    // Copies the segment's values from input to output when both hold as many values.
    void copyInputSegment(const utils::Segment& segment);

    std::weak_ptr<TraceStageData> input;
    std::shared_ptr<TraceStageData> output;

private:
    void onInputDataChanged();
};

// Links each stage to the next (events and data, unique connections) and adds them all to the
// pipeline in that order. The last stage's link to the trace output is the trace's affair.
void chainStages(pipe::Pipeline& pipeline, const std::vector<std::shared_ptr<TraceStage>>& stages);

// Stores `value` in a stage setting; true when the setting changed.
template <class T> bool storeSetting(std::atomic<T>& field, T value)
{
    return field.exchange(value) != value;
}

// value rounded to `places` decimals, halves away from zero; 0 for |value| <= 1e-12; unchanged
// for more than 20 places.
double roundToDecimals(double value, unsigned places);

} // namespace dud::core
