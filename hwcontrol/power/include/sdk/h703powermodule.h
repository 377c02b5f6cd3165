// The power module of the zek703 and zuvi486d reflectometers: the factory one-port tables and the power points
// of the instrument's memory, the power code of a point and the reference scale.
#pragma once

#include <sdk/devicetraits.h>
#include <sdk/reflectpowermodule.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace sdk {

// One calibration frequency (42 bytes stored, frequency in MHz there). The neighbouring codes and the
// low-power reference levels are carried through the stored forms only.
struct H703PowerCalPoint
{
    double Frequency = 0; // Hz
    float Power = 0;
    std::uint8_t PWR_Code = 0;
    float RefLevel = 0;
    std::uint8_t CodeNext = 0;
    float RefNext = 0;
    std::uint8_t CodePrev = 0;
    float RefPrev = 0;
    std::uint8_t PWR_Code_low = 0;
    float RefLevel_low = 0;
    std::uint8_t CodeNext_low = 0;
    float RefNext_low = 0;
    std::uint8_t CodePrev_low = 0;
    float RefPrev_low = 0;

    static constexpr std::size_t kStoredSize = 42;
    friend bool operator==(const H703PowerCalPoint&, const H703PowerCalPoint&) = default;
};

class H703ReflectPowerModule : public ReflectPowerModule
{
public:
    explicit H703ReflectPowerModule(const DeviceCapabilities* capabilities) : m_capabilities(capabilities) {}

    // The marker at 0x1000, the header at 0x1009 and the CRC-protected region up to the end of the point
    // table. A header that does not fit (a point table not of whole 42-byte points, or ending before the
    // factory table) gives "Eeeprom header error."; read and CRC errors are passed on. Invalid table blocks
    // keep the tables held before; the points are replaced, sorted by frequency.
    asio::awaitable<std::error_code> readCalibration(IVnaBinaryMemory* memory) override;
    // The DAC code of the lower neighbouring point (the upper one without it): its low-power code at the
    // model's minimum power, else its normal code; 0 without neighbours.
    PowerCodes sourceCodes(int port, double frequency, double power) const override;
    // 10^((P − R) / 20) of the neighbours' power and reference level, interpolated between both; 1 without.
    double referenceScale(int port, double frequency) const override;
    // {"version": 1, "factoryCal", "lowPowerFactoryCal", "powerCal" (absent without points)} in BSON; the
    // reader takes versions below 2 and replaces the tables only when the whole document was read.
    std::error_code writeConfiguration(std::ostream& out) const override;
    std::error_code readConfiguration(std::istream& in) override;

    struct Neighbours
    {
        std::optional<H703PowerCalPoint> upper;
        std::optional<H703PowerCalPoint> lower;
    };
    // The points around a frequency: the first more than 100 Hz above it and the one before; the last point
    // alone at exactly its frequency; nothing below the table or within 100 Hz below the last point and above.
    Neighbours calibrationNeighbours(double frequency) const;

    const std::vector<H703PowerCalPoint>& powerCal() const { return m_powerCal; }
    void setPowerCal(std::vector<H703PowerCalPoint> points) { m_powerCal = std::move(points); }
    const ReflectFactoryCalibrationTable& lowPowerFactoryCal() const { return m_lowPowerFactoryCal; }
    void setLowPowerFactoryCal(ReflectFactoryCalibrationTable table) { m_lowPowerFactoryCal = std::move(table); }

    static constexpr std::uint32_t kRegionAddress = 0x1000;
    static constexpr std::uint32_t kFactoryCalAddress = 0x103D;
    static constexpr std::uint32_t kRegionLimit = 0xF7FC0;

private:
    const DeviceCapabilities* m_capabilities;
    ReflectFactoryCalibrationTable m_lowPowerFactoryCal;
    std::vector<H703PowerCalPoint> m_powerCal;
};

} // namespace sdk
