// The power modules of the reflectometer, VU371 and Vi4817 families, as far as their device objects and
// binders use them, and the ZE3146 module. The reflectometer modules have headers of their own. The VU371 and
// Vi4817 calibration tables and code functions come with those modules' own build: until then a calibration
// read or a configuration document is refused (general error 5), never reported as done.
#pragma once

#include <sdk/devicetraits.h>
#include <sdk/errorterms.h>
#include <sdk/h29powermodules.h>
#include <sdk/h703powermodule.h>
#include <sdk/powermodule.h>
#include <sdk/receivercorrectionholder.h>
#include <sdk/reflectpowermodule.h>
#include <sdk/vi4817ddsdetector.h>
#include <sdk/vi4817powersettings.h>
#include <sdk/vi4817powertable.h>
#include <sdk/vu371powercalibration.h>
#include <sdk/wd73powermodule.h>

#include <optional>

namespace sdk {

class IVnaFileMemory;
class IfswCorrections;
namespace corrections::io {
class PortCorrectionTables;
class PortPowerCorrectors;
struct SystemTerms;
} // namespace corrections::io

class FamilyPowerModule : public IPowerModule
{
public:
    asio::awaitable<std::error_code> readCalibration(IVnaBinaryMemory* memory) override;
    std::int32_t dacCode(std::int32_t dac) const override { return dac; }
    std::int32_t levelCode(std::int32_t step) const override { return step; }
    std::optional<std::int32_t> frequencyAdjust() const override { return std::nullopt; }
    PowerCodes sourceCodes(int, double, double) const override { return {10, kDefaultDac}; }
    void portTerms(int, double, std::complex<double>& er, std::complex<double>& ed,
                   std::complex<double>& es) const override
    {
        er = 1.0;
        ed = 0.0;
        es = 0.0;
    }
    void auxiliaryTerm(int, int, double, std::complex<double>&) const override {}
    double referenceScale(int, double) const override { return 1.0; }
    std::complex<double> testFactor(int, double) const override { return 1.0; }
    std::complex<double> referenceSensitivity(int, double) const override { return 1.0; }
    std::complex<double> testSensitivity(int, double) const override { return 1.0; }
    std::complex<double> ifSwitchCoefficient(int, int, int) const override { return 1.0; }
    std::complex<double> receiverFactorA() const override { return {}; }
    std::complex<double> receiverFactorB() const override { return {}; }
    std::complex<double> receiverFactorC() const override { return {}; }
    std::int32_t minimumDacCode(std::int32_t) const override { return 0; }
    std::error_code writeConfiguration(std::ostream& out) const override;
    std::error_code readConfiguration(std::istream& in) override;
    PowerModuleCorrections portCorrections(const IStimulus&, bool) const override { return {}; }

    static constexpr std::int16_t kDefaultDac = 2048;
};

// The VU371 power module's settings and data flags.
class VU371ReflectPowerModule : public FamilyPowerModule, public ReceiverCorrectionHolder
{
public:
    struct Settings
    {
        std::uint8_t flag = 0;
        std::int32_t powerCodeMode = 0;
        std::int32_t dacCodeMode = 0;
        std::uint8_t levelA = 63;
        std::uint8_t levelB = 20;
        std::uint16_t dacLow = 0;
        std::uint16_t dacHigh = 4095;
        std::uint8_t attenuatorA = 12;
        std::uint8_t attenuatorB = 12;
    };
    enum DataFlag : std::uint16_t
    {
        ReceiverCorrectionsHeld = 8,
        PowerCalibrationHeld = 16,
        SystemTermsHeld = 64
    };

    // The source settings of one point: rf and lo power codes and the two DAC words.
    struct PointSettings
    {
        std::uint8_t rfPower = 0;
        std::uint8_t loPower = 0;
        std::uint16_t dacA = 0;
        std::uint16_t dacB = 0;
        friend bool operator==(const PointSettings&, const PointSettings&) = default;
    };
    // A point of an assigned table (11 bytes packed: float64 frequency, uint8 rf code, uint16 union DAC code).
    struct AssignedPowerPoint
    {
        double frequency = 0;
        std::uint8_t rfPower = 0;
        std::uint16_t unionDac = 0;
        friend bool operator==(const AssignedPowerPoint&, const AssignedPowerPoint&) = default;
    };
    // The points of a byte vector whose length is a multiple of 11 replace the assigned table (no bytes empty
    // it) and mark it pending; any other length is refused with invalid_argument and keeps the table.
    std::error_code assignPowerCalibrationTable(std::span<const std::uint8_t> bytes);
    const std::vector<AssignedPowerPoint>& assignedTable() const { return m_assignedTable; }
    std::size_t powerTableRecords() const { return m_assignedTable.size(); }
    // Receiver correction tables are not supported: std::errc::operation_not_supported, nothing used.
    std::error_code assignReceiverCorrectionTable(std::span<const std::uint8_t> bytes);
    // The sources of rf/lo and of the DAC words: 0 automatic, 1 manual, 2 assigned table.
    void setPowerControlMode(std::int32_t mode) { changeSettings().powerCodeMode = mode; }
    void setDacControlMode(std::int32_t mode) { changeSettings().dacCodeMode = mode; }
    void setRfPower(std::uint8_t code) { changeSettings().levelA = code; }
    void setLoPower(std::uint8_t code) { changeSettings().levelB = code; }
    void setDacWords(std::uint16_t a, std::uint16_t b)
    {
        Settings& settings = changeSettings();
        settings.dacLow = a;
        settings.dacHigh = b;
    }
    // The settings for a change by the power service control: marks a change pending.
    Settings& changeSettings()
    {
        m_settingsChanged = true;
        return m_settings;
    }
    // A change of the settings, or new data, that no point has used yet.
    bool hasPendingChanges() const { return m_settingsChanged || m_dirty; }
    bool hasChanged() const override { return hasPendingChanges(); }

    // With changes pending, first chooses the sources again and clears the marks: rf/lo by the power mode,
    // the DAC words by the DAC mode (manual whenever the power table is off); a mode other than 0, 1 and 2
    // keeps the source chosen before. The rf and lo codes from the band table (15 from 0 to 30 GHz, bounds
    // included, else 63; lo 20), the manual values or the assigned table (the point of the frequency, the
    // last above the table, the first at or below it, else the one just below; lo 20); the DAC words manual,
    // from the power-calibration table's code for the power, or from the assigned table's union codes
    // interpolated in frequency, (0, 4095) without the table they need. An empty assigned table gives (63, 20)
    // and (0, 4095).
    PointSettings pointSettings(double frequency, double power) const;
    // The reference and signal receiver gains.
    std::pair<std::uint8_t, std::uint8_t> gains() const { return {m_settings.attenuatorA, m_settings.attenuatorB}; }

    const Settings& settings() const { return m_settings; }
    // Reads, in order, the receiver-correction files ("receiver_port_{}.bin"), the power-calibration file
    // ("power_port_1.bin") and the system-terms ("TERMS") files: each store is replaced on success and emptied
    // on failure (receiver files that give no table: std::errc::invalid_argument); the steps go on either way
    // and the result is the last failure, or success.
    asio::awaitable<std::error_code> readConfiguration(IVnaFileMemory* memory);
    // The module is loaded from the file memory, not from the binary memory: std::errc::operation_not_supported
    // at once, nothing read.
    asio::awaitable<std::error_code> readCalibration(IVnaBinaryMemory* memory) override;
    // The module has no configuration document: writing and reading one do nothing and succeed.
    std::error_code writeConfiguration(std::ostream& out) const override;
    std::error_code readConfiguration(std::istream& in) override;
    // Port 0: the system terms of the files at the frequency (ed, er, es); 1, 0, 0 without them.
    void portTerms(int port, double frequency, std::complex<double>& er, std::complex<double>& ed,
                   std::complex<double>& es) const override;
    // Port 0: the receiver correction of port 0 at the frequency; 1 without one.
    double referenceScale(int port, double frequency) const override;
    // Port 0: the reference scale over er; other ports 1.
    std::complex<double> testFactor(int port, double frequency) const override;
    // The one-port corrections of the reflectometers, from the functions above.
    PowerModuleCorrections portCorrections(const IStimulus& stimulus, bool apply) const override;
    // The system terms the corrections use: read from the files, or stored since by the terms control (null
    // without them).
    const corrections::io::SystemTerms* systemTermsFile() const { return m_systemTermsFile.get(); }
    const std::optional<VU371PowerCalibration>& powerCalibration() const { return m_powerCalibration; }
    void setPowerCalibration(std::optional<VU371PowerCalibration> table)
    {
        m_powerCalibration = std::move(table);
        m_dirty = true;
    }
    // When off, the DAC words are the manual ones whatever the mode.
    void setPowerTableEnabled(bool enabled)
    {
        m_powerTableEnabled = enabled;
        m_dirty = true;
    }
    // The DataFlag bits of what the module holds.
    std::uint16_t dataFlags() const;
    // Terms the system-terms control has just stored replace those of the files.
    void setSystemTerms(corrections::io::SystemTerms terms);
    void setMode(std::uint8_t mode)
    {
        m_mode = mode;
        m_modeSet = true;
    }
    std::optional<std::uint8_t> mode() const { return m_modeSet ? std::optional(m_mode) : std::nullopt; }
    bool modeOption() const { return m_modeOption; }

private:
    Settings m_settings;
    mutable bool m_settingsChanged = false;
    mutable bool m_dirty = false;
    mutable std::int32_t m_powerSource = 0;
    mutable std::int32_t m_dacSource = 0;
    std::shared_ptr<const corrections::io::SystemTerms> m_systemTermsFile;
    std::optional<VU371PowerCalibration> m_powerCalibration;
    std::vector<AssignedPowerPoint> m_assignedTable;
    bool m_powerTableEnabled = true;
    std::uint8_t m_mode = 0;
    bool m_modeSet = false;
    bool m_modeOption = true;
};

// Registers with the DDS detector's watcher; a change of the switch frequency marks the module changed.
class Vi4817PowerModule : public FamilyPowerModule, public IVi4817DdsDetector::IWatcher::IObserver
{
public:
    explicit Vi4817PowerModule(std::shared_ptr<IVi4817DdsDetector::IWatcher> watcher);
    // Over the synthesizer's DDS detector, which outlives the module.
    explicit Vi4817PowerModule(IVi4817DdsDetector* detector);
    ~Vi4817PowerModule() override;
    void switchFrequencyChanged(IVi4817DdsDetector::IWatcher::Change) override { m_changed = true; }
    bool hasChanged() const override { return m_changed || m_settings.changed(); }
    bool hasPendingChanges() const { return hasChanged(); }
    // Port 0: the DAC code and level word (flag in bit 15) the settings' modes choose, from the factory power
    // tables (the port's DAC code and level step at the frequency and power; 0 without tables), the manual
    // values, the patterns or the assigned table; below the DDS switch frequency the DAC code becomes the DDS
    // compensation (scaled by the chosen code). Other ports: 0. Clears the changed marks.
    PowerCodes sourceCodes(int port, double frequency, double power) const override;
    // Reads, in order, the receiver correction files, the power files, the system terms file and the IF-switch
    // files from the file memory. Each store is replaced on success and emptied on failure; the steps go on
    // either way and the result is the last failure (std::errc::invalid_argument when receiver files were read
    // but gave no table), or success. Marks the module changed.
    asio::awaitable<std::error_code> readConfiguration(IVnaFileMemory* memory);
    // The Vi4817 keeps no power data in its binary memory and none in a configuration document (its files are
    // read by the file-memory read above): these succeed at once, reading and writing nothing.
    asio::awaitable<std::error_code> readCalibration(IVnaBinaryMemory* memory) override;
    std::error_code writeConfiguration(std::ostream& out) const override;
    std::error_code readConfiguration(std::istream& in) override;
    // Port 0: the system terms at the frequency (er, ed, es); 1, 0, 0 without them or for other ports.
    void portTerms(int port, double frequency, std::complex<double>& er, std::complex<double>& ed,
                   std::complex<double>& es) const override;
    // Source 0 to receiver 1: the system transmission term; 1 otherwise or without terms.
    void auxiliaryTerm(int source, int receiver, double frequency, std::complex<double>& out) const override;
    // The port's receiver correction at the frequency; 1 without one.
    double referenceScale(int port, double frequency) const override;
    // Port 0: the receiver correction of port 0 times er; port 1: the same correction times the transmission
    // term; other ports 1.
    std::complex<double> testFactor(int port, double frequency) const override;
    // The IF selector (256 and up count as 255) picks the IF: 0 12.9 MHz, 1 18.6 MHz, others 18.5 MHz; the
    // coefficient of that IF's code for port column / 2, the test receiver for an even column; 1 without data.
    std::complex<double> ifSwitchCoefficient(int block, int selector, int column) const override;
    // One terms correction of kind 6 for ports 0 and 1 (the one-path corrections).
    PowerModuleCorrections portCorrections(const IStimulus& stimulus, bool apply) const override;
    Vi4817PowerSettings& settings() { return m_settings; }
    // The output mode the request builder sets in the control word.
    std::int32_t outputMode() const { return m_settings.outputMode(); }
    // The corrections held: 4 IF switch, 8 receiver, 16 power tables, 64 system terms.
    std::uint16_t availabilityMask() const;
    // The factory receiver correction held (null without one), and its replacement as a whole (a receiver
    // calibration applied); the replacement marks the module changed.
    const corrections::io::PortCorrectionTables* receiverCorrections() const { return m_receiverCorrections.get(); }
    void setReceiverCorrections(std::shared_ptr<const corrections::io::PortCorrectionTables> corrections)
    {
        m_receiverCorrections = std::move(corrections);
        m_changed = true;
    }
    // Replaces the factory system terms by a table that the system-terms control has just stored: it is used
    // from then on and marks the module changed.
    void setSystemTerms(corrections::io::SystemTerms terms);
    // Off: the factory power tables are not looked up (their codes are 0). On after construction; a change
    // marks the module changed.
    void setPowerTableEnabled(bool enabled);
    bool powerTableEnabled() const { return m_powerTableEnabled; }
    // A table of whole 13-byte entries replaces the assigned one; 0 bytes remove it. Other lengths are
    // refused with std::errc::invalid_argument and keep the table assigned before. Marks the module changed.
    std::error_code assignPowerCalibrationTable(std::span<const std::uint8_t> bytes);
    const std::optional<vi4817::PowerTable>& assignedTable() const { return m_assignedTable; }

private:
    std::shared_ptr<IVi4817DdsDetector::IWatcher> m_watcher;
    const IVi4817DdsDetector* m_detector = nullptr;
    mutable bool m_changed = false;
    // The ramp pattern advances with the frequencies asked for.
    mutable Vi4817PowerSettings m_settings;
    std::optional<vi4817::PowerTable> m_assignedTable;
    std::shared_ptr<const corrections::io::PortCorrectionTables> m_receiverCorrections;
    std::shared_ptr<const corrections::io::PortPowerCorrectors> m_powerCalibration;
    std::shared_ptr<const corrections::io::SystemTerms> m_systemTerms;
    std::shared_ptr<const IfswCorrections> m_ifSwitchCorrections;
    bool m_powerTableEnabled = true;
};

// The ZE3146 power module: the multiport module whose upper power step keeps its DAC code at 655 or above.
template <int N> class ZE3146PowerModule : public PowerModule<N>
{
public:
    ZE3146PowerModule(const DeviceSpec* spec, const DeviceCapabilities* capabilities)
        : PowerModule<N>(spec, capabilities)
    {}
    std::int32_t minimumDacCode(std::int32_t) const override { return 655; }
    int dacRef() const { return this->configuration().DACRef; }
    const DeviceCapabilities* capabilities() const { return this->deviceContext(); }
};

extern template class ZE3146PowerModule<4>;
extern template class ZE3146PowerModule<6>;
extern template class ZE3146PowerModule<8>;
extern template class ZE3146PowerModule<10>;
extern template class ZE3146PowerModule<12>;
extern template class ZE3146PowerModule<14>;
extern template class ZE3146PowerModule<16>;

} // namespace sdk
