// The synthesis service control of the VU371: which reference frequency and which intermediate frequency
// the synthesizer uses, their modes and the extra delay of every point. The values live in the
// synthesizer's settings; the control runs every operation on the device thread and raises the
// settings-changed handle while a change waits for the next sweep.
#pragma once

#include <sdk/ivnacontrol.h>

#include <asio/any_io_executor.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace sdk {

class SynthesizerVU371;
struct VU371SynthesisSettings;
struct StopMeasureHandle;

namespace vu371 {

// 0: the synthesizer chooses per point; 1: the selected frequency for every point. Other values are kept
// and act as 0.
enum class ReferenceMode : std::int32_t
{
    Auto = 0,
    Manual = 1
};
enum class IntermediateFrequencyMode : std::int32_t
{
    Auto = 0,
    Manual = 1
};

} // namespace vu371

namespace service {

inline constexpr Key kVU371SynthesisControlKey = 0x53c0e0ba0de251e0ULL;

class IWD371SynthesisControl : public IVnaControl
{
public:
    virtual std::vector<double> availableReferenceFrequencies() const = 0;
    virtual double currentReferenceFrequency() const = 0;
    virtual void setReferenceFrequency(double hertz) = 0;
    virtual std::vector<double> availableIntermediateFrequencies() const = 0;
    virtual double currentIntermediateFrequency() const = 0;
    virtual void setIntermediateFrequency(double hertz) = 0;
    virtual vu371::IntermediateFrequencyMode intermediateFrequencyMode() const = 0;
    virtual void setIntermediateFrequencyMode(vu371::IntermediateFrequencyMode mode) = 0;
    virtual vu371::ReferenceMode referenceMode() const = 0;
    virtual void setReferenceMode(vu371::ReferenceMode mode) = 0;
    virtual std::chrono::duration<double> measureDelay() const = 0;
    virtual void setMeasureDelay(std::chrono::duration<double> delay) = 0;
};

class VU371SynthesisControlImpl final : public IWD371SynthesisControl,
                                        public std::enable_shared_from_this<VU371SynthesisControlImpl>
{
public:
    // The notifier may be null: changes then notify nobody. Copies the synthesizer's two frequency lists.
    VU371SynthesisControlImpl(asio::any_io_executor executor, const StopMeasureHandle* notifier,
                              SynthesizerVU371* synthesizer);

    bool isAvailable() const override { return true; }
    std::vector<double> availableReferenceFrequencies() const override;
    double currentReferenceFrequency() const override;
    // Selects the first list entry within 1e-13 Hz (marked changed also when already selected); a frequency
    // of no entry changes nothing.
    void setReferenceFrequency(double hertz) override;
    std::vector<double> availableIntermediateFrequencies() const override;
    double currentIntermediateFrequency() const override;
    // As the reference, marked changed only for another entry.
    void setIntermediateFrequency(double hertz) override;
    vu371::IntermediateFrequencyMode intermediateFrequencyMode() const override;
    void setIntermediateFrequencyMode(vu371::IntermediateFrequencyMode mode) override;
    vu371::ReferenceMode referenceMode() const override;
    void setReferenceMode(vu371::ReferenceMode mode) override;
    std::chrono::duration<double> measureDelay() const override;
    // Not finite: ignored; negative: 0.
    void setMeasureDelay(std::chrono::duration<double> delay) override;

    // What the notification functions read, on the device thread.
    const StopMeasureHandle* changeNotifier() const { return m_notifier; }
    const VU371SynthesisSettings* synthesisSettings() const;

private:
    template <typename Work> auto onDevice(Work&& work) const;

    asio::any_io_executor m_executor;
    const StopMeasureHandle* m_notifier;
    SynthesizerVU371* m_synthesizer;
    std::vector<double> m_referenceFrequencies;
    std::vector<double> m_intermediateFrequencies;
};

} // namespace service
} // namespace sdk
