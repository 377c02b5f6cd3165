/*
 * Converts trace values into one data format through a MeasurementFormatBase object, or copies
 * them when the format is complex or undefined. The constructor's connections keep that object
 * pointed at the stage's current input and output buffers. The requested format is held apart from
 * the applied one, so a request shows in saved settings even before the stage has carried it out.
 */
#include <dud/core/stages/traceformatstage.h>

#include <dud/core/channels/stagerequest.h>

#include <QSettings>

namespace dud::core {

namespace {
const QString formatKey = QStringLiteral("format_value");
constexpr int lastDataFormat = static_cast<int>(trace::DataFormat::CableLoss);

bool isDataFormat(trace::DataFormat format)
{
    const int value = static_cast<int>(format);
    return value >= 0 && value <= lastDataFormat;
}
} // namespace

bool isComplexDataFormat(trace::DataFormat format)
{
    // Relies on the enumerators from SmithLog to PolarReIm standing next to each other; a new one
    // placed between them counts as complex.
    return format >= trace::DataFormat::SmithLog && format <= trace::DataFormat::PolarReIm;
}

TraceDataFormatStage::TraceDataFormatStage(std::unique_ptr<MeasurementFormatBase> measurementFormat,
                                           QObject* parent)
    : ImmutableInputStage(parent), m_measurementFormat(std::move(measurementFormat))
{
    connect(this, &ImmutableInputStage::inputDataChanged, this, [this] {
        if (m_measurementFormat && !input.expired())
            m_measurementFormat->setInputData(input);
    });
    connect(this, &ImmutableInputStage::outputDataChanged, this, [this] {
        if (m_measurementFormat)
            m_measurementFormat->setOutputData(output);
    });
    // The base class has already made the output buffer, and no signal has told the format object
    // of it yet.
    if (m_measurementFormat)
        m_measurementFormat->setOutputData(output);
}

TraceDataFormatStage::~TraceDataFormatStage() = default;

QFuture<void> TraceDataFormatStage::requestSetFormat(trace::DataFormat format)
{
    if (isDataFormat(format))
        m_requested.store(format);
    return runOnStageThread(this, [this, format] { setFormat(format); });
}

void TraceDataFormatStage::setFormat(trace::DataFormat format)
{
    if (!isDataFormat(format))
        return;
    m_requested.store(format);
    // The exchange makes the signal fire only on a real change, so setting the same format again
    // stays silent.
    if (m_format.exchange(format) != format)
        emit formatChanged();
}

void TraceDataFormatStage::copyTraceStageSettings(const TraceStage& other)
{
    if (const auto* stage = dynamic_cast<const TraceDataFormatStage*>(&other))
        setFormat(stage->format());
}

void TraceDataFormatStage::save(QSettings& settings) const
{
    settings.setValue(formatKey, static_cast<int>(m_requested.load()));
}

void TraceDataFormatStage::recall(QSettings& settings)
{
    // A value outside the enumeration leaves the format as it is.
    setFormat(static_cast<trace::DataFormat>(settings.value(formatKey, 0).toInt()));
}

units::UnitType TraceDataFormatStage::outputUnitType(std::weak_ptr<TraceStageData> inputData) const
{
    const auto in = inputData.lock();
    if (!in || !m_measurementFormat)
        return units::UnitType::Plain;
    return m_measurementFormat->determineOutputUnitType(format(), in->unitType);
}

void TraceDataFormatStage::chainImpl(utils::Segment& segment)
{
    const trace::DataFormat current = format();
    if (current == trace::DataFormat::Undefined || isComplexDataFormat(current)) {
        copyInputSegment(segment);
        return;
    }
    const auto in = input.lock();
    if (!in || !output || !m_measurementFormat)
        return;
    // The unit is worked out again for each segment, since the input's unit can change without
    // inputDataChanged being emitted.
    output->unitType = m_measurementFormat->determineOutputUnitType(current, in->unitType);
    output->abscissa = in->abscissa;
    m_measurementFormat->setFormat(current);
    m_measurementFormat->update(segment);
}

} // namespace dud::core

#include <dud/core/stages/moc_traceformatstage.cpp>
