#include <sdk/ze3146connectors.h>

namespace sdk {

ZE3146Connectors::ZE3146Connectors(asio::any_io_executor executor)
    : BaseConnectors(executor), m_groups(executor), m_referenceOut(executor)
{
    m_connectorObjects.reserve(4);
    m_connectorObjects.emplace_back(0, std::vector<IConnectorFunction*>{&m_groups.triggerIn});
    m_connectorObjects.emplace_back(1, std::vector<IConnectorFunction*>{&m_groups.triggerOut});
    m_connectorObjects.emplace_back(2, std::vector<IConnectorFunction*>{&m_groups.referenceIn});
    m_connectorObjects.emplace_back(3, std::vector<IConnectorFunction*>{&m_referenceOut});
    for (auto& connector : m_connectorObjects)
        m_connectors.push_back(&connector);
    for (auto& connector : m_connectorObjects)
        connector.attachFunctions(this);
}

void ZE3146Connectors::settingsChanged()
{
    if (m_groups.anyDiffers())
        stopMeasure();
}

std::span<const std::byte> ZE3146Connectors::buildRequests(bool all)
{
    return joinRequests(m_groups.build(all, kS4Connectors));
}

std::span<const std::byte> ZE3146Connectors::buildTriggerRequest()
{
    return m_groups.triggerRequest(kS4Connectors);
}

} // namespace sdk
