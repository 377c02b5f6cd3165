#include <sdk/steppattern.h>
#include <sdk/vi4817powersettings.h>

#include <cmath>

namespace sdk {

namespace {
constexpr double kSettingTolerance = 1e-13;
}

double Vi4817AttenuationPattern::ramp(double frequency)
{
    if (!(m_step > 0.0))
        return 0.0;
    const int n = static_cast<int>((m_stop - m_start) / m_step);
    if (std::fabs(frequency - m_lastFrequency) >= kSettingTolerance) {
        ++m_counter;
        if (m_counter >= 2 * n + 1)
            m_counter = 0;
        m_lastFrequency = frequency;
    }
    if (m_counter <= n)
        return m_counter * m_step;
    return m_stop - (m_counter - n) * m_step;
}

double Vi4817AttenuationPattern::square(double frequency) const
{
    return squarePatternLevel({.highLevel = m_stop, .squarePatternStep = m_period}, frequency);
}

bool Vi4817AttenuationPattern::setPeriod(double period)
{
    if (!(period > 0.0) || std::fabs(period - m_period) < kSettingTolerance)
        return false;
    m_period = period;
    return true;
}

void Vi4817PowerSettings::setLevelMode(std::int32_t mode)
{
    if (mode == m_levelMode)
        return;
    store(m_levelMode, mode);
    m_pattern.restart();
}

void Vi4817PowerSettings::setManualAttenuation(double db)
{
    if (!(db >= 0.0 && db <= 31.5) || db == m_manualAttenuation)
        return;
    m_manualAttenuation = db;
    m_changed = true;
}

std::uint16_t Vi4817PowerSettings::manualAttenuationSteps() const
{
    return static_cast<std::uint16_t>(std::lround(m_manualAttenuation * 2.0));
}

void Vi4817PowerSettings::setPatternPeriod(double period)
{
    if (m_pattern.setPeriod(period))
        m_changed = true;
}

} // namespace sdk
