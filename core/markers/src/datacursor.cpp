/*
 * Holds a reading place on a trace's output: an abscissa position, the point or pair of
 * neighbouring points it falls on, its relative place on the axis and the complex value there.
 * Moves go through recalculateOn, which fits the position to the axis, refreshes the value and
 * then announces what changed. New data refresh the value when they touch the cursor's points, and
 * a changed axis makes forceUpdate place the cursor again.
 */
#include <dud/core/markers/datacursor.h>
#include <dud/core/traces/tracedataoutput.h>
#include <dud/utils/interpolation.h>
#include <netcalc/network/iabscissa.h>

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace dud::core {

// The tolerance is relative, one part in 10^12 of the smaller magnitude. Zero therefore equals
// only zero, and NaN equals nothing, not even NaN, so a NaN value is announced again at each
// recalculation.
bool fuzzyEqual(double a, double b)
{
    return std::abs(a - b) * 1000000000000. <= std::min(std::abs(a), std::abs(b));
}

bool fuzzyEqual(std::complex<double> a, std::complex<double> b)
{
    return fuzzyEqual(a.real(), b.real()) && fuzzyEqual(a.imag(), b.imag());
}

DataCursor::DataCursor(dud::not_null<IDataOutput*> input) : m_input(input.get())
{
    if (const auto& abscissa = m_input->abscissa())
        m_abscissaUnit = static_cast<int>(abscissa->unitType());
    connectInput();
}

units::UnitType DataCursor::valueUnit() const
{
    return m_input->unitType();
}

int DataCursor::pointsCount() const
{
    const auto& abscissa = m_input->abscissa();
    return abscissa ? abscissa->size() : 0;
}

bool DataCursor::hasData() const
{
    return pointsCount() > 0;
}

// The stored index can lag behind an axis that has just changed; this tells whether it still
// belongs to the stored position.
bool DataCursor::isInStep() const
{
    const auto& abscissa = m_input->abscissa();
    return abscissa && abscissa->size() > 0 && abscissa->positionOf(m_position) == m_index;
}

void DataCursor::connectInput()
{
    connect(m_input, &IDataOutput::dataReady, this, &DataCursor::onDataReady);
    connect(m_input, &IDataOutput::abscissaChanged, this, &DataCursor::forceUpdate);
}

// On the axis 10, 20, 30 a position of 24 becomes the pair (1, 2) at 24 with interpolation, and
// point 1 at 20 without it. An empty axis leaves the state untouched.
DataCursor::UpdatePositionResult DataCursor::updatePosition(double x)
{
    const int n = pointsCount();
    if (n == 0)
        return {};
    vna::IAbscissa& abscissa = *m_input->abscissa();
    // std::clamp needs its lower bound first, so the axis must not run downwards.
    x = std::clamp(x, abscissa.at(0), abscissa.at(n - 1));
    if (m_interpolation)
        return setIndexAndPosition(abscissa.positionOf(x), x);
    const int k = abscissa.nearestIndex(x);
    return setIndexAndPosition(Index(k), abscissa.at(k));
}

DataCursor::UpdatePositionResult DataCursor::setIndexAndPosition(const Index& index, double position)
{
    UpdatePositionResult result;
    result.positionChanged = !fuzzyEqual(m_position, position);
    // The index can change while the position stays, for instance when the same span gets more
    // points.
    result.indexChanged = m_index != index;
    if (result.positionChanged || result.indexChanged) {
        m_index = index;
        m_position = position;
    }
    const int n = pointsCount();
    if (n > 0) {
        const vna::IAbscissa& abscissa = *m_input->abscissa();
        // A single point (zero span) stands at the start of the axis.
        const double span = abscissa.at(n - 1) - abscissa.at(0);
        const double relative =
            span == 0.0 ? 0.0 : utils::scaleFactor(position, abscissa.at(0), abscissa.at(n - 1));
        if (!fuzzyEqual(relative, m_relative)) {
            m_relative = relative;
            result.relativeChanged = true;
        }
    }
    return result;
}

void DataCursor::recalculateOn(double x)
{
    const UpdatePositionResult result = updatePosition(x);
    if (!result.any())
        return;
    // The value is refreshed before the position signals, so their listeners already read the
    // value of the new place.
    recalculateValue();
    if (result.positionChanged)
        emit abscissaPositionChanged();
    if (result.relativeChanged)
        emit relativePositionChanged();
}

void DataCursor::recalculateInRelativeMode()
{
    if (pointsCount() == 0)
        return;
    const vna::IAbscissa& abscissa = *m_input->abscissa();
    recalculateOn(abscissa.at(0) + abscissa.width() * m_relative);
}

void DataCursor::setAbscissaPosition(double x)
{
    recalculateOn(x);
}

void DataCursor::setRelativePosition(double r)
{
    r = std::clamp(r, 0.0, 1.0);
    if (fuzzyEqual(r, m_relative))
        return;
    m_relative = r;
    recalculateInRelativeMode();
    // The relative place is stored before the recalculation, which then sees no difference if the
    // position lands exactly there; hence the signal is emitted here.
    emit relativePositionChanged();
}

// From a point this steps to its neighbour and stops at the ends. From between points 1 and 2 it
// gives 2 forwards and 1 backwards, so the first step lands on a measured point.
int DataCursor::adjacentAbscissaIndex(Direction direction) const
{
    const int n = pointsCount();
    if (direction == Direction::Next) {
        if (const int* k = std::get_if<int>(&m_index))
            return std::min(*k + 1, std::max(n - 1, 0));
        return std::get<std::pair<int, int>>(m_index).second;
    }
    if (const int* k = std::get_if<int>(&m_index))
        return std::max(*k - 1, 0);
    return std::get<std::pair<int, int>>(m_index).first;
}

void DataCursor::goToNextAbscissaPoint()
{
    const int n = pointsCount();
    if (n == 0)
        return;
    // The stored index may come from a longer axis, so it is brought into the present one before
    // use.
    const int k = std::clamp(adjacentAbscissaIndex(Direction::Next), 0, n - 1);
    setAbscissaPosition(m_input->abscissa()->at(k));
}

void DataCursor::goToPrevAbscissaPoint()
{
    const int n = pointsCount();
    if (n == 0)
        return;
    const int k = std::clamp(adjacentAbscissaIndex(Direction::Previous), 0, n - 1);
    setAbscissaPosition(m_input->abscissa()->at(k));
}

void DataCursor::enableInterpolation(bool enable)
{
    if (enable == m_interpolation)
        return;
    m_interpolation = enable;
    // Only switching interpolation off moves the cursor, to the nearest point; switching it on
    // leaves it where it stands.
    if (!enable)
        setAbscissaPosition(m_position);
}

void DataCursor::forceUpdate()
{
    const auto& abscissa = m_input->abscissa();
    if (!abscissa)
        return;
    const int unit = static_cast<int>(abscissa->unitType());
    if (unit == m_abscissaUnit) {
        // On the same kind of axis the abscissa value is kept, and clamped if the new axis no
        // longer reaches it.
        recalculateOn(m_position);
        return;
    }
    // Another kind of axis (time domain switched on or off): a place the cursor had on it comes
    // back; otherwise the cursor keeps its relative place.
    m_positionOfUnit[m_abscissaUnit] = m_position;
    const auto remembered = m_positionOfUnit.find(unit);
    if (remembered != m_positionOfUnit.end())
        recalculateOn(remembered->second);
    else
        recalculateInRelativeMode();
    m_abscissaUnit = unit;
}

void DataCursor::recalculateValue()
{
    const std::complex<double> v = valueAt(m_index);
    if (fuzzyEqual(v, m_value))
        return;
    m_value = v;
    emit valueChanged();
}

std::complex<double> DataCursor::valueAt(const Index& index) const
{
    const int n = pointsCount();
    const QList<std::complex<double>>& data = m_input->data();
    // Data and axis may differ in length while one of them is being replaced; the value is then
    // zero instead of a read outside the list.
    if (n == 0 || data.isEmpty() || data.size() != n || !utils::isPositionValid(index, 0, n))
        return {};
    if (const int* k = std::get_if<int>(&index))
        return data[*k];
    const auto [a, b] = std::get<std::pair<int, int>>(index);
    const vna::IAbscissa& abscissa = *m_input->abscissa();
    // With points at 10 and 20 and the position at 12, t is 0.2, so data of 1 and 2 give 1.2.
    const double t = utils::scaleFactor(m_position, abscissa.at(a), abscissa.at(b));
    return utils::linearInterpolate(t, data[a], data[b]);
}

void DataCursor::onDataReady(int begin, dud::view<std::complex<double>> values)
{
    const int length = static_cast<int>(values.size());
    if (length <= 0)
        return;
    // The last index is inclusive: three values from point 5 cover 5 to 7. Data elsewhere cannot
    // change the value.
    if (utils::isPositionIntersectingDomain(m_index, begin, begin + length - 1))
        recalculateValue();
}

void DataCursor::setInput(dud::not_null<IDataOutput*> input)
{
    if (input.get() == m_input)
        return;
    // This has to come before m_input is overwritten, or the old output would go on calling this
    // cursor.
    disconnect(m_input, nullptr, this, nullptr);
    m_input = input.get();
    recalculateValue();
    connectInput();
    emit inputChanged();
}

} // namespace dud::core

#include <dud/core/markers/moc_datacursor.cpp>
