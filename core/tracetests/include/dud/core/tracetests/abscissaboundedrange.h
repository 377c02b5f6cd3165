// The stimulus interval of a limit or ripple line: kept inside the trace's abscissa, and carried
// over to a new abscissa by value (same unit), back to the interval it had when the abscissa last
// had that unit (time domain switched off again), or else by relative place (another unit).
#pragma once

#include <dud/core/collections/boundedrange.h>
#include <dud/units/unittype.h>
#include <dud/utils/range.h>

#include <map>

namespace dud::vna {
class IAbscissa;
}

namespace dud::core {

class AbscissaBoundedRange : public BoundedRange<double>
{
public:
    explicit AbscissaBoundedRange(const vna::IAbscissa& abscissa);

    // The span the abscissa's points cover (the channel's sweep), or its bounds without points; a
    // new line or test range starts over it.
    static utils::Range<double> pointsSpan(const vna::IAbscissa& abscissa);

    units::UnitType unitType() const { return m_unitType; }
    void setAbscissa(const vna::IAbscissa& abscissa);

    // Ends ordered ascending, then clamped.
    void setOrderedRange(utils::Range<double> range);
    // The other end follows when the new one passes it.
    void setStart(double value);
    void setStop(double value);

private:
    void takeEnds(const vna::IAbscissa& abscissa);

    units::UnitType m_unitType;
    std::map<units::UnitType, utils::Range<double>> m_rangeOfUnit;
    double m_first = 0.0;
    double m_last = 0.0;
};

} // namespace dud::core
