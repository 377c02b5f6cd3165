// The format stage of a trace ("Core.TraceStage.Format"): the display format's real values,
// or the complex values unchanged for the Smith, polar and undefined formats.
#pragma once

#include <dud/core/stages/measurementformats.h>

#include <atomic>

namespace dud::core {

class TraceDataFormatStage : public ImmutableInputStage
{
    Q_OBJECT

public:
    explicit TraceDataFormatStage(std::unique_ptr<MeasurementFormatBase> measurementFormat,
                                  QObject* parent = nullptr);
    ~TraceDataFormatStage() override;

    trace::DataFormat format() const { return m_format.load(); }
    QFuture<void> requestSetFormat(trace::DataFormat format);
    const MeasurementFormatBase* measurementFormat() const { return m_measurementFormat.get(); }

    void copyTraceStageSettings(const TraceStage& other) override;
    void save(QSettings& settings) const override;
    void recall(QSettings& settings) override;

signals:
    void formatChanged();

protected:
    units::UnitType outputUnitType(std::weak_ptr<TraceStageData> input) const override;

private:
    void chainImpl(utils::Segment& segment) override;
    void setFormat(trace::DataFormat format);

    std::atomic<trace::DataFormat> m_format{trace::DataFormat::Undefined};
    // The format last asked for, set at once by a request; what a saved state holds, so that a
    // save right after a request keeps it even before the stage's thread has taken it.
    std::atomic<trace::DataFormat> m_requested{trace::DataFormat::Undefined};
    std::unique_ptr<MeasurementFormatBase> m_measurementFormat;
};

// True for the Smith and polar formats, which the chart draws from complex values.
bool isComplexDataFormat(trace::DataFormat format);

} // namespace dud::core
