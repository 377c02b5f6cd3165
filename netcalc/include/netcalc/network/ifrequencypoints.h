#pragma once
// Read-only view of a sorted list of abscissa values (frequencies in hertz, powers or times).

namespace dud::vna {

class IFrequencyPoints
{
public:
    virtual ~IFrequencyPoints() = default;
    virtual int size() const = 0;
    // Callers pass indices in range.
    virtual double at(int index) const = 0;
};

} // namespace dud::vna
