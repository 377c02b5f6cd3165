// The synthesis service control of the Vi4817: reads and changes the service synthesis parameters that the
// device installs in its synthesizer when it creates the control, on the device thread, and raises the
// settings-changed handle once for each real change.
#pragma once

#include <sdk/ivnacontrol.h>
#include <sdk/vi4817servicesynthesisparameters.h>

#include <asio/any_io_executor.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <span>

namespace sdk {

struct StopMeasureHandle;

namespace service {

inline constexpr Key kVi4817SynthesisControlKey = 0x71db0e7ec9bf38c7ULL;

// Setters return nothing, so a caller learns whether a value was accepted only by reading it back.
// Codes, delays and frequencies outside the set's checks are dropped there without an error.
class IVi4817SynthesisControl : public IVnaControl
{
public:
    virtual unsigned char loPower() const = 0;
    // Takes no frequency, unlike the parameter set's own rfPower, so it cannot say which code a
    // given band of the power table yields.
    virtual unsigned char rfPower() const = 0;
    virtual void setLoPower(unsigned char code) = 0;
    virtual void setRfPower(unsigned char code) = 0;
    virtual vi4817::RfPowerMode rfPowerMode() const = 0;
    virtual void setRfPowerMode(vi4817::RfPowerMode mode) = 0;
    // A span owns no elements. The set's getter returns a view of its member array, which the two
    // range setters edit, so such a view must not outlive the set.
    virtual std::span<const vi4817::PowerSynt> rfPowerRangeTable() const = 0;
    virtual std::span<const vi4817::PowerSynt> rfPowerDefaultRangeTable() const = 0;
    // The index counts the bands by falling frequency, from 0 to 4. With the default table, band 1
    // starts at 715 MHz and can move only between its neighbours at 370 MHz and 1.5 GHz.
    virtual void setRfPowerRangeFrequency(int index, double frequency) = 0;
    virtual void setRfPowerRangePower(int index, unsigned char code) = 0;
    virtual vi4817::IfMode ifMode() const = 0;
    virtual void setIfMode(vi4817::IfMode mode) = 0;
    // An index into the supported IFs, not a frequency: 2 stands for 18.6 MHz, and the four
    // entries allow 0 to 3.
    virtual void setSelectedIf(int index) = 0;
    virtual int selectedIf() const = 0;
    virtual std::span<const double> supportedIfs() const = 0;
    virtual bool loLeakageMode() const = 0;
    virtual void setLoLeakageMode(bool on) = 0;
    // Asking for Manual may leave the old mode in place, so read the mode back before relying on
    // it.
    virtual void setCapacitanceMode(vi4817::Capacitor capacitor, vi4817::CapacitorMode mode) = 0;
    virtual void setCapacitanceRange(vi4817::Capacitor capacitor, const Range<double>& range) = 0;
    virtual vi4817::CapacitorMode capacitanceMode(vi4817::Capacitor capacitor) const = 0;
    // Empty when there is no range to report, which callers must check before using the bounds.
    virtual std::optional<Range<double>> capacitanceRange(vi4817::Capacitor capacitor) const = 0;
    virtual void setRfFilterMode(vi4817::FilterMode mode) = 0;
    virtual void setRfFilterFrom(vi4817::RfFilter filter, double frequency) = 0;
    virtual void setSelectedRfFilter(vi4817::RfFilter filter) = 0;
    virtual vi4817::FilterMode rfFilterMode() const = 0;
    virtual std::optional<vi4817::RfFilter> selectedRfFilter() const = 0;
    virtual std::optional<double> rfFilterFrom(vi4817::RfFilter filter) const = 0;
    virtual void setDdsSwitchFreq(double frequency) = 0;
    virtual double ddsSwitchFreq() const = 0;
    virtual vi4817::DelayMode delayMode() const = 0;
    virtual void setDelayMode(vi4817::DelayMode mode) = 0;
    virtual std::chrono::duration<double> measureDelay() const = 0;
    // The duration counts in seconds: the set starts at 0.00002, which is 20 microseconds, and
    // accepts at most 65.535 milliseconds.
    virtual void setMeasureDelay(std::chrono::duration<double> delay) = 0;
};

// Joins the caller's side to the set's notifications: a setter runs on the device thread, the set
// calls parametersChanged back during it, and the flag left behind decides whether the
// settings-changed handle is raised. It has to be owned by a shared_ptr, since shared_from_this
// throws otherwise.
class Vi4817SynthesisControlImpl final : public IVi4817SynthesisControl,
                                         public IVi4817SynthesisParameters::IWatcher::IObserver,
                                         public std::enable_shared_from_this<Vi4817SynthesisControlImpl>
{
public:
    // Observes the set; the notifier may be null.
    Vi4817SynthesisControlImpl(asio::any_io_executor executor, Vi4817ServiceSynthesisParameters* parameters,
                               const StopMeasureHandle* notifier);
    // The watcher keeps plain observer pointers, so one still registered after this object is gone
    // would dangle. The weak watcher reference covers the opposite order, where the set goes
    // first.
    ~Vi4817SynthesisControlImpl() override;

    bool isAvailable() const override { return true; }
    unsigned char loPower() const override;
    unsigned char rfPower() const override;
    void setLoPower(unsigned char code) override;
    void setRfPower(unsigned char code) override;
    vi4817::RfPowerMode rfPowerMode() const override;
    void setRfPowerMode(vi4817::RfPowerMode mode) override;
    std::span<const vi4817::PowerSynt> rfPowerRangeTable() const override;
    std::span<const vi4817::PowerSynt> rfPowerDefaultRangeTable() const override;
    void setRfPowerRangeFrequency(int index, double frequency) override;
    void setRfPowerRangePower(int index, unsigned char code) override;
    vi4817::IfMode ifMode() const override;
    void setIfMode(vi4817::IfMode mode) override;
    void setSelectedIf(int index) override;
    int selectedIf() const override;
    std::span<const double> supportedIfs() const override;
    bool loLeakageMode() const override;
    void setLoLeakageMode(bool on) override;
    void setCapacitanceMode(vi4817::Capacitor capacitor, vi4817::CapacitorMode mode) override;
    void setCapacitanceRange(vi4817::Capacitor capacitor, const Range<double>& range) override;
    vi4817::CapacitorMode capacitanceMode(vi4817::Capacitor capacitor) const override;
    std::optional<Range<double>> capacitanceRange(vi4817::Capacitor capacitor) const override;
    void setRfFilterMode(vi4817::FilterMode mode) override;
    void setRfFilterFrom(vi4817::RfFilter filter, double frequency) override;
    void setSelectedRfFilter(vi4817::RfFilter filter) override;
    vi4817::FilterMode rfFilterMode() const override;
    std::optional<vi4817::RfFilter> selectedRfFilter() const override;
    std::optional<double> rfFilterFrom(vi4817::RfFilter filter) const override;
    void setDdsSwitchFreq(double frequency) override;
    double ddsSwitchFreq() const override;
    vi4817::DelayMode delayMode() const override;
    void setDelayMode(vi4817::DelayMode mode) override;
    std::chrono::duration<double> measureDelay() const override;
    void setMeasureDelay(std::chrono::duration<double> delay) override;

    // The set's notifications (device thread).
    void parametersChanged() override { m_changed = true; }
    // Needs no action because the set follows this notification with parametersChanged, which
    // already marks the change.
    void ddsSwitchFreqChanged(double) override {}

    // Can be null, so callers must test it before use.
    const StopMeasureHandle* changeNotifier() const { return m_notifier; }

private:
    // The return type is deduced from the body, so the definition must come before the first use
    // in a source file.
    template <typename Work> auto onDevice(Work&& work) const;
    // Runs the set's setter on the device thread, then raises the handle once if the set changed.
    template <typename Change> void change(Change&& change);

    // Stays false when the set drops a value, which is how a refused call raises nothing. A stale
    // true would raise the handle for a call that changed nothing.
    bool m_changed = false;
    // Not owned, and this pointer does not show whether the set still exists.
    Vi4817ServiceSynthesisParameters* m_parameters;
    // Expires with the set; the control then leaves it alone when it goes.
    std::weak_ptr<IVi4817SynthesisParameters::IWatcher> m_watcher;
    asio::any_io_executor m_executor;
    const StopMeasureHandle* m_notifier;
};

} // namespace service
} // namespace sdk
