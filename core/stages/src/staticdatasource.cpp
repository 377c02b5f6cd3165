/*
 * Holds a fixed list of complex values with its unit and abscissa, which setNewData() can replace
 * later.
 */
#include <dud/core/stages/staticdatasource.h>

namespace dud::core {

StaticDataSource::StaticDataSource(QList<std::complex<double>> values,
                                   std::shared_ptr<vna::IAbscissa> abscissa, units::UnitType unitType)
    : m_values(std::move(values)), m_unitType(unitType), m_abscissa(std::move(abscissa))
{}

void StaticDataSource::setNewData(const QList<std::complex<double>>& values, units::UnitType unitType,
                                  std::shared_ptr<vna::IAbscissa> abscissa)
{
    {
        std::lock_guard lock(m_mutex);
        // Passing the source its own list is allowed and skips the copy.
        if (&values != &m_values)
            m_values = values;
    }
    m_unitType = unitType;
    m_abscissa = std::move(abscissa);
}

// Taken from the storage, not from m_abscissa, and null while there is no storage.
std::shared_ptr<vna::IAbscissa> StaticDataSource::channelAbscissa() const
{
    return m_storage ? m_storage->abscissa() : nullptr;
}

} // namespace dud::core
