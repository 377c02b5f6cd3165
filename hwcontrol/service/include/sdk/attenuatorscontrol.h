// The receiver attenuator of the kesh8725 and olp7364 (0, 6, 12 or 18 dB at port 1): a measurement control
// made new for each request, whose setting the measurement writes into the request builder before a sweep.
#pragma once

#include <sdk/ivnacontrol.h>
#include <sdk/ivnameasure.h>

#include <asio/any_io_executor.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace sdk {

struct StopMeasureHandle;

inline constexpr Key kAttenuatorsControlKey = 0x3d19042790ca99aeULL;

class IAttenuatorsControl : public IVnaMeasurementControl
{
public:
    using Table = std::map<std::uint64_t, std::map<std::int32_t, std::vector<double>>>;

    IAttenuatorsControl() = default;
    IAttenuatorsControl(const IAttenuatorsControl&) = default;
    IAttenuatorsControl& operator=(const IAttenuatorsControl&) = default;

    virtual std::optional<double> attenuation(std::uint64_t port, std::int32_t kind) const = 0;
    virtual void setAttenuation(std::uint64_t port, std::int32_t kind, double db) = 0;
    virtual const Table& availableAttenuations() const = 0;
};

class FyAttenuatorsControlImpl final : public IVnaControl,
                                       public IAttenuatorsControl,
                                       public IApplicableMeasurementControl
{
public:
    // The notifier may be null.
    FyAttenuatorsControlImpl(asio::any_io_executor executor, const StopMeasureHandle* notifier);

    bool isAvailable() const override { return true; }
    // Port 1, kind 0 only (12 dB for a new control); nothing for another receiver.
    std::optional<double> attenuation(std::uint64_t port, std::int32_t kind) const override;
    // A value of the receiver's list (within 1e-13 dB) that differs from the stored one is stored, marks
    // the control modified and raises the settings-changed handle; anything else is ignored.
    void setAttenuation(std::uint64_t port, std::int32_t kind, double db) override;
    // {1: {0: [0, 6, 12, 18]}}.
    const Table& availableAttenuations() const override;

    // Device thread, while the measurement prepares a sweep: the attenuator code (0 dB: 0, 6 dB: 1,
    // 12 dB: 2, 18 dB: 3) into the GOK builder's top configuration byte or the Olp builder's mode.
    void applyTo(IStreamRequestBuilder*& builder) override;
    bool isModified() const override { return m_changed; }
    void clearModified() override { m_changed = false; }

    static std::uint8_t attenuatorCode(double db);

private:
    asio::any_io_executor m_executor;
    const StopMeasureHandle* m_notifier;
    std::optional<double> m_attenuation = 12.0;
    bool m_changed = false;
    // Queued work runs only while the control lives.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

} // namespace sdk
