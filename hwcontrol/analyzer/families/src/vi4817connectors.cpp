#include <sdk/vi4817connectors.h>

namespace sdk {

Vi4817Connectors::Vi4817Connectors(asio::any_io_executor executor)
    : BaseConnectors(executor), m_triggerOut{TriggerOutFunction(executor), TriggerOutFunction(executor)},
      m_triggerOutApplied{TriggerOutFunction(executor), TriggerOutFunction(executor)},
      m_triggerIn{TriggerInFunction(executor), TriggerInFunction(executor)},
      m_triggerInApplied{TriggerInFunction(executor), TriggerInFunction(executor)}, m_referenceIn(executor),
      m_referenceInApplied(executor), m_referenceOut(executor)
{
    m_connectorObjects.reserve(5);
    m_connectorObjects.emplace_back(0, std::vector<IConnectorFunction*>{&m_triggerOut[0]});
    m_connectorObjects.emplace_back(1, std::vector<IConnectorFunction*>{&m_triggerOut[1]});
    m_connectorObjects.emplace_back(0, std::vector<IConnectorFunction*>{&m_triggerIn[0]});
    m_connectorObjects.emplace_back(1, std::vector<IConnectorFunction*>{&m_triggerIn[1]});
    m_connectorObjects.emplace_back(2, std::vector<IConnectorFunction*>{&m_referenceIn, &m_referenceOut});
    for (auto& connector : m_connectorObjects)
        m_connectors.push_back(&connector);
    for (auto& connector : m_connectorObjects)
        connector.attachFunctions(this);
}

void Vi4817Connectors::settingsChanged()
{
    const bool differs =
        !m_triggerOut[0].sameAs(m_triggerOutApplied[0]) || !m_triggerOut[1].sameAs(m_triggerOutApplied[1]) ||
        !m_triggerIn[0].sameAs(m_triggerInApplied[0]) || !m_triggerIn[1].sameAs(m_triggerInApplied[1]) ||
        !m_referenceIn.sameAs(m_referenceInApplied);
    if (differs)
        stopMeasure();
}

std::span<const std::byte> Vi4817Connectors::buildRequests(bool all)
{
    m_spans.clear();
    for (std::size_t n = 0; n < 2; ++n) {
        if (!all && m_triggerOut[n].sameAs(m_triggerOutApplied[n]))
            continue;
        // The position comes before the polarity in this family's record.
        RequestRecord& record = m_triggerOutRecords[n];
        putRecordField(record, 0, 0xFFF7, 2);
        putRecordField(record, 2, static_cast<std::uint32_t>(n), 1);
        putRecordField(record, 3, m_triggerOut[n].isEnabled() ? 1 : 0, 1);
        putRecordField(record, 4, std::uint8_t(m_triggerOut[n].storedPosition()), 1);
        putRecordField(record, 5, std::uint8_t(m_triggerOut[n].storedPolarity()), 1);
        m_spans.push_back(record);
        m_triggerOutApplied[n].copyFrom(m_triggerOut[n]);
    }
    if (all || !m_referenceIn.sameAs(m_referenceInApplied)) {
        putRecordField(m_referenceRecord, 0, 0xFFF5, 2);
        putRecordField(m_referenceRecord, 2, m_referenceIn.isEnabled() ? 1 : 0, 1);
        m_spans.push_back(m_referenceRecord);
        m_referenceInApplied.copyFrom(m_referenceIn);
    }
    return joinRequests(m_spans);
}

std::span<const std::byte> Vi4817Connectors::buildTriggerRequest()
{
    for (std::size_t n = 0; n < 2; ++n) {
        const TriggerInFunction& input = m_triggerIn[n];
        if (!input.isEnabled())
            continue;
        RequestRecord& record = m_triggerInRecords[n];
        putRecordField(record, 0, 0xFFF3, 2);
        putRecordField(record, 2, static_cast<std::uint32_t>(n), 1);
        putRecordField(record, 3, 1, 1);
        putRecordField(record, 4, std::uint8_t(input.storedEvent()), 1);
        putRecordField(record, 5, std::uint8_t(input.storedPolarity()), 1);
        putRecordField(record, 6, std::uint8_t(input.storedPosition()), 1);
        m_triggerInApplied[n].copyFrom(input);
        return record;
    }
    return {};
}

} // namespace sdk
