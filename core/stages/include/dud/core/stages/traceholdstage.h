// Trace hold: each point keeps the smallest or the largest displayed value since the last reset.
#pragma once

#include <dud/core/stages/tracestage.h>

#include <atomic>

namespace dud::core::trace::stages::traceHold {
Q_NAMESPACE

enum class TraceHoldMode
{
    Off = 0,
    Min = 1,
    Max = 2
};
Q_ENUM_NS(TraceHoldMode)

} // namespace dud::core::trace::stages::traceHold

namespace dud::core {

namespace trace {

using stages::traceHold::TraceHoldMode;

class TraceHoldStageProcessor
{
public:
    void setTraceData(const std::weak_ptr<TraceStageData>& data);
    const std::weak_ptr<TraceStageData>& traceData() const { return m_traceData; }
    TraceHoldMode mode() const { return m_mode.load(); }
    // A new mode starts a new fill pass.
    void setMode(TraceHoldMode mode);
    // Zero held values for the abscissa's points (none when off); the next full pass seeds them.
    void resetData();
    void update(const utils::Segment& segment);
    // The whole buffer, when it holds as many values as its abscissa has points.
    void update();

private:
    void applyProcess(const utils::Segment& segment);
    void fillSegmentFromPrevStage(const utils::Segment& segment);
    void applyHoldSegment(const utils::Segment& segment);

    std::weak_ptr<TraceStageData> m_traceData;
    QList<std::complex<double>> m_heldValues;
    std::atomic<TraceHoldMode> m_mode{TraceHoldMode::Off};
    std::vector<utils::Segment> m_filledSegments;
    bool m_filling = false;
};

} // namespace trace

class TraceHoldStage : public DirectDataModifierStage
{
    Q_OBJECT

public:
    TraceHoldStage();

    trace::TraceHoldMode mode() const { return m_processor.mode(); }
    QFuture<void> requestSetMode(trace::TraceHoldMode mode);
    QFuture<void> requestReset();

    void copyTraceStageSettings(const TraceStage& other) override;
    void save(QSettings& settings) const override;
    void recall(QSettings& settings) override;

public slots:
    void handleEvent(const std::shared_ptr<dud::pipe::Event>& event) override;

signals:
    void modeChanged();

private:
    void chainImpl(utils::Segment& segment) override;

    trace::TraceHoldStageProcessor m_processor;
};

} // namespace dud::core
