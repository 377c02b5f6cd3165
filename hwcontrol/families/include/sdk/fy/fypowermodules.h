// The power modules of the FY-type analyzers: the factory data of the flash image in memory (power table,
// factory error terms and, on instruments with the IF-switch flag, the IF-switch receiver tables) and the
// per-point queries answered from it. GOK tables serve the Olp and GOK modules, TAV tables the TAV module.
#pragma once

#include <sdk/fy/fyfactorytables.h>
#include <sdk/fy/fyifswtables.h>
#include <sdk/fy/fypowertable.h>
#include <sdk/ipowermodule.h>

#include <asio/awaitable.hpp>

#include <complex>
#include <memory>
#include <optional>
#include <system_error>

namespace sdk {

class IStimulus;
class IVnaBinaryMemory;

// The power module interface of the analyzer maps onto the FY operations: readCalibration is the flash load,
// sourceCodes the power codes, auxiliaryTerm the transmission term, referenceScale the receiver correction,
// testFactor the receiver term and portCorrections the factory correction.
class FyPowerModule : public IPowerModule
{
public:
    ~FyPowerModule() override = default;

    // The flash image: header (two blocks, or four with the IF-switch flag), the CRC-checked image, then the
    // power table, the factory table and the IF-switch tables. A wrong marker, header size or an image
    // beyond 1 040 320 bytes is "general" error 2 before anything behind the header is read.
    asio::awaitable<std::error_code> loadFromDevice(IVnaBinaryMemory* memory);

    // Table codes at base 2 with the level kept to 0..127 (Olp: {0, 0}).
    virtual PowerCodes powerCodes(int port, double frequency, double power) const;
    void portTerms(int port, double frequency, std::complex<double>& er, std::complex<double>& ed,
                   std::complex<double>& es) const override
    {
        m_factory->portTerms(port, frequency, er, ed, es);
    }
    void transmissionTerm(int source, int receiver, double frequency, std::complex<double>& out) const
    {
        m_factory->transmissionTerm(source, receiver, frequency, out);
    }
    double receiverCorrection(int, double frequency) const { return m_table.levelFactor(frequency); }
    virtual std::complex<double> receiverTerm(int selector, double frequency) const = 0;
    std::complex<double> receiverFactorAt(int ifIndex, int selector, double frequency,
                                          std::complex<double> reading) const override = 0;
    // The factory terms of the stimulus, with the receiver terms folded in when asked: for every point the
    // receiver magnitudes and terms go to the scales and the terms are divided by the magnitudes.
    virtual PowerModuleCorrections factoryCorrection(const IStimulus& stimulus, bool withReceiverTerms) const = 0;

    const FyPowerTable& powerTable() const { return m_table; }
    void setPowerTable(FyPowerTable table)
    {
        m_table = std::move(table);
        m_reloaded = true;
    }
    const IFyFactoryCalibrationTable& factoryTable() const { return *m_factory; }
    const FyIfswTables& ifswTables() const { return m_ifsw; }
    bool ifSwitch() const { return m_ifSwitch; }

    std::error_code writeConfig(std::ostream& out) const { return m_table.writeConfig(out); }
    std::error_code readConfig(std::istream& in) { return m_table.readConfig(in); }
    // Whether the per-point records must be planned again (Olp: its settings or a reload).
    virtual bool isChanged() const { return false; }

    // The analyzer's power module interface.
    asio::awaitable<std::error_code> readCalibration(IVnaBinaryMemory* memory) override;
    std::int32_t dacCode(std::int32_t) const override { return 0; }
    std::int32_t levelCode(std::int32_t) const override { return 0; }
    std::optional<std::int32_t> frequencyAdjust() const override { return std::nullopt; }
    PowerCodes sourceCodes(int port, double frequency, double power) const override
    {
        return powerCodes(port, frequency, power);
    }
    void auxiliaryTerm(int port, int index, double frequency, std::complex<double>& out) const override
    {
        transmissionTerm(port, index, frequency, out);
    }
    double referenceScale(int port, double frequency) const override { return receiverCorrection(port, frequency); }
    std::complex<double> testFactor(int port, double frequency) const override { return receiverTerm(port, frequency); }
    // No sensitivity or IF-switch coefficient tables: the neutral 1 of the interface, so that a reading
    // multiplied by them stays as it was.
    std::complex<double> referenceSensitivity(int, double) const override { return 1.0; }
    std::complex<double> testSensitivity(int, double) const override { return 1.0; }
    std::complex<double> ifSwitchCoefficient(int, int, int) const override { return 1.0; }
    std::complex<double> receiverFactorA() const override { return {}; }
    std::complex<double> receiverFactorB() const override { return {}; }
    std::complex<double> receiverFactorC() const override { return {}; }
    std::int32_t minimumDacCode(std::int32_t) const override { return 0; }
    std::error_code writeConfiguration(std::ostream& out) const override { return writeConfig(out); }
    std::error_code readConfiguration(std::istream& in) override { return readConfig(in); }
    PowerModuleCorrections portCorrections(const IStimulus& stimulus, bool apply) const override
    {
        return factoryCorrection(stimulus, apply);
    }
    bool hasChanged() const override { return isChanged(); }
    // The flash-block form of a power table.
    static std::vector<std::uint8_t> serializeTable(const FyPowerTable& table) { return table.toBlock(); }

protected:
    FyPowerModule(std::unique_ptr<IFyFactoryCalibrationTable> factory, bool ifSwitch)
        : m_factory(std::move(factory)), m_ifSwitch(ifSwitch)
    {}

    FyPowerTable m_table;
    std::unique_ptr<IFyFactoryCalibrationTable> m_factory;
    FyIfswTables m_ifsw;
    bool m_reloaded = false;
    bool m_ifSwitch;
};

// gok3168, the kesh and the VedEvar models; also the base of the Olp module's receiver terms.
class GOKPowerModule : public FyPowerModule
{
public:
    explicit GOKPowerModule(bool ifSwitch) : FyPowerModule(std::make_unique<GOKFactoryCalibrationTable>(), ifSwitch) {}
    // Selector 0: port 0's Er, selector 1: Et from port 0 to receiver 1, each times the receiver correction.
    std::complex<double> receiverTerm(int selector, double frequency) const override;
    std::complex<double> receiverFactorAt(int ifIndex, int selector, double frequency,
                                          std::complex<double> reading) const override
    {
        return m_ifsw.receiverFactor(ifIndex, selector, frequency, reading);
    }
    // Two ports: one terms correction for ports [0, 1].
    PowerModuleCorrections factoryCorrection(const IStimulus& stimulus, bool withReceiverTerms) const override;
};

class TAVPowerModule : public FyPowerModule
{
public:
    explicit TAVPowerModule(bool ifSwitch) : FyPowerModule(std::make_unique<TAVFactoryCalibrationTable>(), ifSwitch) {}
    std::complex<double> receiverTerm(int selector, double frequency) const override;
    std::complex<double> receiverFactorAt(int, int, double, std::complex<double>) const override { return 0.0; }
    // Four ports: one terms correction for ports [0, 2, 3] and one for [1, 2, 3].
    PowerModuleCorrections factoryCorrection(const IStimulus& stimulus, bool withReceiverTerms) const override;
};

} // namespace sdk
