// The rear-panel connector set of the reflectometers: connector 0 with the trigger input and the first
// trigger output, connector 1 with the reference input, the switchable reference output and the second
// trigger output.
#pragma once

#include <sdk/baseconnectors.h>

namespace sdk {

class ReflectConnectors : public BaseConnectors
{
public:
    explicit ReflectConnectors(asio::any_io_executor executor);

    // The delay in 100-ns steps, to the nearest step (0 for a delay that is not a number).
    static std::int32_t delayTicks(double seconds);

    TriggerInFunction& triggerIn() { return m_triggerIn; }
    TriggerOutFunction& firstTriggerOut() { return m_triggerOut1; }
    TriggerOutFunction& secondTriggerOut() { return m_triggerOut2; }
    ReferenceInFunction& referenceIn() { return m_referenceIn; }
    ReferenceOutSwitchableFunction& referenceOut() { return m_referenceOut; }

protected:
    void settingsChanged() override;
    // Trigger-output records (one record that both outputs fill in turn), then the reference record.
    std::span<const std::byte> buildRequests(bool all) override;
    std::span<const std::byte> buildTriggerRequest() override;

private:
    bool anyDiffers() const;

    TriggerInFunction m_triggerIn;
    TriggerInFunction m_triggerInApplied;
    TriggerOutFunction m_triggerOut1;
    TriggerOutFunction m_triggerOut1Applied;
    ReferenceInFunction m_referenceIn;
    ReferenceInFunction m_referenceInApplied;
    ReferenceOutSwitchableFunction m_referenceOut;
    ReferenceOutSwitchableFunction m_referenceOutApplied;
    TriggerOutFunction m_triggerOut2;
    TriggerOutFunction m_triggerOut2Applied;
    RequestRecord m_triggerOutRecord{};
    RequestRecord m_triggerInRecord{};
    RequestRecord m_referenceRecord{};
    std::vector<std::span<const std::byte>> m_spans;
    std::vector<std::byte> m_triggerCache;
    std::vector<Connector> m_connectorObjects;
};

} // namespace sdk
