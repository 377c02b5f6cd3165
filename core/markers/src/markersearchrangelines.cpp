/*
 * Keeps the start and stop of a marker search range inside the limits set by the trace's abscissa,
 * and stores them with two flags in QSettings. A new abscissa gives new limits, which pull start
 * and stop inside; the setters then emit a signal for each value that really moved. Start and stop
 * push each other along, so start does not end up above stop.
 */
#include <dud/core/markers/datacursor.h>
#include <dud/core/markers/markersearchrangelines.h>
#include <dud/core/traces/tracedataoutput.h>
#include <netcalc/network/iabscissa.h>

#include <QSettings>

namespace dud::core {

RangeLine::RangeLine(double start, double stop) : RangeData{start, stop}, m_lower(start), m_upper(stop)
{
    normalise();
}

double RangeLine::clamp(double value) const
{
    if (value < m_lower)
        return m_lower;
    if (value > m_upper)
        return m_upper;
    return value;
}

void RangeLine::normalise()
{
    // Start goes first and may push stop along. A range of 1 to 5 under new limits 6 to 9 becomes
    // 6 to 6: setStart(6) moves stop to 6, and setStop then finds nothing to do.
    setStart(clamp(RangeData::start));
    setStop(clamp(RangeData::stop));
}

void RangeLine::setStart(double value)
{
    const double v = clamp(value);
    if (fuzzyEqual(v, RangeData::start))
        return;
    // Stop moves before start is stored, so start never exceeds stop, even while stopChanged is
    // being handled. With 1 to 3, setStart(4) first makes it 1 to 4, then 4 to 4. The nested
    // setStop does not call back, as start is still below the new stop.
    if (v > RangeData::stop)
        setStop(v);
    RangeData::start = v;
    emit startChanged();
}

void RangeLine::setStop(double value)
{
    const double v = clamp(value);
    if (fuzzyEqual(v, RangeData::stop))
        return;
    if (RangeData::start > v)
        setStart(v);
    RangeData::stop = v;
    emit stopChanged();
}

void RangeLine::setLimits(double lower, double upper)
{
    if (fuzzyEqual(lower, m_lower) && fuzzyEqual(upper, m_upper))
        return;
    m_lower = lower;
    m_upper = upper;
    // Wider limits do not widen the range: 1 to 5 cut to 2 to 3 by a short sweep stays 2 to 3 when
    // the longer sweep returns.
    normalise();
}

void RangeLine::save(QSettings& settings) const
{
    settings.beginGroup("search_range_lines");
    settings.setValue("range_line_start_value", RangeData::start);
    settings.setValue("range_line_stop_value", RangeData::stop);
    settings.endGroup();
}

void RangeLine::recall(QSettings& settings)
{
    settings.beginGroup("search_range_lines");
    const double start = settings.value("range_line_start_value", 0.0).toDouble();
    const double stop = settings.value("range_line_stop_value", 0.0).toDouble();
    settings.endGroup();
    // The stored values pass through the setters, so the present limits apply to them. Stop comes
    // last and corrects a stop that setStart pushed.
    setStart(start);
    setStop(stop);
}

namespace {
double abscissaMin(const IDataOutput& input)
{
    const auto& abscissa = input.abscissa();
    return abscissa ? abscissa->min() : 0.0;
}
double abscissaMax(const IDataOutput& input)
{
    const auto& abscissa = input.abscissa();
    return abscissa ? abscissa->max() : 0.0;
}
} // namespace

MarkerSearchRangeLines::MarkerSearchRangeLines(dud::not_null<const IDataOutput*> input)
    : m_input(input.get()), m_rangeLine(abscissaMin(*input), abscissaMax(*input))
{
    followAbscissa();
    connect(m_input, &IDataOutput::abscissaChanged, &m_rangeLine, [this] { followAbscissa(); });
}

void MarkerSearchRangeLines::followAbscissa()
{
    // Without points there is no first or last point: the limits stay as they are.
    const auto& abscissa = m_input->abscissa();
    if (!abscissa || abscissa->size() == 0)
        return;
    // The first and last points serve as lower and upper limit, which needs an abscissa in
    // ascending order.
    m_rangeLine.setLimits(abscissa->at(0), abscissa->at(abscissa->size() - 1));
}

void MarkerSearchRangeLines::setIsEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    emit isEnabledChanged();
}

void MarkerSearchRangeLines::setIsLinesVisible(bool visible)
{
    if (visible == m_linesVisible)
        return;
    m_linesVisible = visible;
    emit isLinesVisibleChanged();
}

void MarkerSearchRangeLines::save(QSettings& settings) const
{
    settings.beginGroup("markers_search_range");
    settings.setValue("search_range_is_enabled", m_enabled);
    settings.setValue("search_range_is_lines_visible_enabled", m_linesVisible);
    // The range line opens its own group inside this one, so recall must nest the groups in the
    // same way to find the keys.
    m_rangeLine.save(settings);
    settings.endGroup();
}

void MarkerSearchRangeLines::recall(QSettings& settings)
{
    settings.beginGroup("markers_search_range");
    setIsEnabled(settings.value("search_range_is_enabled", false).toBool());
    setIsLinesVisible(settings.value("search_range_is_lines_visible_enabled", false).toBool());
    m_rangeLine.recall(settings);
    settings.endGroup();
}

} // namespace dud::core

#include <dud/core/markers/moc_markersearchrangelines.cpp>
