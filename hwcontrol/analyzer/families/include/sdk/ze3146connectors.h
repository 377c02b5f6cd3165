// The rear-panel connector set of the ZE3146 analyzers: trigger input, trigger output, reference input and
// reference output, one each on connectors 0 to 3, with S4 request records.
#pragma once

#include <sdk/ravuviconnectors.h>

namespace sdk {

class ZE3146Connectors : public BaseConnectors
{
public:
    explicit ZE3146Connectors(asio::any_io_executor executor);

    TriggerInFunction& triggerIn() { return m_groups.triggerIn; }
    TriggerOutFunction& triggerOut() { return m_groups.triggerOut; }
    ReferenceInFunction& referenceIn() { return m_groups.referenceIn; }
    ReferenceOutFunction& referenceOut() { return m_referenceOut; }

protected:
    void settingsChanged() override;
    // The 0xFFFFFFF6 trigger-output record, then the 0xFFFFFFF5 reference-input record.
    std::span<const std::byte> buildRequests(bool all) override;
    // The 0xFFFFFFF3 record; its delay in whole seconds, truncated.
    std::span<const std::byte> buildTriggerRequest() override;

private:
    TriggerReferenceGroups<ReferenceInFunction> m_groups;
    ReferenceOutFunction m_referenceOut;
    std::vector<Connector> m_connectorObjects;
};

} // namespace sdk
