// The service synthesis parameters of the Vi4817: the parameter set that the synthesis service control
// installs in the synthesizer. It answers every value from its own default set or from a service value, by
// a mode or an override per value, and tells its observers of every change through its watcher.
#pragma once

#include <sdk/vi4817synthesisparameters.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sdk {

struct DeviceSpec;

// A closed interval.
template <typename T> struct Range
{
    T min{};
    T max{};
    friend bool operator==(const Range&, const Range&) = default;
};

namespace vi4817 {

enum class RfPowerMode : std::int32_t
{
    Default = 0,
    Fixed = 1,
    Table = 2
};
enum class IfMode : std::int32_t
{
    Default = 0,
    Manual = 1
};
enum class Capacitor : std::int32_t
{
    First = 0,
    Second = 1
};
enum class CapacitorMode : std::int32_t
{
    Default = 0,
    Manual = 1,
    On = 2,
    Off = 3
};
enum class RfFilter : std::int32_t
{
    Filter0 = 0,
    Filter1 = 1,
    Filter2 = 2,
    Filter3 = 3
};
enum class FilterMode : std::int32_t
{
    Default = 0,
    Manual = 1,
    Selected = 2
};
enum class DelayMode : std::int32_t
{
    Default = 0,
    Manual = 1
};

// A power band: the RF power code from this frequency upward.
struct PowerSynt
{
    double frequency = 0.0;
    unsigned char power = 0;
    friend bool operator==(const PowerSynt&, const PowerSynt&) = default;
};

// The default power bands, by falling frequency.
inline constexpr std::array<PowerSynt, 5> kDefaultPowerTable{
    {{1500000000.0, 14}, {715000000.0, 19}, {370000000.0, 23}, {200000000.0, 21}, {150000.0, 31}}};
inline constexpr std::array<double, 4> kServiceIfs{12900000.0, 13200000.0, 18600000.0, 18500000.0};
inline constexpr double kLoLeakageIf = 18600000.0;
inline constexpr std::uint8_t kLoLeakageReferenceIndex = 3;
inline constexpr double kMaxMeasureDelay = 0.065535;

} // namespace vi4817

namespace service {

class Vi4817ServiceSynthesisParameters final : public IVi4817SynthesisParameters
{
public:
    // Keeps its observers, each once, in registration order.
    class ServiceParametersWatcher final : public IWatcher
    {
    public:
        void addObserver(IObserver* observer) override;
        void removeObserver(IObserver* observer) override;
        const std::vector<IObserver*>& observers() const { return m_observers; }

    private:
        std::vector<IObserver*> m_observers;
    };

    // The device's frequency range comes from `spec` (none: 0 to 0).
    explicit Vi4817ServiceSynthesisParameters(const DeviceSpec* spec);
    ~Vi4817ServiceSynthesisParameters() override;

    // What the synthesizer asks; no allocation.
    std::shared_ptr<IWatcher> watcher() const override { return m_watcher; }
    std::uint8_t loPower() const override;
    std::uint8_t rfPower(double frequency) const override;
    double sourceFrequency(double frequency) const override;
    double ifFrequency(double frequency) const override;
    std::uint8_t referenceIndexFor(double frequency, double ifFrequency) const override;
    std::optional<std::pair<double, double>> capacitanceRange(int capacitor) const override;
    std::optional<double> rfFilterFrom(int filter) const override;
    double ddsSwitchFreq() const override;
    double measureDelay() const override;

    // The service values.
    unsigned char fixedRfPower() const { return m_fixedRfPower; }
    vi4817::RfPowerMode rfPowerMode() const { return m_rfPowerMode; }
    vi4817::IfMode ifMode() const { return m_ifMode; }
    int selectedIf() const { return m_selectedIf; }
    bool loLeakageMode() const { return m_loLeakageMode; }
    vi4817::CapacitorMode capacitanceMode(vi4817::Capacitor capacitor) const;
    vi4817::FilterMode rfFilterMode() const { return m_rfFilterMode; }
    std::optional<vi4817::RfFilter> selectedRfFilter() const { return m_selectedRfFilter; }
    vi4817::DelayMode delayMode() const { return m_delayMode; }
    std::chrono::duration<double> serviceMeasureDelay() const { return m_measureDelay; }
    std::span<const vi4817::PowerSynt> rfPowerRangeTable() const { return m_rfPowerTable; }
    static std::span<const vi4817::PowerSynt> rfPowerDefaultRangeTable() { return vi4817::kDefaultPowerTable; }
    static std::span<const double> supportedIfs() { return vi4817::kServiceIfs; }
    const IVi4817SynthesisParameters& defaults() const { return m_defaults; }

    // Each setter drops a value that fails its check and notifies `parametersChanged` once for a change.
    // Codes must lie within 0..63 (both included).
    void setLoPower(unsigned char code);
    void setRfPower(unsigned char code);
    void setRfPowerMode(vi4817::RfPowerMode mode);
    // The frequency must stay between the bands around it.
    void setRfPowerRangeFrequency(int index, double frequency);
    void setRfPowerRangePower(int index, unsigned char code);
    void setIfMode(vi4817::IfMode mode);
    void setSelectedIf(int index);
    void setLoLeakageMode(bool on);
    // `Manual` without a manual range seeds it from the default set; when the default set has no range
    // either, `Manual` is refused and the mode stays.
    void setCapacitanceMode(vi4817::Capacitor capacitor, vi4817::CapacitorMode mode);
    void setCapacitanceRange(vi4817::Capacitor capacitor, const Range<double>& range);
    void setRfFilterMode(vi4817::FilterMode mode);
    void setRfFilterFrom(vi4817::RfFilter filter, double frequency);
    void setSelectedRfFilter(vi4817::RfFilter filter);
    // Within the device's frequency range; notifies the DDS switch frequency in effect, then the change,
    // also for the default frequency without an override.
    void setDdsSwitchFreq(double frequency);
    void setDelayMode(vi4817::DelayMode mode);
    // 0 to 0.065535 s.
    void setMeasureDelay(std::chrono::duration<double> delay);

    // Whether the value lies within the bounds of a setting; 31.115's test of a code or frequency.
    static bool isWithin(double value, double lower, double upper) { return lower <= value && value <= upper; }

private:
    void notifyChanged();
    std::optional<Range<double>>* manualRange(vi4817::Capacitor capacitor);
    double minFrequency() const;
    double maxFrequency() const;

    std::shared_ptr<ServiceParametersWatcher> m_watcher;
    const DeviceSpec* m_spec;
    Vi4817DefaultSynthesisParameters m_defaults;
    std::optional<unsigned char> m_loPowerOverride;
    vi4817::RfPowerMode m_rfPowerMode = vi4817::RfPowerMode::Default;
    unsigned char m_fixedRfPower = 20;
    std::array<vi4817::PowerSynt, 5> m_rfPowerTable = vi4817::kDefaultPowerTable;
    vi4817::IfMode m_ifMode = vi4817::IfMode::Default;
    int m_selectedIf = 0;
    bool m_loLeakageMode = false;
    vi4817::CapacitorMode m_firstCapacitorMode = vi4817::CapacitorMode::Default;
    std::optional<Range<double>> m_firstCapacitorRange;
    vi4817::CapacitorMode m_secondCapacitorMode = vi4817::CapacitorMode::Default;
    std::optional<Range<double>> m_secondCapacitorRange;
    vi4817::FilterMode m_rfFilterMode = vi4817::FilterMode::Default;
    std::array<double, 4> m_rfFilterEdges{};
    std::optional<vi4817::RfFilter> m_selectedRfFilter;
    std::optional<double> m_ddsSwitchFreqOverride;
    vi4817::DelayMode m_delayMode = vi4817::DelayMode::Default;
    std::chrono::duration<double> m_measureDelay{0.00002};
};

} // namespace service
} // namespace sdk
