// The synthesizer of the olp7364: six VCO bands, a power-of-two output divider, a low-frequency divider
// pair up to 12.5 MHz and four selectable references; its synthesis settings (LO-leakage mode, filter
// frequency, IF selection, reference, settle offset) are changed by the Olp synthesis control.
#pragma once

#include <sdk/abstractsynthesizer.h>
#include <sdk/fy/fypllsetting.h>
#include <sdk/fy/fyvcotables.h>
#include <sdk/fy/olpifselection.h>

#include <array>
#include <cstdint>
#include <optional>

namespace sdk {

class OlpSynthesisSettings
{
public:
    static constexpr double kDefaultFilterFrequency = 850e6;

    OlpSynthesisSettings() { reset(); }
    void reset();

    bool loLeakageMode() const { return m_loLeakage; }
    void setLoLeakageMode(bool on);
    double filterFrequency() const { return m_filter; }
    void setFilterFrequency(double hz);
    OlpIfSelection& ifSelection() { return m_ifSelection; }
    const OlpIfSelection& ifSelection() const { return m_ifSelection; }
    bool manualReference() const { return m_manualReference; }
    void setManualReference(bool on);
    std::int32_t selectedReference() const { return m_selectedReference; }
    // Values outside 0..3 are refused.
    void setSelectedReference(std::int32_t index);
    std::int64_t settleOffsetMicroseconds() const { return m_settleOffset; }
    // Negative values are refused.
    void setSettleOffsetMicroseconds(std::int64_t value);
    // The selected reference with manual reference on, else 1.
    std::int32_t referenceIndex() const { return m_manualReference ? m_selectedReference : 1; }

    bool changed() const { return m_changed; }
    void clearChanged() { m_changed = false; }

private:
    bool m_loLeakage = false;
    double m_filter = kDefaultFilterFrequency;
    OlpIfSelection m_ifSelection;
    bool m_manualReference = false;
    std::int32_t m_selectedReference = 1;
    std::int64_t m_settleOffset = 2;
    bool m_changed = true;
};

class OlpSynthesizer : public AbstractSynthesizer
{
public:
    static constexpr std::array<double, 4> kReferences{95769230.76923077, 95769230.76923077, 83798076.92307693,
                                                       89384615.38461539};
    static double referenceFrequency(int index);

    explicit OlpSynthesizer(double settleTick);

    // The lowest frequency the low-frequency divider pair reaches: a VCO of 3.2 GHz through a = 2 and the
    // largest divider b = 4098 (4 × a × b × f = 3.2 GHz), rounded up to the hertz.
    static constexpr double kLowest = 97609.0;

    // One Olp point record (`OlpDivider`) per frequency; clears both changed flags. A list holding a
    // frequency that is not finite or lies outside `synthesizableRange` (LO-leakage mode included, which
    // sets 0 Hz for the frequencies it is given) is refused with std::invalid_argument, and nothing changes.
    std::unique_ptr<IDividers> synthesize(const std::vector<double>& frequencies,
                                          bool frequencyOffsetMode) const override;
    // From 97.609 kHz up to the top of the highest RF band (6.7 GHz with the default tables): above 3.2 GHz
    // the VCO runs at the frequency itself. In calibration mode any frequency from 97.609 kHz (the
    // calibration sweeps the bands of the model's band table).
    SynthesizableRange synthesizableRange() const;
    bool hasChanged() override { return m_settings.changed() || m_settings.ifSelection().changed(); }
    // The IF index of every point.
    bool providesBandCodes() const override { return true; }

    OlpPllSetting olpPllSetting(double frequency, VcoSide side) const;
    static double olpOutputFrequency(const OlpPllSetting& setting);

    const VcoTablesDocument& vcoTables() const { return m_tables; }
    void applyVcoTables(const VcoTablesDocument& tables) { m_tables = tables; }
    bool vcoCalibrationState() const { return m_calibrating; }
    void setVcoCalibrationState(bool on);
    void setCalibrationVcoBand(std::uint8_t band) { m_calibrationBand = band; }
    std::uint8_t calibrationVcoBand() const { return m_calibrationBand; }

    double settleTick() const { return m_settleTick; }
    std::int64_t settleOffsetMicroseconds() const { return m_settings.settleOffsetMicroseconds(); }
    std::optional<double> ifBandwidthLimit(double frequency) const
    {
        return m_settings.ifSelection().ifBandwidthLimit(frequency);
    }
    OlpSynthesisSettings& measureContext() { return m_settings; }
    std::span<const double> ifFrequencies() const { return m_settings.ifSelection().ifFrequencies(); }
    double calibrationIfBandwidth() const { return 10000; }

private:
    VcoTablesDocument m_tables;
    bool m_calibrating = false;
    std::uint8_t m_calibrationBand = 0;
    double m_settleTick;
    mutable OlpSynthesisSettings m_settings;
};

} // namespace sdk
