/*
 * Combines the points of a trace in place with stored memory points, by adding, subtracting,
 * multiplying or dividing. The stage keeps the operation and the memory source and hands both to
 * its processor; chainImpl() then gives it the current buffer and segment. Results overwrite the
 * input, so a segment must be processed once per fresh set of values: 1 plus a memory of 2 gives
 * 3, and a second pass gives 5.
 */
#include <dud/core/stages/memorymathstage.h>

#include <dud/core/channels/stagerequest.h>
#include <dud/core/stages/staticdatasource.h>
#include <dud/utils/sizedlist.h>
#include <netcalc/network/iabscissa.h>

#include <QSettings>

namespace dud::core {

namespace {
const QString operationKey = QStringLiteral("operation");

// Relies on None having the highest value: an operation numbered above it would be ignored by
// setMathOperation() and recalled as None.
bool isKnownOperation(int value)
{
    return value >= 0 && value <= static_cast<int>(trace::MathOperation::None);
}
} // namespace

MathFunction mathOperationFunction(trace::MathOperation operation)
{
    using C = std::complex<double>;
    switch (operation) {
    case trace::MathOperation::Addition:
        return std::plus<C>();
    case trace::MathOperation::Substraction:
        return std::minus<C>();
    case trace::MathOperation::Multiplication:
        return std::multiplies<C>();
    case trace::MathOperation::Division:
        return std::divides<C>();
    case trace::MathOperation::None:
        break;
    }
    // An empty function makes applyProcess() return before it touches the data.
    return {};
}

void MathOperationProcessor::update()
{
    const auto data = m_traceData.lock();
    if (!data)
        return;
    std::lock_guard lock(data->mutex);
    if (data->abscissa && !data->data.isEmpty() && data->data.size() == data->abscissa->size())
        applyProcess(utils::Segment(0, static_cast<int>(data->data.size())));
}

void MathOperationProcessor::applyProcess(const utils::Segment& segment)
{
    const auto data = m_traceData.lock();
    if (!data || !m_memory || !m_function)
        return;
    // The memory's lock first, then the buffer's.
    const DataGuard memory = m_memory->data();
    if (memory->isEmpty())
        return;
    std::lock_guard lock(data->mutex);
    const qsizetype size = data->data.size();
    // Points are paired by index alone, so a memory of another length leaves the data unchanged.
    if (!data->abscissa || size != data->abscissa->size() || size != memory->size())
        return;
    // begin + length is one past the last point and is capped at the size: begin 190 and length 20
    // with 201 points end at 201, not 210.
    const qsizetype end = std::min<qsizetype>(size, qsizetype(segment.begin()) + segment.length());
    utils::detachChecked(data->data);
    for (qsizetype k = segment.begin(); k < end; ++k)
        data->data[k] = m_function(data->data[k], (*memory)[k]);
}

TraceDataMathStage::TraceDataMathStage() = default;
TraceDataMathStage::~TraceDataMathStage() = default;

QFuture<void> TraceDataMathStage::requestSetMathOperation(trace::MathOperation operation)
{
    return runOnStageThread(this, [this, operation] { setMathOperation(operation); });
}

QFuture<void> TraceDataMathStage::requestSetMathData(std::shared_ptr<const StaticDataSource> memory)
{
    return runOnStageThread(this,
                            [this, memory = std::move(memory)]() mutable { setMathData(std::move(memory)); });
}

void TraceDataMathStage::setMathOperation(trace::MathOperation operation)
{
    if (!isKnownOperation(static_cast<int>(operation)))
        return;
    if (storeSetting(m_operation, operation))
        emit operationChanged();
    m_processor.setOperationFunction(mathOperationFunction(operation));
}

void TraceDataMathStage::setMathData(std::shared_ptr<const StaticDataSource> memory)
{
    if (memory == m_mathData)
        return;
    // Stored before the move below, which empties the parameter.
    m_mathData = memory;
    m_processor.setMemoryTraceData(std::move(memory));
}

void TraceDataMathStage::copyTraceStageSettings(const TraceStage& other)
{
    if (const auto* stage = dynamic_cast<const TraceDataMathStage*>(&other)) {
        setMathOperation(stage->mathOperation());
        setMathData(stage->mathData());
    }
}

// Only the operation is saved. The memory points are not, so a new stage passes values on after
// recall() until setMathData() supplies a source.
void TraceDataMathStage::save(QSettings& settings) const
{
    settings.setValue(operationKey, static_cast<int>(mathOperation()));
}

void TraceDataMathStage::recall(QSettings& settings)
{
    const int value = settings.value(operationKey, static_cast<int>(trace::MathOperation::None)).toInt();
    setMathOperation(isKnownOperation(value) ? static_cast<trace::MathOperation>(value)
                                             : trace::MathOperation::None);
}

void TraceDataMathStage::chainImpl(utils::Segment& segment)
{
    const auto buffer = data.lock();
    if (!buffer)
        return;
    int points = 0;
    {
        std::lock_guard lock(buffer->mutex);
        // Without an abscissa there is nothing to combine: the values pass on.
        if (!buffer->abscissa)
            return;
        points = buffer->abscissa->size();
    }
    if (!segment.isValidFor(points)) {
        // The caller sees this reset through the reference, unlike the early returns above, which
        // leave its segment as it was.
        segment = utils::Segment();
        return;
    }
    // Set before the return below, so the processor follows the current buffer even while no
    // operation is active.
    m_processor.setTraceData(buffer);
    const trace::MathOperation operation = mathOperation();
    if (!m_mathData || operation == trace::MathOperation::None)
        return;
    // A product or quotient no longer carries the input's unit; a sum or difference keeps it.
    if (operation == trace::MathOperation::Multiplication || operation == trace::MathOperation::Division) {
        std::lock_guard lock(buffer->mutex);
        buffer->unitType = units::UnitType::Plain;
    }
    m_processor.update(segment);
}

} // namespace dud::core

#include <dud/core/stages/moc_memorymathstage.cpp>
