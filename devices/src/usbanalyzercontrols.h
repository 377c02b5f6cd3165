// What an analyzer driven through the instrument SDK offers the program besides its sweeps: its
// rear-panel connectors, its encoder and its external-trigger facility, each over the SDK's own
// objects of the analyzer.
#pragma once

#include <dud/devices/controls.h>

#include <sdk/connectors.h>
#include <sdk/encodercontrol.h>
#include <sdk/ivna.h>

#include <QTimer>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace dud::devices {

// The analyzer's connectors as the SDK lists them. Only the list is offered: writing the settings to
// the instrument stays with the SDK's connector set, which the list's functions report to; the
// request operations of this view refuse with std::logic_error.
class UsbConnectorList : public sdk::IConnectors
{
public:
    explicit UsbConnectorList(sdk::IVna& vna) : m_vna(vna) {}

    std::span<sdk::IConnector* const> connectors() const override { return m_vna.connectors(); }
    void functionChanged(sdk::IConnectorFunction*) override;
    std::span<const std::byte> pendingRequests() override;
    std::span<const std::byte> triggerRequest() override;
    void markAllChanged() override;
    void setStopMeasureHandle(sdk::StopMeasureHandle*) override;
    void resolveConflicts() override;

private:
    sdk::IVna& m_vna;
};

// The encoder of an analyzer whose model has one. The program's settings live here: the instrument
// takes them while connected and again after every connect (it keeps nothing through an unplug).
// Start and step are 16-bit on the instrument: wider values are clamped to that range. While the
// encoder is on and the analyzer connected, its counter is read every pollIntervalMs off the GUI thread.
class UsbEncoder : public IEncoder
{
    Q_OBJECT
public:
    static constexpr int pollIntervalMs = 250;

    explicit UsbEncoder(std::weak_ptr<sdk::IVna> vna, QObject* parent = nullptr);
    ~UsbEncoder() override;

    // Whether the analyzer's model has an encoder.
    static bool offeredBy(sdk::IVna& vna);

    bool enabled() const override { return m_enabled.load(); }
    void setEnabled(bool enabled) override;
    int start() const override { return m_start.load(); }
    void setStart(int start) override;
    int step() const override { return m_step.load(); }
    void setStep(int step) override;
    // Read from the instrument while connected; the last value read otherwise. A new value is told
    // (queued) through counterChanged.
    int counter() const override;
    void reset() override;

    // Hands the instrument the program's settings (after a connect).
    void applyToAnalyzer();
    // The analyzer's connection (the counter is followed only while it is connected).
    void setAnalyzerConnected(bool connected);

private:
    static std::shared_ptr<sdk::IEncoderControl> controlOf(const std::weak_ptr<sdk::IVna>& vna);
    std::shared_ptr<sdk::IEncoderControl> control() const { return controlOf(m_vna); }
    void updatePolling();
    void poll();
    // Stores a start or step value, hands it to the instrument and tells of it when it changed.
    void setRegister(std::atomic<int>& stored, int wanted, void (sdk::IEncoderControl::*send)(std::int16_t),
                     void (UsbEncoder::*changed)());
    void noteCounter(int value) const;

    std::weak_ptr<sdk::IVna> m_vna;
    QTimer* m_poll = nullptr;
    bool m_connected = false;
    bool m_reading = false;
    // Cleared on the GUI thread when the encoder goes: a reading that ends later is dropped.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::atomic<bool> m_enabled{false};
    std::atomic<int> m_start{1};
    std::atomic<int> m_step{1};
    mutable std::atomic<int> m_counter{0};
};

// Arms the instrument's trigger input before a scan (its settings go out through the SDK's external
// trigger control) and pulses the immediate-trigger outputs of the models that have them.
class UsbTriggerControl : public ITriggerControl
{
public:
    explicit UsbTriggerControl(sdk::IVna& vna) : m_vna(vna) {}

    // Nothing is pulsed on an analyzer without immediate-trigger control or while it is not connected.
    void fire(const std::vector<sdk::ITriggerImmediateFunction*>& functions) override;
    // False when the analyzer cannot take its trigger settings now (not connected, no connectors).
    bool arm() override;

private:
    sdk::IVna& m_vna;
};

} // namespace dud::devices
