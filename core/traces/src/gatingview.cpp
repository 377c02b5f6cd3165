/*
 * Keeps three cursors on a trace's output, at the gating start, centre and stop, and reports the
 * position and the value at each. A cursor turns its abscissa position into an index and then
 * looks up the value there, again whenever the data near it or the abscissa changes. The trace
 * owns the positions: the setters of the view only send requests, and the cursors move when the
 * trace reports the change.
 */
#include <dud/core/channels/abscissasearch.h>
#include <dud/core/traces/gatingview.h>
#include <dud/core/traces/itrace.h>
#include <dud/core/traces/tracedataoutput.h>
#include <dud/core/traces/tracevaluelookup.h>
#include <netcalc/math/fuzzy.h>
#include <netcalc/network/iabscissa.h>

namespace dud::core {

GatingCursor::GatingCursor(utils::Association<const IDataOutput> input) : m_input(std::move(input))
{
    // A new cursor already knows where its first position lies.
    recalculateIndices();
    recalculateValue();
    onInputDataChanged();
}

void GatingCursor::setInput(utils::Association<const IDataOutput> input)
{
    // Going on with the same input would connect its signals a second time.
    if (input.get() == m_input.get())
        return;
    // The old output has to be cut off before it is replaced, or it would go on driving this
    // cursor.
    for (const auto& connection : std::as_const(m_inputConnections))
        disconnect(connection);
    m_inputConnections.clear();
    m_input = std::move(input);
    // The index comes first, because the value is looked up at m_position.
    recalculateIndices();
    recalculateValue();
    onInputDataChanged();
}

units::UnitType GatingCursor::valueUnit() const
{
    return m_input ? m_input->unitType() : units::UnitType::Plain;
}

void GatingCursor::setAbscissaPosition(double position)
{
    // This exact comparison ends the round trip between view and trace: a moved cursor sends its
    // position to the trace, and when the trace reports that same position back, nothing more
    // happens.
    if (position == m_abscissaPosition)
        return;
    m_abscissaPosition = position;
    recalculateIndices();
    recalculateValue();
    emit abscissaPositionChanged();
}

// Connects the cursor to the current input and computes nothing itself. The connections are kept
// so that setInput() can cut exactly these.
void GatingCursor::onInputDataChanged()
{
    const IDataOutput* input = m_input.get();
    if (!input)
        return;
    m_inputConnections << connect(
        input, &IDataOutput::dataReady, this, [this](int begin, dud::view<std::complex<double>> values) {
            // An int of -1 marks a position outside the abscissa, which no delivered values can
            // touch.
            if (std::holds_alternative<int>(m_position) && std::get<int>(m_position) == -1)
                return;
            // The last index is inclusive: 5 values from index 10 on end at 14.
            const int end = begin + static_cast<int>(values.size()) - 1;
            if (utils::isPositionIntersectingDomain(m_position, begin, end))
                recalculateValue();
        });
    m_inputConnections << connect(input, &IDataOutput::abscissaChanged, this, [this] {
        recalculateIndices();
        recalculateValue();
    });
}

void GatingCursor::recalculateIndices()
{
    const IDataOutput* input = m_input.get();
    const std::shared_ptr<vna::IAbscissa> abscissa = input ? input->abscissa() : nullptr;
    if (!abscissa || abscissa->size() == 0) {
        m_position = -1;
        return;
    }
    const double first = abscissa->at(0);
    const double last = abscissa->at(abscissa->size() - 1);
    // Both ends count as inside: with points from 1 to 5, position 5 gets an index and 5.1 gets
    // -1. The first point is taken as the lowest and the last as the highest.
    if (m_abscissaPosition >= first && m_abscissaPosition <= last)
        m_position = lowerBoundAbscissa(*abscissa, m_abscissaPosition);
    else
        m_position = -1;
}

void GatingCursor::recalculateValue()
{
    // Starting from noValue makes a cursor without input or outside the points drop its former
    // value.
    std::complex<double> value = noValue;
    const IDataOutput* input = m_input.get();
    const bool none = std::holds_alternative<int>(m_position) && std::get<int>(m_position) == -1;
    if (!none && input && input->abscissa())
        value = valueAtPosition(m_position, m_abscissaPosition, input->data(), *input->abscissa());
    // A difference within the fuzzy tolerance keeps the old value and emits nothing.
    if (vna::fuzzyCompare(value, m_value))
        return;
    m_value = value;
    emit valueChanged();
}

GatingView::GatingView(ITrace* trace, QObject* parent)
    : QObject(parent), m_trace(trace), m_start(trace->output()), m_center(trace->output()),
      m_stop(trace->output())
{
    // Set before the signals are connected, so that the initial positions do not go back to the
    // trace as requests.
    m_start.setAbscissaPosition(trace->gatingStart());
    m_center.setAbscissaPosition(trace->gatingCenter());
    m_stop.setAbscissaPosition(trace->gatingStop());

    connect(&m_start, &GatingCursor::abscissaPositionChanged, this, &GatingView::startXChanged);
    connect(&m_center, &GatingCursor::abscissaPositionChanged, this, &GatingView::centerXChanged);
    connect(&m_stop, &GatingCursor::abscissaPositionChanged, this, &GatingView::stopXChanged);
    connect(&m_start, &GatingCursor::valueChanged, this, &GatingView::startYChanged);
    connect(&m_center, &GatingCursor::valueChanged, this, &GatingView::centerYChanged);
    connect(&m_stop, &GatingCursor::valueChanged, this, &GatingView::stopYChanged);

    connect(trace, &ITrace::gatingStartChanged, this, [this] {
        if (m_trace)
            m_start.setAbscissaPosition(m_trace->gatingStart());
    });
    connect(trace, &ITrace::gatingCenterChanged, this, [this] {
        if (m_trace)
            m_center.setAbscissaPosition(m_trace->gatingCenter());
    });
    connect(trace, &ITrace::gatingStopChanged, this, [this] {
        if (m_trace)
            m_stop.setAbscissaPosition(m_trace->gatingStop());
    });

    // A position that reaches the view also reaches the trace.
    connect(this, &GatingView::startXChanged, this, [this] {
        if (m_trace)
            m_trace->requestSetGatingStart(m_start.abscissaPosition());
    });
    connect(this, &GatingView::centerXChanged, this, [this] {
        if (m_trace)
            m_trace->requestSetGatingCenter(m_center.abscissaPosition());
    });
    connect(this, &GatingView::stopXChanged, this, [this] {
        if (m_trace)
            m_trace->requestSetGatingStop(m_stop.abscissaPosition());
    });
}

double GatingView::startX() const
{
    return m_trace ? m_trace->gatingStart() : m_start.abscissaPosition();
}

double GatingView::centerX() const
{
    return m_trace ? m_trace->gatingCenter() : m_center.abscissaPosition();
}

double GatingView::stopX() const
{
    return m_trace ? m_trace->gatingStop() : m_stop.abscissaPosition();
}

void GatingView::setStartX(double x)
{
    // The cursor is not moved here. It follows gatingStartChanged, so a request that the trace
    // does not carry out leaves the view at the trace's own value.
    if (m_trace)
        m_trace->requestSetGatingStart(x);
}

void GatingView::setCenterX(double x)
{
    if (m_trace)
        m_trace->requestSetGatingCenter(x);
}

void GatingView::setStopX(double x)
{
    if (m_trace)
        m_trace->requestSetGatingStop(x);
}

} // namespace dud::core

#include <dud/core/traces/moc_gatingview.cpp>
