// The Vi4817 synthesizer: per point the RF setting (driving a DDS below the switch frequency) and the LO
// setting one IF above it, from its synthesis parameters and the VCO tables found by calibration.
#pragma once

#include <sdk/abstractsynthesizer.h>
#include <sdk/vi4817ddsdetector.h>
#include <sdk/vi4817registers.h>
#include <sdk/vi4817synthesisparameters.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace sdk {

struct DeviceSpec;

struct Vi4817VcoTableEntry
{
    double frequency = 0.0;
    std::uint8_t core = 0;
    std::uint8_t tableByte = 0;
    std::uint16_t capCode = 0;
    friend bool operator==(const Vi4817VcoTableEntry&, const Vi4817VcoTableEntry&) = default;
};

// Key 1: RF synthesizer, key 2: LO synthesizer; entries in the order found.
struct Vi4817VcoTables
{
    std::map<std::uint8_t, std::vector<Vi4817VcoTableEntry>> tables;
    std::size_t tableCount() const { return tables.size(); }
    // The entry at a VCO frequency: the stored one within 1e-6 Hz, interpolated within a core's entries,
    // else the nearest; all zero without entries.
    Vi4817VcoTableEntry lookup(std::uint8_t key, double vco) const;
};

class Vi4817Synthesizer : public AbstractSynthesizer, public IVi4817SynthesisParameters::IWatcher::IObserver
{
public:
    // The default parameters when none are given.
    explicit Vi4817Synthesizer(const DeviceSpec* spec = nullptr,
                               std::unique_ptr<IVi4817SynthesisParameters> parameters = {});
    ~Vi4817Synthesizer() override;

    // One record a frequency; a list holding a frequency that is not finite, not above 0 Hz or above the
    // VCO's top (`kVcoMaximum`) is refused with std::invalid_argument.
    std::unique_ptr<IDividers> synthesize(const std::vector<double>& frequencies, bool) const override;
    bool hasChanged() override { return m_settingsChanged; }
    // The IF index of every point, from its IF code.
    bool providesBandCodes() const override { return true; }

    // The record of one frequency.
    Vi4817Div dividerRecord(double frequency) const;
    // The setting of synthesizer 0 (RF) or 1 (LO) at a frequency on a reference index.
    Vi4817SynthSetting synthesizeSetting(int synthesizer, double frequency, std::uint8_t reference) const;

    void setVcoCalibrationState(bool on) { m_calibrationMode = on; }
    bool vcoCalibrationState() const { return m_calibrationMode; }
    void applyVcoTables(const Vi4817VcoTables& tables);
    const Vi4817VcoTables& vcoTables() const { return m_tables; }

    void parametersChanged() override { m_settingsChanged = true; }
    void ddsSwitchFreqChanged(double frequency) override { m_detector.setFrequency(frequency); }
    // Takes over a new parameter set (the service set of the synthesis control).
    void replaceParameters(std::unique_ptr<IVi4817SynthesisParameters> parameters);
    const IVi4817SynthesisParameters& parameters() const { return *m_parameters; }

    Vi4817DdsDetector& ddsDetector() { return m_detector; }
    // The synthesis settle time of a point.
    double settleDelay() const { return m_parameters->measureDelay(); }

    static constexpr double kVcoMinimum = 3.55e9;
    // The top of the VCO's range (the top of the calibration sweep).
    static constexpr double kVcoMaximum = 7.125e9;

private:
    void observe(bool on);

    const DeviceSpec* m_spec;
    bool m_calibrationMode = false;
    mutable bool m_settingsChanged = false;
    Vi4817VcoTables m_tables;
    std::unique_ptr<IVi4817SynthesisParameters> m_parameters;
    Vi4817DdsDetector m_detector;
};

} // namespace sdk
