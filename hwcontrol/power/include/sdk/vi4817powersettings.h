// The Vi4817 power module's service settings: the sources of the DAC code, level word and level flag, the
// manual values, the output mode handed to the request builder, and the two attenuation test patterns.
#pragma once

#include <cstdint>

namespace sdk {

// The ramp and square attenuation patterns, in dB.
class Vi4817AttenuationPattern
{
public:
    // Up from start in steps, down to start again, one step per new frequency.
    double ramp(double frequency);
    // 0 dB in the even periods of the frequency, stop in the odd ones.
    double square(double frequency) const;
    void restart()
    {
        m_lastFrequency = 0.0;
        m_counter = 0;
    }
    double period() const { return m_period; }
    // Positive values that differ from the current period by 1e-13 or more; false otherwise.
    bool setPeriod(double period);

private:
    double m_lastFrequency = 0.0;
    int m_counter = 0;
    double m_start = 0.0;
    double m_stop = 31.5;
    double m_step = 0.5;
    double m_period = 0.0;
};

class Vi4817PowerSettings
{
public:
    bool changed() const { return m_changed; }
    void clearChanged() { m_changed = false; }

    std::int32_t dacMode() const { return m_dacMode; }
    void setDacMode(std::int32_t mode) { store(m_dacMode, mode); }
    std::int32_t outputControl() const { return m_outputControl; }
    void setOutputControl(std::int32_t value) { store(m_outputControl, value); }
    std::int32_t levelMode() const { return m_levelMode; }
    // Another mode also restarts the pattern generator.
    void setLevelMode(std::int32_t mode);
    std::int32_t flagMode() const { return m_flagMode; }
    void setFlagMode(std::int32_t mode) { store(m_flagMode, mode); }
    std::int32_t outputModeValue() const { return m_outputMode; }
    void setOutputMode(std::int32_t mode) { store(m_outputMode, mode); }
    std::int32_t ddsCorrectionMode() const { return m_ddsCorrectionMode; }
    void setDdsCorrectionMode(std::int32_t mode) { store(m_ddsCorrectionMode, mode); }
    std::uint8_t ddsCorrectionEnabled() const { return m_ddsCorrectionEnabled; }
    void setDdsCorrectionEnabled(std::uint8_t enabled) { store(m_ddsCorrectionEnabled, enabled); }
    std::uint16_t manualDac() const { return m_manualDac; }
    void setManualDac(std::uint16_t dac) { storeIn(m_manualDac, dac, 16383); }
    std::uint16_t manualDacHigh() const { return m_manualDacHigh; }
    void setManualDacHigh(std::uint16_t dac) { storeIn(m_manualDacHigh, dac, 4095); }
    std::uint16_t manualDacDds() const { return m_manualDacDds; }
    void setManualDacDds(std::uint16_t dac) { storeIn(m_manualDacDds, dac, 16383); }
    std::uint8_t manualFlag() const { return m_manualFlag; }
    void setManualFlag(std::uint8_t flag) { store(m_manualFlag, flag); }
    double manualAttenuation() const { return m_manualAttenuation; }
    // 0..31.5 dB; other values are ignored.
    void setManualAttenuation(double db);
    // The attenuation as a count of 0.5 dB steps.
    void setManualAttenuationSteps(std::uint16_t steps) { setManualAttenuation(steps * 0.5); }
    std::uint16_t manualAttenuationSteps() const;
    void setPatternPeriod(double period);

    Vi4817AttenuationPattern& pattern() { return m_pattern; }
    // The output mode for the request builder: the stored mode while outputControl is 1, else 0.
    std::int32_t outputMode() const { return m_outputControl == 1 ? m_outputMode : 0; }

private:
    template <typename T> void store(T& field, T value)
    {
        if (field == value)
            return;
        field = value;
        m_changed = true;
    }
    void storeIn(std::uint16_t& field, std::uint16_t value, std::uint16_t maximum)
    {
        if (value <= maximum)
            store(field, value);
    }

    bool m_changed = false;
    std::int32_t m_dacMode = 0;
    std::int32_t m_outputControl = 0;
    std::int32_t m_levelMode = 0;
    std::int32_t m_flagMode = 0;
    Vi4817AttenuationPattern m_pattern;
    std::int32_t m_outputMode = 0;
    std::int32_t m_ddsCorrectionMode = 0;
    std::uint8_t m_ddsCorrectionEnabled = 1;
    std::uint16_t m_manualDac = 0;
    std::uint16_t m_manualDacHigh = 0;
    std::uint16_t m_manualDacDds = 0;
    std::uint8_t m_manualFlag = 0;
    double m_manualAttenuation = 0.0;
};

} // namespace sdk
