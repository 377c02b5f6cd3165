/*
 * Holds the smallest or largest real value seen at each point over repeated sweeps and writes it
 * back into the trace buffer in place. After a reset the processor first copies one whole sweep
 * into its held values, and only later segments are compared with them. A change of mode, abscissa
 * or trace configuration starts this over. The stage itself forwards segments and hands mode and
 * reset requests to the stage thread.
 */
#include <dud/core/stages/traceholdstage.h>

#include <dud/core/channels/channelstage.h>
#include <dud/core/channels/stagerequest.h>
#include <dud/utils/sizedlist.h>
#include <netcalc/network/iabscissa.h>

#include <QSettings>

#include <cmath>

namespace dud::core {

namespace {
const QString modeKey = QStringLiteral("hold_mode");

using Complex = std::complex<double>;
using HoldFunction = Complex (*)(Complex data, Complex held);

// Only real parts are compared; a NaN on either side gives the data's value.
HoldFunction holdFunction(trace::TraceHoldMode mode)
{
    switch (mode) {
    case trace::TraceHoldMode::Min:
        // The imaginary part is dropped: data -3 + 2i against held -5 gives -5 + 0i.
        return [](Complex d, Complex h) { return Complex(h.real() < d.real() ? h.real() : d.real(), 0.0); };
    case trace::TraceHoldMode::Max:
        return [](Complex d, Complex h) { return Complex(h.real() > d.real() ? h.real() : d.real(), 0.0); };
    case trace::TraceHoldMode::Off:
        break;
    }
    return nullptr;
}

bool isKnownMode(int mode)
{
    return mode >= 0 && mode <= static_cast<int>(trace::TraceHoldMode::Max);
}
} // namespace

namespace trace {

void TraceHoldStageProcessor::setTraceData(const std::weak_ptr<TraceStageData>& data)
{
    if (data.lock() != m_traceData.lock())
        m_traceData = data;
}

void TraceHoldStageProcessor::setMode(TraceHoldMode mode)
{
    // Setting the same mode again keeps the held values; only a change throws them away.
    if (m_mode.exchange(mode) != mode)
        resetData();
}

void TraceHoldStageProcessor::resetData()
{
    const auto data = m_traceData.lock();
    if (!data)
        return;
    // Off counts as zero points, which empties the held values.
    const int points = mode() != TraceHoldMode::Off && data->abscissa ? data->abscissa->size() : 0;
    // A pass at fewer points gives back the room of the larger sweep before.
    if (m_heldValues.capacity() / 2 > points)
        m_heldValues = {};
    m_heldValues.clear();
    m_heldValues.resize(points);
    // A new pass starts afresh: segments of an unfinished earlier pass do not count for it.
    m_filledSegments.clear();
    m_filling = true;
}

void TraceHoldStageProcessor::update(const utils::Segment& segment)
{
    if (!m_traceData.expired() && mode() != TraceHoldMode::Off)
        applyProcess(segment);
}

void TraceHoldStageProcessor::update()
{
    const auto data = m_traceData.lock();
    if (!data)
        return;
    // fillSegmentFromPrevStage and applyHoldSegment lock this mutex again on the same thread, so
    // it has to be a recursive one.
    std::lock_guard lock(data->mutex);
    if (data->abscissa && data->data.size() == data->abscissa->size() && !data->data.isEmpty())
        update(utils::Segment(0, static_cast<int>(data->data.size())));
}

void TraceHoldStageProcessor::applyProcess(const utils::Segment& segment)
{
    // The segment that completes the filling is only stored; comparison begins with the next one.
    if (m_filling)
        fillSegmentFromPrevStage(segment);
    else
        applyHoldSegment(segment);
}

void TraceHoldStageProcessor::fillSegmentFromPrevStage(const utils::Segment& segment)
{
    const auto data = m_traceData.lock();
    if (!data)
        return;
    std::lock_guard lock(data->mutex);
    // The buffer and the held values are resized at different moments, so the shortest of the
    // three limits sets the end.
    const qsizetype end = std::min(
        {static_cast<qsizetype>(segment.begin()) + segment.length(), data->data.size(), m_heldValues.size()});
    utils::detachChecked(m_heldValues);
    for (qsizetype i = segment.begin(); i < end; ++i)
        m_heldValues[i] = data->data.at(i);
    m_filledSegments.push_back(segment);
    const int points = data->abscissa ? data->abscissa->size() : 0;
    // A sweep may arrive in pieces: for 201 points, segments (0, 101) and (101, 100) together end
    // the filling. Without an abscissa the filling goes on.
    if (points > 0 && utils::Segment::isFullyCoveredBy(utils::Segment(0, points), m_filledSegments)) {
        m_filledSegments.clear();
        m_filling = false;
    }
}

void TraceHoldStageProcessor::applyHoldSegment(const utils::Segment& segment)
{
    const HoldFunction function = holdFunction(mode());
    const auto data = m_traceData.lock();
    if (!function || !data)
        return;
    std::lock_guard lock(data->mutex);
    const qsizetype end = std::min(
        {static_cast<qsizetype>(segment.begin()) + segment.length(), data->data.size(), m_heldValues.size()});
    utils::detachChecked(data->data);
    utils::detachChecked(m_heldValues);
    for (qsizetype i = segment.begin(); i < end; ++i) {
        // The result goes into both lists, so later stages see the held value: with Max, held 4
        // and new 2 leave 4 in both, while new 7 leaves 7.
        m_heldValues[i] = function(data->data[i], m_heldValues[i]);
        data->data[i] = m_heldValues[i];
    }
}

} // namespace trace

TraceHoldStage::TraceHoldStage()
{
    connect(this, &DirectDataModifierStage::stageDataChanged, this, [this] {
        if (const auto buffer = data.lock())
            m_processor.setTraceData(buffer);
    });
}

QFuture<void> TraceHoldStage::requestSetMode(trace::TraceHoldMode mode)
{
    return runOnStageThread(this, [this, mode] {
        // Checked inside the queued call, so the comparison is with the mode in force when the
        // request runs.
        if (!isKnownMode(static_cast<int>(mode)) || mode == m_processor.mode())
            return;
        m_processor.setMode(mode);
        emit modeChanged();
    });
}

QFuture<void> TraceHoldStage::requestReset()
{
    return runOnStageThread(this, [this] { m_processor.resetData(); });
}

void TraceHoldStage::handleEvent(const std::shared_ptr<pipe::Event>& event)
{
    if (dynamic_cast<const AbscissaChangedEvent*>(event.get()) ||
        dynamic_cast<const TraceConfigurationChangedEvent*>(event.get()))
        requestReset();
    DirectDataModifierStage::handleEvent(event);
}

void TraceHoldStage::copyTraceStageSettings(const TraceStage& other)
{
    // Unlike recall and requestSetMode, this emits no modeChanged.
    if (const auto* stage = dynamic_cast<const TraceHoldStage*>(&other))
        m_processor.setMode(stage->mode());
}

void TraceHoldStage::save(QSettings& settings) const
{
    settings.setValue(modeKey, static_cast<int>(mode()));
}

void TraceHoldStage::recall(QSettings& settings)
{
    const int value = settings.value(modeKey, 0).toInt();
    if (!isKnownMode(value) || static_cast<trace::TraceHoldMode>(value) == mode())
        return;
    m_processor.setMode(static_cast<trace::TraceHoldMode>(value));
    emit modeChanged();
}

void TraceHoldStage::chainImpl(utils::Segment& segment)
{
    m_processor.update(segment);
}

} // namespace dud::core

#include <dud/core/stages/moc_traceholdstage.cpp>
