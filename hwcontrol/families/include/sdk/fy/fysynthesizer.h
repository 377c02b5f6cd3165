// The synthesizer of the FY analyzers (tav8623, gok3168, the kesh and the VedEvar models): the register
// images of the RF and LO synthesizers at every sweep point, from the seven-band VCO tables it owns, the
// IF of each point, and the settle timing the request builders send.
#pragma once

#include <sdk/abstractsynthesizer.h>
#include <sdk/fy/fyifselector.h>
#include <sdk/fy/fypllsetting.h>
#include <sdk/fy/fyvcotables.h>

#include <cstdint>
#include <span>

namespace sdk {

class FySynthesizer : public AbstractSynthesizer
{
public:
    // The reference of the ratio: 98461538.46153846 Hz.
    static constexpr double kReference = 98461538.46153846;
    static constexpr double kCalibrationIfBandwidth = 10000;

    // `settleTick`: seconds per settle count of the model; `settleOffset`: microseconds added to every
    // point's settle time; `ifSwitch`: the instrument's IF-switch flag.
    FySynthesizer(double settleTick, std::int64_t settleOffset, bool ifSwitch = false);

    // The threshold of the largest output divider (192): at or below it no divider brings the VCO down to the
    // frequency.
    static constexpr double kBelowLowest = 18.49e6;

    // One FY point record (`TAV8623Divider`) per frequency; clears the IF selector's changed flag. A list
    // holding a frequency that is not finite or lies outside `synthesizableRange` is refused with
    // std::invalid_argument, and nothing changes.
    std::unique_ptr<IDividers> synthesize(const std::vector<double>& frequencies,
                                          bool frequencyOffsetMode) const override;
    // Above 18.49 MHz up to twice the top of the highest RF band (through the doubler; 14.9 GHz with the
    // default tables); in calibration mode any frequency above 18.49 MHz (the calibration sweeps the bands of
    // the model's band table).
    SynthesizableRange synthesizableRange() const;
    bool hasChanged() override { return m_ifSelector.changed(); }
    // The IF index of every point.
    bool providesBandCodes() const override { return true; }
    // The configuration document of the VCO tables; a refused document keeps the tables.
    std::error_code writeConfig(std::ostream& out) const override;
    std::error_code readConfig(std::istream& in) override;

    FyPllSetting fyPllSetting(double frequency, VcoSide side) const;
    static double fyOutputFrequency(const FyPllSetting& setting);

    const VcoTablesDocument& vcoTables() const { return m_tables; }
    void applyVcoTables(const VcoTablesDocument& tables) { m_tables = tables; }
    void restoreDefaultTables() { m_tables = defaultVcoTables(fyDefaultBandTable()); }
    bool vcoCalibrationState() const { return m_calibrating; }
    // Switching it off also clears the calibration band.
    void setVcoCalibrationState(bool on);
    void setCalibrationVcoBand(std::uint8_t band) { m_calibrationBand = band; }
    std::uint8_t calibrationVcoBand() const { return m_calibrationBand; }

    std::span<const double> ifFrequencies() const { return m_ifSelector.ifFrequencies(); }
    double calibrationIfBandwidth() const { return kCalibrationIfBandwidth; }
    FyIfSelector& measureContext() { return m_ifSelector; }
    const FyIfSelector& measureContext() const { return m_ifSelector; }

    double settleTick() const { return m_settleTick; }
    std::int64_t settleOffsetMicroseconds() const { return m_settleOffset; }
    std::int64_t extraSettleMicroseconds() const { return m_extraSettle; }
    void setSettleOffsetMicroseconds(std::int64_t value) { m_settleOffset = value; }
    void setExtraSettleMicroseconds(std::int64_t value) { m_extraSettle = value; }

private:
    VcoTablesDocument m_tables;
    bool m_calibrating = false;
    std::uint8_t m_calibrationBand = 0;
    FyIfSelector m_ifSelector;
    double m_settleTick;
    std::int64_t m_settleOffset;
    std::int64_t m_extraSettle = 0;
};

} // namespace sdk
