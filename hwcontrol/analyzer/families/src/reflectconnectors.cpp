#include <sdk/ravuviconnectors.h>
#include <sdk/reflectconnectors.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace sdk {

ReflectConnectors::ReflectConnectors(asio::any_io_executor executor)
    : BaseConnectors(executor), m_triggerIn(executor), m_triggerInApplied(executor), m_triggerOut1(executor),
      m_triggerOut1Applied(executor), m_referenceIn(executor), m_referenceInApplied(executor),
      m_referenceOut(executor), m_referenceOutApplied(executor), m_triggerOut2(executor),
      m_triggerOut2Applied(executor)
{
    m_connectorObjects.reserve(2);
    m_connectorObjects.emplace_back(0, std::vector<IConnectorFunction*>{&m_triggerIn, &m_triggerOut1});
    m_connectorObjects.emplace_back(
        1, std::vector<IConnectorFunction*>{&m_referenceIn, &m_referenceOut, &m_triggerOut2});
    for (auto& connector : m_connectorObjects)
        m_connectors.push_back(&connector);
    for (auto& connector : m_connectorObjects)
        connector.attachFunctions(this);
}

std::int32_t ReflectConnectors::delayTicks(double seconds)
{
    const double ticks = std::round(seconds * 1000000.0 / 0.1);
    if (!(ticks == ticks))
        return 0;
    return static_cast<std::int32_t>(std::clamp(ticks, double(std::numeric_limits<std::int32_t>::min()),
                                                double(std::numeric_limits<std::int32_t>::max())));
}

bool ReflectConnectors::anyDiffers() const
{
    return !m_triggerIn.sameAs(m_triggerInApplied) || !m_triggerOut1.sameAs(m_triggerOut1Applied) ||
           !m_triggerOut2.sameAs(m_triggerOut2Applied) || !m_referenceIn.sameAs(m_referenceInApplied) ||
           !m_referenceOut.sameAs(m_referenceOutApplied);
}

void ReflectConnectors::settingsChanged()
{
    if (anyDiffers())
        stopMeasure();
}

std::span<const std::byte> ReflectConnectors::buildRequests(bool all)
{
    m_spans.clear();
    // Both outputs fill the one trigger-output record: when both are due, both spans carry the second
    // output's settings (the record names no connector).
    if (all || !m_triggerOut1.sameAs(m_triggerOut1Applied)) {
        writeTriggerOutRecord(m_triggerOutRecord, kS2Connectors, m_triggerOut1);
        m_spans.push_back(m_triggerOutRecord);
        m_triggerOut1Applied.copyFrom(m_triggerOut1);
    }
    if (all || !m_triggerOut2.sameAs(m_triggerOut2Applied)) {
        writeTriggerOutRecord(m_triggerOutRecord, kS2Connectors, m_triggerOut2);
        m_spans.push_back(m_triggerOutRecord);
        m_triggerOut2Applied.copyFrom(m_triggerOut2);
    }
    if (all || !m_referenceIn.sameAs(m_referenceInApplied) || !m_referenceOut.sameAs(m_referenceOutApplied)) {
        putRecordField(m_referenceRecord, 0, kS2Connectors.referenceIn, 2);
        putRecordField(m_referenceRecord, 2, m_referenceIn.isEnabled() ? 1 : 0, 1);
        putRecordField(m_referenceRecord, 3, m_referenceOut.isEnabled() ? 1 : 0, 1);
        m_spans.push_back(m_referenceRecord);
        m_referenceInApplied.copyFrom(m_referenceIn);
        m_referenceOutApplied.copyFrom(m_referenceOut);
    }
    if (!m_triggerIn.sameAs(m_triggerInApplied)) {
        m_triggerCache.clear();
        m_triggerInApplied.copyFrom(m_triggerIn);
    }
    return joinRequests(m_spans);
}

std::span<const std::byte> ReflectConnectors::buildTriggerRequest()
{
    if (!m_triggerIn.sameAs(m_triggerInApplied))
        m_triggerCache.clear();
    if (!m_triggerIn.isEnabled())
        return {};
    if (m_triggerCache.empty()) {
        putRecordField(m_triggerInRecord, 0, kS2Connectors.triggerIn, 2);
        putRecordField(m_triggerInRecord, 2, std::uint8_t(m_triggerIn.storedEvent()), 1);
        putRecordField(m_triggerInRecord, 3, std::uint8_t(m_triggerIn.storedPolarity()), 1);
        putRecordField(m_triggerInRecord, 4, std::uint8_t(m_triggerIn.storedPosition()), 1);
        putRecordField(m_triggerInRecord, 5, 0, 1);
        putRecordField(m_triggerInRecord, 6,
                       static_cast<std::uint32_t>(delayTicks(m_triggerIn.storedDelay())), 4);
        m_triggerCache.assign(m_triggerInRecord.begin(), m_triggerInRecord.end());
    }
    return m_triggerCache;
}

} // namespace sdk
