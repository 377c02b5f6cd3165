#pragma once
// An IFrequencyPoints over a container of doubles that it holds by value.

#include <netcalc/network/ifrequencypoints.h>

#include <utility>

namespace dud::vna {

template <typename Container>
class RangeProxyAbscissa : public IFrequencyPoints
{
public:
    RangeProxyAbscissa() = default;
    explicit RangeProxyAbscissa(Container values) : m_values(std::move(values)) {}

    int size() const override { return static_cast<int>(m_values.size()); }
    double at(int index) const override { return m_values[index]; }

    const Container& values() const { return m_values; }
    Container& values() { return m_values; }

private:
    Container m_values;
};

} // namespace dud::vna
