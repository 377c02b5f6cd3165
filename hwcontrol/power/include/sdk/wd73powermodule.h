// The power module of the WD73 reflectometers (zuvi2, zuvi73): the factory one-port tables for normal and low
// source power, read from the instrument's memory and kept in the configuration document.
#pragma once

#include <sdk/reflectpowermodule.h>

namespace sdk {

class Wd73PowerModule : public ReflectPowerModule
{
public:
    // The marker at 0x1000, the header at 0x1009, the CRC-protected region from 0x1000 to the end of the
    // low-power table. A header that does not fit gives "Eeeprom header error."; read and region CRC errors
    // are passed on; a table block that fails its own checks, or reaches outside the region, keeps the table
    // held before. The tables change only after every read succeeded.
    asio::awaitable<std::error_code> readCalibration(IVnaBinaryMemory* memory) override;
    // {"version": 1, "factoryCal", "factoryCalLowPower"} in BSON; the reader takes versions below 2 and
    // replaces the tables only when the whole document was read.
    std::error_code writeConfiguration(std::ostream& out) const override;
    std::error_code readConfiguration(std::istream& in) override;

    const ReflectFactoryCalibrationTable& factoryCalLowPower() const { return m_factoryCalLowPower; }
    void setFactoryCalLowPower(ReflectFactoryCalibrationTable table) { m_factoryCalLowPower = std::move(table); }

    static constexpr std::uint32_t kRegionAddress = 0x1000;
    static constexpr std::uint32_t kFactoryCalAddress = 0x1035;
    static constexpr std::uint32_t kRegionLimit = 0x40000;

private:
    ReflectFactoryCalibrationTable m_factoryCalLowPower;
};

} // namespace sdk
