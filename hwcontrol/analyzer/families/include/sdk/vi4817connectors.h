// The rear-panel connector set of the Vi4817: two trigger outputs, two trigger inputs and one reference
// connector whose input and output exclude each other.
#pragma once

#include <sdk/baseconnectors.h>

#include <array>

namespace sdk {

class Vi4817Connectors : public BaseConnectors
{
public:
    explicit Vi4817Connectors(asio::any_io_executor executor);

    TriggerOutFunction& triggerOut(int n) { return m_triggerOut[static_cast<std::size_t>(n)]; }
    TriggerInFunction& triggerIn(int n) { return m_triggerIn[static_cast<std::size_t>(n)]; }
    ReferenceInFunction& referenceIn() { return m_referenceIn; }
    ReferenceOutFunction& referenceOut() { return m_referenceOut; }

protected:
    void settingsChanged() override;
    // The 0xFFF7 records of outputs 0 and 1, then the 0xFFF5 record; the trigger inputs play no part.
    std::span<const std::byte> buildRequests(bool all) override;
    // The 0xFFF3 record of the first enabled trigger input, 0 before 1, rebuilt on every call.
    std::span<const std::byte> buildTriggerRequest() override;

private:
    std::array<TriggerOutFunction, 2> m_triggerOut;
    std::array<TriggerOutFunction, 2> m_triggerOutApplied;
    std::array<TriggerInFunction, 2> m_triggerIn;
    std::array<TriggerInFunction, 2> m_triggerInApplied;
    ReferenceInFunction m_referenceIn;
    ReferenceInFunction m_referenceInApplied;
    ReferenceOutFunction m_referenceOut;
    std::array<RequestRecord, 2> m_triggerOutRecords{};
    std::array<RequestRecord, 2> m_triggerInRecords{};
    RequestRecord m_referenceRecord{};
    std::vector<std::span<const std::byte>> m_spans;
    std::vector<Connector> m_connectorObjects;
};

} // namespace sdk
