#include <sdk/ravuviconnectors.h>
#include <sdk/streamrequestbuilder.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace sdk {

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

// --- TriggerReferenceGroups ---------------------------------------------------------------------------

template <typename ReferenceIn>
TriggerReferenceGroups<ReferenceIn>::TriggerReferenceGroups(const asio::any_io_executor& executor)
    : triggerIn(executor), triggerOut(executor), referenceIn(executor), m_triggerInApplied(executor),
      m_triggerOutApplied(executor), m_referenceInApplied(executor)
{}

template <typename ReferenceIn> bool TriggerReferenceGroups<ReferenceIn>::anyDiffers() const
{
    return !triggerOut.sameAs(m_triggerOutApplied) || !referenceIn.sameAs(m_referenceInApplied) ||
           !triggerIn.sameAs(m_triggerInApplied);
}

template <typename ReferenceIn>
std::vector<std::span<const std::byte>>
TriggerReferenceGroups<ReferenceIn>::build(bool all, const ConnectorRecordForm& form)
{
    std::vector<std::span<const std::byte>> records;
    if (all || !triggerOut.sameAs(m_triggerOutApplied)) {
        writeTriggerOutRecord(m_triggerOutRecord, form, triggerOut);
        records.push_back(m_triggerOutRecord);
        m_triggerOutApplied.copyFrom(triggerOut);
    }
    if (all || !referenceIn.sameAs(m_referenceInApplied)) {
        std::optional<std::uint8_t> route;
        if constexpr (std::is_same_v<ReferenceIn, ReferenceInRouteFunction>)
            route = referenceIn.storedRoute();
        writeReferenceInRecord(m_referenceInRecord, form, referenceIn.isEnabled(), route);
        records.push_back(m_referenceInRecord);
        m_referenceInApplied.copyFrom(referenceIn);
    }
    if (!triggerIn.sameAs(m_triggerInApplied)) {
        m_triggerCache.clear();
        m_triggerInApplied.copyFrom(triggerIn);
    }
    return records;
}

template <typename ReferenceIn>
std::span<const std::byte>
TriggerReferenceGroups<ReferenceIn>::triggerRequest(const ConnectorRecordForm& form)
{
    if (!triggerIn.sameAs(m_triggerInApplied))
        m_triggerCache.clear();
    if (!triggerIn.isEnabled())
        return {};
    if (m_triggerCache.empty()) {
        writeTriggerInRecord(m_triggerInRecord, form, triggerIn);
        m_triggerCache.assign(m_triggerInRecord.begin(), m_triggerInRecord.end());
    }
    return m_triggerCache;
}

template class TriggerReferenceGroups<ReferenceInFunction>;
template class TriggerReferenceGroups<ReferenceInRouteFunction>;

// --- SingleFunctionConnectors and RavuviConnectors -------------------------------------------------

template <typename ReferenceIn>
SingleFunctionConnectors<ReferenceIn>::SingleFunctionConnectors(asio::any_io_executor executor,
                                                                const ConnectorRecordForm& form)
    : BaseConnectors(executor), m_form(form), m_groups(executor), m_referenceOut(executor)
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

template <typename ReferenceIn> void SingleFunctionConnectors<ReferenceIn>::settingsChanged()
{
    if (m_groups.anyDiffers())
        stopMeasure();
}

template <typename ReferenceIn>
std::span<const std::byte> SingleFunctionConnectors<ReferenceIn>::buildRequests(bool all)
{
    return joinRequests(m_groups.build(all, m_form));
}

template <typename ReferenceIn>
std::span<const std::byte> SingleFunctionConnectors<ReferenceIn>::buildTriggerRequest()
{
    return m_groups.triggerRequest(m_form);
}

template class SingleFunctionConnectors<ReferenceInFunction>;
template class SingleFunctionConnectors<ReferenceInRouteFunction>;

template <typename Request>
RavuviConnectors<Request>::RavuviConnectors(asio::any_io_executor executor, std::uint8_t option)
    : SingleFunctionConnectors<ReferenceInRouteFunction>(std::move(executor), form()), m_option(option)
{}

template <typename Request> const ConnectorRecordForm& RavuviConnectors<Request>::form()
{
    if constexpr (Request::kCodeWidth == 2)
        return kS2Connectors;
    else
        return kS4Connectors;
}

template class RavuviConnectors<S2RavuviRequest>;
template class RavuviConnectors<S4RavuviRequest>;

// --- PelvarConnectors -----------------------------------------------------------------------------------

PelvarConnectors::PelvarConnectors(asio::any_io_executor executor)
    : BaseConnectors(executor), m_groups(executor), m_referenceOut(executor)
{
    m_connectorObjects.reserve(3);
    m_connectorObjects.emplace_back(0,
                                    std::vector<IConnectorFunction*>{&m_groups.referenceIn, &m_referenceOut});
    m_connectorObjects.emplace_back(1, std::vector<IConnectorFunction*>{&m_groups.triggerIn});
    m_connectorObjects.emplace_back(2, std::vector<IConnectorFunction*>{&m_groups.triggerOut});
    for (auto& connector : m_connectorObjects)
        m_connectors.push_back(&connector);
    for (auto& connector : m_connectorObjects)
        connector.attachFunctions(this);
}

void PelvarConnectors::settingsChanged()
{
    if (m_groups.anyDiffers())
        stopMeasure();
}

std::span<const std::byte> PelvarConnectors::buildRequests(bool all)
{
    return joinRequests(m_groups.build(all, kS2Connectors));
}

std::span<const std::byte> PelvarConnectors::buildTriggerRequest()
{
    return m_groups.triggerRequest(kS2Connectors);
}

} // namespace sdk
