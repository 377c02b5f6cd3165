// Stored trace values that no longer come from the measurement: the record of a static or memory
// trace, and the data source through which a data collector and the memory math read them.
#pragma once

#include <dud/core/channels/measurementdatastorage.h>
#include <dud/core/stages/tracesourcestages.h>
#include <dud/id.h>

namespace dud::core {

struct StaticTraceData
{
    QList<std::complex<double>> values;
    units::UnitType unitType = units::UnitType::Plain;
    std::shared_ptr<vna::IAbscissa> abscissa;
    dud::id formatterType;
};

class StaticDataSource : public IDataSource<>
{
public:
    StaticDataSource(QList<std::complex<double>> values, std::shared_ptr<vna::IAbscissa> abscissa,
                     units::UnitType unitType);

    units::UnitType unitType() const override { return m_unitType; }
    std::shared_ptr<vna::IAbscissa> abscissa() const override { return m_abscissa; }
    DataGuard data() const override { return DataGuard(m_values, m_mutex); }
    void lockData() const override { m_mutex.lock(); }
    void unlockData() const override { m_mutex.unlock(); }

    void setNewData(const QList<std::complex<double>>& values, units::UnitType unitType,
                    std::shared_ptr<vna::IAbscissa> abscissa);
    // The attached storage's abscissa; none without a storage.
    std::shared_ptr<vna::IAbscissa> channelAbscissa() const;
    IDataStorage<MeasureParameter>* storage() const { return m_storage; }
    void setStorage(IDataStorage<MeasureParameter>* storage) { m_storage = storage; }

private:
    IDataStorage<MeasureParameter>* m_storage = nullptr;
    QList<std::complex<double>> m_values;
    mutable std::recursive_mutex m_mutex;
    units::UnitType m_unitType;
    std::shared_ptr<vna::IAbscissa> m_abscissa;
};

} // namespace dud::core
