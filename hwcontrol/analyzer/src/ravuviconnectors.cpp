#include <sdk/ravuviconnectors.h>
#include <sdk/streamrequestbuilder.h>

#include <algorithm>
#include <cmath>

namespace sdk {

namespace {

std::span<const std::byte> cachedTriggerRequest(std::vector<std::byte>& cache, RequestRecord& record,
                                                const ConnectorRecordForm& form,
                                                const TriggerInFunction& live,
                                                const TriggerInFunction& applied)
{
    if (!live.sameAs(applied))
        cache.clear();
    if (!live.isEnabled())
        return {};
    if (cache.empty()) {
        writeTriggerInRecord(record, form, live);
        cache.assign(record.begin(), record.end());
    }
    return cache;
}

} // namespace

void writeTriggerOutRecord(RequestRecord& record, const ConnectorRecordForm& form,
                           const TriggerOutFunction& f)
{
    const auto at = static_cast<std::size_t>(form.codeWidth);
    putRecordField(record, 0, form.triggerOut, form.codeWidth);
    putRecordField(record, at, f.isEnabled() ? 1 : 0, 1);
    putRecordField(record, at + 1, std::uint8_t(f.storedPolarity()), 1);
    putRecordField(record, at + 2, std::uint8_t(f.storedPosition()), 1);
}

void writeReferenceInRecord(RequestRecord& record, const ConnectorRecordForm& form, bool enabled,
                            std::optional<std::uint8_t> route)
{
    const auto at = static_cast<std::size_t>(form.codeWidth);
    putRecordField(record, 0, form.referenceIn, form.codeWidth);
    putRecordField(record, at, enabled ? 1 : 0, 1);
    if (route)
        putRecordField(record, at + 1, *route, 1);
}

void writeTriggerInRecord(RequestRecord& record, const ConnectorRecordForm& form, const TriggerInFunction& f)
{
    const auto at = static_cast<std::size_t>(form.codeWidth);
    putRecordField(record, 0, form.triggerIn, form.codeWidth);
    putRecordField(record, at, std::uint8_t(f.storedEvent()), 1);
    putRecordField(record, at + 1, std::uint8_t(f.storedPolarity()), 1);
    putRecordField(record, at + 2, std::uint8_t(f.storedPosition()), 1);
    putRecordField(record, at + 3, 0, 1);
    // Whole seconds, truncated toward zero: a delay below one second is sent as 0.
    const double delay = f.storedDelay();
    const auto seconds = std::isfinite(delay) ? static_cast<std::int32_t>(std::trunc(delay)) : 0;
    putRecordField(record, at + 4, static_cast<std::uint32_t>(seconds), 4);
}

// --- RavuviConnectors ---------------------------------------------------------------------------------

template <typename Request>
RavuviConnectors<Request>::RavuviConnectors(asio::any_io_executor executor, std::uint8_t option)
    : BaseConnectors(executor), m_option(option), m_triggerIn(executor), m_triggerInApplied(executor),
      m_triggerOut(executor), m_triggerOutApplied(executor), m_referenceIn(executor),
      m_referenceInApplied(executor), m_referenceOut(executor)
{
    m_connectorObjects.reserve(4);
    m_connectorObjects.emplace_back(0, std::vector<IConnectorFunction*>{&m_triggerIn});
    m_connectorObjects.emplace_back(1, std::vector<IConnectorFunction*>{&m_triggerOut});
    m_connectorObjects.emplace_back(2, std::vector<IConnectorFunction*>{&m_referenceIn});
    m_connectorObjects.emplace_back(3, std::vector<IConnectorFunction*>{&m_referenceOut});
    for (auto& connector : m_connectorObjects)
        m_connectors.push_back(&connector);
    for (auto& connector : m_connectorObjects)
        connector.attachFunctions(this);
}

template <typename Request> const ConnectorRecordForm& RavuviConnectors<Request>::form()
{
    if constexpr (Request::kCodeWidth == 2)
        return kS2Connectors;
    else
        return kS4Connectors;
}

template <typename Request> void RavuviConnectors<Request>::settingsChanged()
{
    if (!m_triggerOut.sameAs(m_triggerOutApplied) || !m_referenceIn.sameAs(m_referenceInApplied) ||
        !m_triggerIn.sameAs(m_triggerInApplied))
        stopMeasure();
}

template <typename Request> std::span<const std::byte> RavuviConnectors<Request>::buildRequests(bool all)
{
    std::vector<std::span<const std::byte>> records;
    if (all || !m_triggerOut.sameAs(m_triggerOutApplied)) {
        writeTriggerOutRecord(m_triggerOutRecord, form(), m_triggerOut);
        records.push_back(m_triggerOutRecord);
        m_triggerOutApplied.copyFrom(m_triggerOut);
    }
    if (all || !m_referenceIn.sameAs(m_referenceInApplied)) {
        writeReferenceInRecord(m_referenceInRecord, form(), m_referenceIn.isEnabled(),
                               m_referenceIn.storedRoute());
        records.push_back(m_referenceInRecord);
        m_referenceInApplied.copyFrom(m_referenceIn);
    }
    if (!m_triggerIn.sameAs(m_triggerInApplied)) {
        m_triggerCache.clear();
        m_triggerInApplied.copyFrom(m_triggerIn);
    }
    return joinRequests(records);
}

template <typename Request> std::span<const std::byte> RavuviConnectors<Request>::buildTriggerRequest()
{
    return cachedTriggerRequest(m_triggerCache, m_triggerInRecord, form(), m_triggerIn, m_triggerInApplied);
}

template class RavuviConnectors<S2RavuviRequest>;
template class RavuviConnectors<S4RavuviRequest>;

// --- PelvarConnectors -----------------------------------------------------------------------------------

PelvarConnectors::PelvarConnectors(asio::any_io_executor executor)
    : BaseConnectors(executor), m_referenceIn(executor), m_referenceInApplied(executor),
      m_triggerOut(executor), m_triggerOutApplied(executor), m_triggerIn(executor),
      m_triggerInApplied(executor), m_referenceOut(executor)
{
    m_connectorObjects.reserve(3);
    m_connectorObjects.emplace_back(0, std::vector<IConnectorFunction*>{&m_referenceIn, &m_referenceOut});
    m_connectorObjects.emplace_back(1, std::vector<IConnectorFunction*>{&m_triggerIn});
    m_connectorObjects.emplace_back(2, std::vector<IConnectorFunction*>{&m_triggerOut});
    for (auto& connector : m_connectorObjects)
        m_connectors.push_back(&connector);
    for (auto& connector : m_connectorObjects)
        connector.attachFunctions(this);
}

void PelvarConnectors::settingsChanged()
{
    if (!m_referenceIn.sameAs(m_referenceInApplied) || !m_triggerIn.sameAs(m_triggerInApplied) ||
        !m_triggerOut.sameAs(m_triggerOutApplied))
        stopMeasure();
}

std::span<const std::byte> PelvarConnectors::buildRequests(bool all)
{
    std::vector<std::span<const std::byte>> records;
    if (all || !m_triggerOut.sameAs(m_triggerOutApplied)) {
        writeTriggerOutRecord(m_triggerOutRecord, kS2Connectors, m_triggerOut);
        records.push_back(m_triggerOutRecord);
        m_triggerOutApplied.copyFrom(m_triggerOut);
    }
    if (all || !m_referenceIn.sameAs(m_referenceInApplied)) {
        writeReferenceInRecord(m_referenceInRecord, kS2Connectors, m_referenceIn.isEnabled(), std::nullopt);
        records.push_back(m_referenceInRecord);
        m_referenceInApplied.copyFrom(m_referenceIn);
    }
    if (!m_triggerIn.sameAs(m_triggerInApplied)) {
        m_triggerCache.clear();
        m_triggerInApplied.copyFrom(m_triggerIn);
    }
    return joinRequests(records);
}

std::span<const std::byte> PelvarConnectors::buildTriggerRequest()
{
    return cachedTriggerRequest(m_triggerCache, m_triggerInRecord, kS2Connectors, m_triggerIn,
                                m_triggerInApplied);
}

} // namespace sdk
