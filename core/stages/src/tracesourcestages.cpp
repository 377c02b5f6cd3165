/*
 * Fills the buffer at the head of a stage chain, either from one data source or by applying a
 * function to the values of two. A chained segment copies or calculates its own points into that
 * buffer, which the following stages then read. An abscissa change refreshes the whole buffer
 * before the event goes to the base class, so stages further on that take their size from it find
 * the new count. Sources are kept as plain pointers and must stay alive until they are replaced.
 */
#include <dud/core/stages/tracesourcestages.h>

#include <dud/core/channels/channelstage.h>
#include <dud/core/channels/stagerequest.h>
#include <dud/utils/sizedlist.h>

#include <algorithm>

namespace dud::core {

BaseTraceSourceDataStage::BaseTraceSourceDataStage(QObject* parent)
    : TraceStage(parent), data(std::make_shared<TraceStageData>())
{}

QFuture<void> BaseTraceSourceDataStage::requestSetData(QList<std::complex<double>> values)
{
    return runOnStageThread(this, [this, values = std::move(values)]() mutable {
        const int n = static_cast<int>(values.size());
        {
            std::lock_guard lock(data->mutex);
            // Values of another count are dropped without a signal, because this call may not
            // change the length of the buffer.
            if (data->data.size() != values.size())
                return;
            data->data = std::move(values);
        }
        // Emitted after the lock is gone, so a stage on another thread can lock the buffer at
        // once.
        if (n > 0)
            emit dataReady(utils::Segment(0, n));
    });
}

TraceSourceDataStage::TraceSourceDataStage(QObject* parent) : BaseTraceSourceDataStage(parent) {}

QFuture<void> TraceSourceDataStage::requestSetSourceData(const IDataSource<>* newSource)
{
    return runOnStageThread(this, [this, newSource] {
        source = newSource;
        if (!source)
            return;
        data->abscissa = source->abscissa();
        {
            // The inner scope lets go of the source's data before the unit type is read.
            const DataGuard guard = source->data();
            data->setData(*guard);
        }
        data->unitType = source->unitType();
    });
}

void TraceSourceDataStage::handleEvent(const std::shared_ptr<pipe::Event>& event)
{
    if (const auto* changed = dynamic_cast<const AbscissaChangedEvent*>(event.get()); changed && source) {
        data->abscissa = changed->abscissa();
        const DataGuard guard = source->data();
        data->setData(*guard);
    }
    BaseTraceSourceDataStage::handleEvent(event);
}

void TraceSourceDataStage::chainImpl(utils::Segment& segment)
{
    // Without a source there is nothing to pass on.
    if (!source) {
        segment = {};
        return;
    }
    const DataGuard guard = source->data();
    std::lock_guard lock(data->mutex);
    data->unitType = source->unitType();
    const QList<std::complex<double>>& values = *guard;
    const qsizetype n = values.size();
    const qsizetype begin = segment.begin();
    const qsizetype start = std::min(begin, n);
    // With 201 values in source and buffer, a segment at 150 of length 100 comes down to min(100,
    // 51, 51) = 51 points.
    const qsizetype wanted = segment.isOpen() ? n : qsizetype(segment.length());
    // Never past the end of the buffer either: its size follows the abscissa events.
    const qsizetype count = std::min(
        {wanted, std::max<qsizetype>(0, n - begin), std::max<qsizetype>(0, data->data.size() - begin)});
    if (count <= 0)
        return;
    // Every value: the source's list is shared (the stages that change it in place detach it first).
    if (begin == 0 && count == n && count == data->data.size()) {
        data->data = values;
        return;
    }
    // The list may still be shared from an earlier whole copy, and writing a part must leave the
    // source's own values alone.
    utils::detachChecked(data->data);
    std::copy(values.constData() + start, values.constData() + start + count, data->data.data() + begin);
}

MathTraceSourceDataStage::MathTraceSourceDataStage(Function function, QObject* parent)
    : BaseTraceSourceDataStage(parent), function(std::move(function))
{}

QFuture<void> MathTraceSourceDataStage::requestSetSourcesData(const IDataSource<>* firstSource,
                                                              const IDataSource<>* secondSource)
{
    return runOnStageThread(this, [this, firstSource, secondSource] {
        first = firstSource;
        second = secondSource;
        if (!first || !second)
            return;
        // Axis and unit come from the first source alone; the second adds only its values.
        data->abscissa = first->abscissa();
        data->unitType = first->unitType();
        calculateAll();
    });
}

void MathTraceSourceDataStage::handleEvent(const std::shared_ptr<pipe::Event>& event)
{
    if (const auto* changed = dynamic_cast<const AbscissaChangedEvent*>(event.get());
        changed && first && second) {
        data->abscissa = changed->abscissa();
        calculateAll();
    }
    BaseTraceSourceDataStage::handleEvent(event);
}

void MathTraceSourceDataStage::calculateAll()
{
    const DataGuard guard = first->data();
    const int n = static_cast<int>(guard->size());
    // An empty first source still resizes the buffer to nothing.
    if (n == 0) {
        std::lock_guard lock(data->mutex);
        data->data.clear();
        return;
    }
    calculate(utils::Segment(0, n));
}

void MathTraceSourceDataStage::chainImpl(utils::Segment& segment)
{
    if (!first || !second) {
        segment = {};
        return;
    }
    // Read anew for each segment, so a unit changed at the source reaches the buffer without
    // setting the sources again.
    data->unitType = first->unitType();
    calculate(segment);
}

bool MathTraceSourceDataStage::calculate(const utils::Segment& segment)
{
    const DataGuard a = first->data();
    const DataGuard b = second->data();
    std::lock_guard lock(data->mutex);
    const qsizetype n = a->size();
    if (data->data.size() != n)
        data->data = utils::sizedList<std::complex<double>>(n);
    else
        utils::detachChecked(data->data);
    const qsizetype begin = segment.begin();
    const qsizetype end = segment.isOpen() ? n : std::min<qsizetype>(n, begin + segment.length());
    // A shorter second source ends the calculation at its last value.
    const qsizetype last = std::min(end, b->size());
    auto out = data->data.begin();
    // With 201 and 180 values, a segment at 100 of length 150 ends at 201 and is cut to 180;
    // points 180 to 200 keep what the buffer held.
    for (qsizetype k = begin; k < last; ++k)
        out[k] = function((*a)[k], (*b)[k]);
    return true;
}

} // namespace dud::core

#include <dud/core/stages/moc_tracesourcestages.cpp>
