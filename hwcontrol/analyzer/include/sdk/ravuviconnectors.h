// The connector sets of the Ravuvi analyzers (S2 or S4 records) and of the Pelvar analyzers (S2 records):
// trigger input, trigger output, reference input and output, and their request records.
#pragma once

#include <sdk/baseconnectors.h>

namespace sdk {

struct S2RavuviRequest;
struct S4RavuviRequest;

// Record layouts: the code is 16 bits wide in S2 records and 32 bits in S4 records.
struct ConnectorRecordForm
{
    int codeWidth;
    std::uint32_t triggerOut;
    std::uint32_t referenceIn;
    std::uint32_t triggerIn;
};
inline constexpr ConnectorRecordForm kS2Connectors{2, 0xFFF7, 0xFFF5, 0xFFF3};
inline constexpr ConnectorRecordForm kS4Connectors{4, 0xFFFFFFF6, 0xFFFFFFF5, 0xFFFFFFF3};

// The records of the two families, written from the live functions.
void writeTriggerOutRecord(RequestRecord& record, const ConnectorRecordForm& form,
                           const TriggerOutFunction& f);
void writeReferenceInRecord(RequestRecord& record, const ConnectorRecordForm& form, bool enabled,
                            std::optional<std::uint8_t> route);
void writeTriggerInRecord(RequestRecord& record, const ConnectorRecordForm& form, const TriggerInFunction& f);

// The three written groups of both families: for each a live function and the copy last written, the
// request records and the cached trigger request.
template <typename ReferenceIn> class TriggerReferenceGroups
{
public:
    explicit TriggerReferenceGroups(const asio::any_io_executor& executor);

    // Whether any group (trigger input included) differs from what was last written.
    bool anyDiffers() const;
    // The trigger-output then the reference-input record, each when `all` or when it differs; a changed
    // trigger input only drops the cached trigger request.
    std::vector<std::span<const std::byte>> build(bool all, const ConnectorRecordForm& form);
    // The trigger-input record while the input is on, rebuilt after a change; empty while it is off.
    std::span<const std::byte> triggerRequest(const ConnectorRecordForm& form);

    TriggerInFunction triggerIn;
    TriggerOutFunction triggerOut;
    ReferenceIn referenceIn;

private:
    TriggerInFunction m_triggerInApplied;
    TriggerOutFunction m_triggerOutApplied;
    ReferenceIn m_referenceInApplied;
    RequestRecord m_triggerOutRecord{};
    RequestRecord m_triggerInRecord{};
    RequestRecord m_referenceInRecord{};
    std::vector<std::byte> m_triggerCache;
};

extern template class TriggerReferenceGroups<ReferenceInFunction>;
extern template class TriggerReferenceGroups<ReferenceInRouteFunction>;

// Connectors 0 trigger input, 1 trigger output, 2 reference input, 3 reference output, one function each,
// written in the records of the given form.
template <typename ReferenceIn> class SingleFunctionConnectors : public BaseConnectors
{
public:
    SingleFunctionConnectors(asio::any_io_executor executor, const ConnectorRecordForm& form);

    TriggerInFunction& triggerIn() { return m_groups.triggerIn; }
    TriggerOutFunction& triggerOut() { return m_groups.triggerOut; }
    ReferenceIn& referenceIn() { return m_groups.referenceIn; }
    ReferenceOutFunction& referenceOut() { return m_referenceOut; }

protected:
    void settingsChanged() override;
    // The trigger-output record, then the reference-input record.
    std::span<const std::byte> buildRequests(bool all) override;
    std::span<const std::byte> buildTriggerRequest() override;

private:
    const ConnectorRecordForm& m_form;
    TriggerReferenceGroups<ReferenceIn> m_groups;
    ReferenceOutFunction m_referenceOut;
    std::vector<Connector> m_connectorObjects;
};

extern template class SingleFunctionConnectors<ReferenceInFunction>;
extern template class SingleFunctionConnectors<ReferenceInRouteFunction>;

// The Ravuvi set: the reference input with its route.
template <typename Request> class RavuviConnectors : public SingleFunctionConnectors<ReferenceInRouteFunction>
{
public:
    RavuviConnectors(asio::any_io_executor executor, std::uint8_t option);

private:
    static const ConnectorRecordForm& form();

    std::uint8_t m_option;
};

extern template class RavuviConnectors<S2RavuviRequest>;
extern template class RavuviConnectors<S4RavuviRequest>;

// Connectors 0 reference input and reference output (they exclude each other), 1 trigger input,
// 2 trigger output; S2 records without a route byte.
class PelvarConnectors : public BaseConnectors
{
public:
    explicit PelvarConnectors(asio::any_io_executor executor);

    TriggerInFunction& triggerIn() { return m_groups.triggerIn; }
    TriggerOutFunction& triggerOut() { return m_groups.triggerOut; }
    ReferenceInFunction& referenceIn() { return m_groups.referenceIn; }
    ReferenceOutFunction& referenceOut() { return m_referenceOut; }

protected:
    void settingsChanged() override;
    std::span<const std::byte> buildRequests(bool all) override;
    std::span<const std::byte> buildTriggerRequest() override;

private:
    TriggerReferenceGroups<ReferenceInFunction> m_groups;
    ReferenceOutFunction m_referenceOut;
    std::vector<Connector> m_connectorObjects;
};

} // namespace sdk
