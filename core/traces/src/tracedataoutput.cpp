/*
 * Holds a trace's output values beside their abscissa and unit, and signals changes. The abscissa
 * sets the number of values; data then arrives whole or in runs that must fit that length.
 */
#include <dud/core/traces/tracedataoutput.h>

#include <dud/core/stages/tracestage.h>

#include <dud/utils/sizedlist.h>
#include <netcalc/network/iabscissa.h>

#include <algorithm>

namespace dud::core {

void TraceDataOutput::setAbscissa(const std::shared_ptr<vna::IAbscissa>& abscissa)
{
    // Compares pointers, not contents, so an equal but distinct abscissa still counts as a change.
    if (abscissa == m_abscissa)
        return;
    m_abscissa = abscissa;
    const qsizetype count = m_abscissa ? m_abscissa->size() : 0;
    if (m_values.isEmpty())
        m_values = sharedZeros(count);
    else
        utils::resizeChecked(m_values, count);
    emit abscissaChanged();
}

void TraceDataOutput::setData(int begin, dud::view<std::complex<double>> values)
{
    const qsizetype count = static_cast<qsizetype>(values.size());
    // With 201 values, begin 200 and two new values give 202, so the run is dropped without a
    // signal.
    if (begin < 0 || qsizetype(begin) + count > m_values.size())
        return;
    utils::detachChecked(m_values);
    std::copy(values.data(), values.data() + count, m_values.data() + begin);
    emit dataReady(begin, values);
}

void TraceDataOutput::setData(int begin, const QList<std::complex<double>>& values)
{
    if (begin != 0 || values.size() != m_values.size()) {
        setData(begin, dud::view<std::complex<double>>(values.constData(), values.size()));
        return;
    }
    // A full replacement shares the list's buffer instead of copying elements.
    m_values = values;
    emit dataReady(0, dud::view<std::complex<double>>(m_values.constData(), m_values.size()));
}

void TraceDataOutput::setUnitType(units::UnitType unitType)
{
    if (unitType == m_unitType)
        return;
    m_unitType = unitType;
    emit unitTypeChanged();
}

} // namespace dud::core

#include <dud/core/traces/moc_tracedataoutput.cpp>
