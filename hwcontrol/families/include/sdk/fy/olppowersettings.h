// The source-power choices of the olp7364 that a service user can override: synthesizer power codes (from
// the power table or manual, per point), the step and discrete attenuators (apart, or one common
// attenuation), and three amplifier gains; and the power fields of one point they give.
#pragma once

#include <sdk/fy/fypowermodules.h>
#include <sdk/fy/fypowertable.h>

#include <cstdint>
#include <vector>

namespace sdk {

namespace fy {
enum SyntPowerMode : int
{
    TablePower = 0,
    ManualPower = 1
};
enum AttenuationMode : int
{
    SeparateAttenuation = 0,
    CommonAttenuation = 1
};
} // namespace fy

class OlpPowerSettings
{
public:
    static constexpr int kMinPowerCode = 0;
    static constexpr int kMaxPowerCode = 63;
    static constexpr int kDefaultAttenuationStep = 6;

    OlpPowerSettings() { reset(); }
    // Every field to its default, both code lists emptied, changed set.
    void reset();

    int syntPowerMode() const { return m_syntPowerMode; }
    void setSyntPowerMode(int mode) { store(m_syntPowerMode, mode); }
    // The first manual code when the list holds any.
    std::uint8_t loPower() const { return m_loPowerCodes.empty() ? m_loPower : m_loPowerCodes.front(); }
    std::uint8_t rfPower() const { return m_rfPowerCodes.empty() ? m_rfPower : m_rfPowerCodes.front(); }
    // Codes outside 0..63 are ignored; a new code empties the list.
    void setLoPower(int code) { setPower(m_loPower, m_loPowerCodes, code); }
    void setRfPower(int code) { setPower(m_rfPower, m_rfPowerCodes, code); }
    // A list with any code outside 0..63 is ignored as a whole.
    void setLoPowerCodes(const std::vector<std::uint8_t>& codes) { setCodes(m_loPowerCodes, codes); }
    void setRfPowerCodes(const std::vector<std::uint8_t>& codes) { setCodes(m_rfPowerCodes, codes); }
    const std::vector<std::uint8_t>& loPowerCodes() const { return m_loPowerCodes; }
    const std::vector<std::uint8_t>& rfPowerCodes() const { return m_rfPowerCodes; }
    int minPowerCode() const { return kMinPowerCode; }
    int maxPowerCode() const { return kMaxPowerCode; }

    int attenuationMode() const { return m_attenuationMode; }
    void setAttenuationMode(int mode) { store(m_attenuationMode, mode); }
    int stepAttenuatorMode() const { return m_stepAttenuatorMode; }
    void setStepAttenuatorMode(int mode) { store(m_stepAttenuatorMode, mode); }
    int attenuationStep() const { return m_attenuationStep; }
    // Accepted for 0..127 only.
    bool setAttenuationStep(int step);
    int defaultAttenuationStep() const { return kDefaultAttenuationStep; }
    int discreteAttenuatorMode() const { return m_discreteAttenuatorMode; }
    void setDiscreteAttenuatorMode(int mode) { store(m_discreteAttenuatorMode, mode); }
    bool discreteAttenuatorEnabled() const { return m_discreteAttenuatorEnabled; }
    void enableDiscreteAttenuator(bool on) { store(m_discreteAttenuatorEnabled, on); }
    int commonAttenuationMode() const { return m_commonAttenuationMode; }
    void setCommonAttenuationMode(int mode) { store(m_commonAttenuationMode, mode); }
    int commonAttenuationStep() const { return m_commonAttenuationStep; }
    // Ignored outside 0..207.
    void setCommonAttenuationStep(int step);

    std::uint8_t ampTPort1() const { return m_ampTPort1; }
    std::uint8_t ampTPort2() const { return m_ampTPort2; }
    std::uint8_t ampRPort1() const { return m_ampRPort1; }
    void setAmpTPort1(std::uint8_t v) { store(m_ampTPort1, v); }
    void setAmpTPort2(std::uint8_t v) { store(m_ampTPort2, v); }
    void setAmpRPort1(std::uint8_t v) { store(m_ampRPort1, v); }

    bool changed() const { return m_changed; }
    void clearChanged() { m_changed = false; }

private:
    friend class OlpPowerModule;
    template <typename T, typename V> void store(T& field, V value)
    {
        if (field != static_cast<T>(value)) {
            field = static_cast<T>(value);
            m_changed = true;
        }
    }
    void setPower(std::uint8_t& power, std::vector<std::uint8_t>& codes, int code);
    void setCodes(std::vector<std::uint8_t>& stored, const std::vector<std::uint8_t>& codes);

    int m_syntPowerMode = 0;
    std::uint8_t m_loPower = 16;
    std::uint8_t m_rfPower = 20;
    std::vector<std::uint8_t> m_loPowerCodes;
    std::vector<std::uint8_t> m_rfPowerCodes;
    int m_attenuationMode = 1;
    int m_stepAttenuatorMode = 0;
    int m_attenuationStep = 6;
    int m_discreteAttenuatorMode = 0;
    bool m_discreteAttenuatorEnabled = false;
    int m_commonAttenuationMode = 0;
    int m_commonAttenuationStep = 6;
    std::uint8_t m_ampTPort2 = 1;
    std::uint8_t m_ampRPort1 = 1;
    std::uint8_t m_ampTPort1 = 1;
    bool m_changed = true;
};

struct OlpPointPower
{
    std::int32_t stepAttenuation = 0;
    std::uint8_t discreteAttenuator = 0;
    std::uint8_t rfPowerCode = 0;
    std::uint8_t loPowerCode = 0;
    friend bool operator==(const OlpPointPower&, const OlpPointPower&) = default;
};

// The power module of the olp7364: the GOK module's tables and terms, the manual power settings and the
// power fields of each point; its power codes are {0, 0} (the point records carry the power fields).
class OlpPowerModule : public GOKPowerModule
{
public:
    explicit OlpPowerModule(bool ifSwitch = true) : GOKPowerModule(ifSwitch) {}
    PowerCodes powerCodes(int, double, double) const override { return {}; }
    OlpPowerSettings& powerSettings() { return m_settings; }
    const OlpPowerSettings& powerSettings() const { return m_settings; }
    // Clears the settings' changed flag and the reloaded flag.
    OlpPointPower pointPower(int point, double frequency, double wanted);
    bool isChanged() const override { return m_settings.changed() || m_reloaded; }

private:
    OlpPowerSettings m_settings;
};

} // namespace sdk
