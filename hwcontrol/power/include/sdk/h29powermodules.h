// The power modules of the zek29 (three hardware revisions) and zek625 reflectometers: the power-calibration
// points, the per-point source code, the reference scale and the configuration document.
#pragma once

#include <sdk/reflectpowermodule.h>

#include <array>
#include <cstdint>
#include <vector>

namespace sdk {

struct DeviceSpec;

// A revision-3 calibration point: the output power without attenuation and the attenuator code of every
// attenuation (k + 1) / 4 dB, k = 0 … 159.
struct H29v2PowerCalPoint
{
    double frequency = 0; // Hz
    double power = 0;     // dBm
    double refLevel = 0;  // dBm
    std::array<std::uint8_t, 160> attenuator{};

    friend bool operator==(const H29v2PowerCalPoint&, const H29v2PowerCalPoint&) = default;
};

// A revision-1 and -2 calibration point: the output power with no step in and the attenuation of the five
// switched steps (code bits 0 … 4) and of the 10 dB step (code bit 5, inverted).
struct WD29PowerCalPoint
{
    double frequency = 0;
    double power = 0;
    double refLevel = 0;
    std::array<double, 5> attenuator{};
    double attenuator10dB = 0;

    friend bool operator==(const WD29PowerCalPoint&, const WD29PowerCalPoint&) = default;
};

// A zek625 calibration item: output power and reference level at 26 DAC settings.
struct H625PowerItem
{
    double frequency = 0;
    std::array<double, 26> power{};
    std::array<double, 26> refLevel{};
    std::array<std::uint16_t, 26> dac{};

    friend bool operator==(const H625PowerItem&, const H625PowerItem&) = default;
};

// The header layouts of the stored factory data: revision 1 and revisions 2 and 3.
struct H17Header
{
};
struct H29Header
{
};

// The members the zek29 and zek625 modules share: the low-power factory table and the four auxiliary values.
class H29FamilyPowerModuleBase : public ReflectPowerModule
{
public:
    std::complex<double> receiverFactorA() const override { return {m_auxValues[0], m_auxValues[1]}; }
    std::complex<double> receiverFactorB() const override { return {m_auxValues[2], m_auxValues[3]}; }

    const ReflectFactoryCalibrationTable& factoryCalLowPower() const { return m_factoryCalLowPower; }
    void setFactoryCalLowPower(ReflectFactoryCalibrationTable table) { m_factoryCalLowPower = std::move(table); }
    const std::array<double, 4>& auxValues() const { return m_auxValues; }
    void setAuxValues(const std::array<double, 4>& values) { m_auxValues = values; }

protected:
    ReflectFactoryCalibrationTable m_factoryCalLowPower;
    std::array<double, 4> m_auxValues{};
};

template <typename Point, typename Header> class H29ReflectPowerModule : public H29FamilyPowerModuleBase
{
public:
    explicit H29ReflectPowerModule(const DeviceSpec* spec) : m_spec(spec) {}
    const DeviceSpec* deviceSpec() const { return m_spec; }

    // Reads the factory data from the instrument's memory: the preamble and header at 0, the CRC-protected
    // region they describe (factory one-port table and power points; revision 1 its two factory tables) and,
    // for revisions 2 and 3, the auxiliary record behind it. A header that does not fit gives "Eeeprom header
    // error." (revision 1: success, nothing loaded); read and region CRC errors are passed on; a block that
    // fails its own checks keeps the table held before. The tables change only after every read succeeded.
    asio::awaitable<std::error_code> readCalibration(IVnaBinaryMemory* memory) override;

    // The attenuator code in the low byte. Revision 3: 128 below 0.25 dB of attenuation needed, 127 above
    // 40 dB, else the code of the nearer point for the quarter-dB step. Revision 1: 63 at −35 dBm, else 32.
    // Revision 2: the combination of steps nearest the attenuation needed (see the source). 0 for revision 3
    // and 32 otherwise when fewer than two points are held.
    PowerCodes sourceCodes(int port, double frequency, double power) const override;
    // 1 / 10^((refLevel − power) / 20) interpolated in dB; 1.0 with fewer than two points.
    double referenceScale(int port, double frequency) const override;
    // The document {"version": 1, "factoryCal", "factoryCalLowPower", "powerCal"} in BSON. The reader takes
    // versions below 2 and replaces the module's tables only when the whole document was read.
    std::error_code writeConfiguration(std::ostream& out) const override;
    std::error_code readConfiguration(std::istream& in) override;

    const std::vector<Point>& powerCal() const { return m_powerCal; }
    void setPowerCal(std::vector<Point> points) { m_powerCal = std::move(points); }

private:
    std::vector<Point> m_powerCal;
    const DeviceSpec* m_spec;
};

template <typename Item> class H625ReflectPowerModule : public H29FamilyPowerModuleBase
{
public:
    // The DAC code in the upper half-word: the fit of the power through the three settings around the entry
    // nearest to it (entries 1 … 24) at both points of the segment, interpolated and clamped to 0 … 4095;
    // 0 with fewer than two items.
    PowerCodes sourceCodes(int port, double frequency, double power) const override;
    double referenceScale(int port, double frequency) const override;
    std::error_code writeConfiguration(std::ostream& out) const override;
    std::error_code readConfiguration(std::istream& in) override;
    // The factory data as the zek29 revisions 2 and 3 keep them, with the 52-byte header of this model.
    asio::awaitable<std::error_code> readCalibration(IVnaBinaryMemory* memory) override;

    const std::vector<Item>& powerCal() const { return m_powerCal; }
    void setPowerCal(std::vector<Item> items) { m_powerCal = std::move(items); }

    // The DAC code of a power between three (code, power) settings: the powers sorted (the largest with c0,
    // the smallest with c2), a quadratic through them in linear power solved for the target; c0 when two
    // codes are equal.
    static std::int32_t fitDacCode(double power, std::array<std::pair<std::int32_t, double>, 3> pairs);

private:
    std::vector<Item> m_powerCal;
};

extern template class H29ReflectPowerModule<WD29PowerCalPoint, H17Header>;
extern template class H29ReflectPowerModule<WD29PowerCalPoint, H29Header>;
extern template class H29ReflectPowerModule<H29v2PowerCalPoint, H29Header>;
extern template class H625ReflectPowerModule<H625PowerItem>;

} // namespace sdk
