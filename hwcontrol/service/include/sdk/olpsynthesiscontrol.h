// The synthesis service controls of the FY family: the olp7364's (LO leakage, IF and reference chosen by
// hand, the first RF filter edge, an extra point delay) and the other FY models' (manual IF). Both work on
// the synthesizer's settings on the device thread and raise the settings-changed handle while a change of
// them waits for the next sweep.
#pragma once

#include <sdk/ivnacontrol.h>

#include <asio/any_io_executor.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>

namespace sdk {

class OlpSynthesizer;
class FySynthesizer;
struct StopMeasureHandle;

namespace service {

inline constexpr Key kOlpSynthesisControlKey = 0x7922b1012a0983afULL;
inline constexpr Key kFySynthesisControlKey = 0xf636764463dee854ULL;

class IOlpSynthesisControl : public IVnaControl
{
public:
    virtual void setLoLeakageMode(bool on) = 0;
    virtual bool loLeakageMode() const = 0;
    virtual void enableManualIf(bool on) = 0;
    virtual bool manualIfEnabled() const = 0;
    virtual void setSelectedIf(std::int32_t index) = 0;
    virtual std::int32_t selectedIf() const = 0;
    virtual std::span<const double> supportedIfs() const = 0;
    virtual void setFilter1Frequency(double hertz) = 0;
    virtual double filter1Frequency() const = 0;
    virtual void enableManualRef(bool on) = 0;
    virtual bool manualRefEnabled() const = 0;
    virtual void setSelectedRef(std::int32_t index) = 0;
    virtual std::int32_t selectedRef() const = 0;
    virtual std::span<const double> supportedRefs() const = 0;
    virtual void reset() = 0;
    virtual void setAdditionalDelay(std::chrono::microseconds delay) = 0;
    virtual std::chrono::microseconds additionalDelay() const = 0;
};

// IF index outside 0..1, reference index outside 0..3 and negative delays are dropped; a filter-1 frequency
// within 1e-13 Hz of the stored one changes nothing.
class OlpSynthesisControlImpl final : public IOlpSynthesisControl,
                                      public std::enable_shared_from_this<OlpSynthesisControlImpl>
{
public:
    OlpSynthesisControlImpl(OlpSynthesizer* synthesizer, asio::any_io_executor executor,
                            const StopMeasureHandle* notifier);

    bool isAvailable() const override { return true; }
    void setLoLeakageMode(bool on) override;
    bool loLeakageMode() const override;
    void enableManualIf(bool on) override;
    bool manualIfEnabled() const override;
    void setSelectedIf(std::int32_t index) override;
    std::int32_t selectedIf() const override;
    std::span<const double> supportedIfs() const override;
    void setFilter1Frequency(double hertz) override;
    double filter1Frequency() const override;
    void enableManualRef(bool on) override;
    bool manualRefEnabled() const override;
    void setSelectedRef(std::int32_t index) override;
    // The selected reference while manual reference is on, else 1.
    std::int32_t selectedRef() const override;
    std::span<const double> supportedRefs() const override;
    // Every setting to its reset value; reported as a change.
    void reset() override;
    void setAdditionalDelay(std::chrono::microseconds delay) override;
    std::chrono::microseconds additionalDelay() const override;

    const StopMeasureHandle* changeNotifier() const { return m_notifier; }

private:
    template <typename Work> auto onDevice(Work&& work) const;
    template <typename Change> void change(Change&& change);

    OlpSynthesizer* m_synthesizer;
    asio::any_io_executor m_executor;
    const StopMeasureHandle* m_notifier;
};

class IFySynthesisControl : public IVnaControl
{
public:
    virtual void enableManualIf(bool on) = 0;
    virtual bool manualIfEnabled() const = 0;
    virtual void setSelectedIf(int index) = 0;
    virtual int selectedIf() const = 0;
    virtual std::span<const double> supportedIfs() const = 0;
};

// An IF index other than 0 or 1 is refused and the stored index kept (the synthesizer reads its IF table
// with it).
class FySynthesisControlImpl final : public IFySynthesisControl,
                                     public std::enable_shared_from_this<FySynthesisControlImpl>
{
public:
    FySynthesisControlImpl(FySynthesizer* synthesizer, asio::any_io_executor executor,
                           const StopMeasureHandle* notifier);

    bool isAvailable() const override { return true; }
    void enableManualIf(bool on) override;
    bool manualIfEnabled() const override;
    void setSelectedIf(int index) override;
    int selectedIf() const override;
    std::span<const double> supportedIfs() const override;

    const StopMeasureHandle* changeNotifier() const { return m_notifier; }

private:
    template <typename Work> auto onDevice(Work&& work) const;

    FySynthesizer* m_synthesizer;
    asio::any_io_executor m_executor;
    const StopMeasureHandle* m_notifier;
};

} // namespace service
} // namespace sdk
