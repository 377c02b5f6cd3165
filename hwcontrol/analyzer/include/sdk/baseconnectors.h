// The common part of a family's connector set: one enabled function per connector, the request records
// that bring the instrument in line with the settings, and stopping the running measurement on a change.
#pragma once

#include <sdk/connectorfunctions.h>
#include <sdk/connectors.h>

#include <array>
#include <optional>
#include <vector>

namespace sdk {

class Connector : public IConnector
{
public:
    // Gives every function the index (each is a BaseConnectorFunction).
    Connector(int index, std::vector<IConnectorFunction*> functions);
    int index() const override { return m_index; }
    std::span<IConnectorFunction* const> functions() const override { return m_functions; }
    // Makes the set the observer of every function of the connector.
    void attachFunctions(IConnectorFunctionPrivate::Observer* set);

private:
    int m_index;
    std::vector<IConnectorFunction*> m_functions;
};

using RequestRecord = std::array<std::byte, 32>;

class BaseConnectors : public IConnectors
{
public:
    explicit BaseConnectors(asio::any_io_executor executor) : m_executor(std::move(executor)) {}

    void functionChanged(IConnectorFunction* function) override;
    std::span<IConnector* const> connectors() const override { return m_connectors; }
    std::span<const std::byte> pendingRequests() override;
    std::span<const std::byte> triggerRequest() override { return buildTriggerRequest(); }
    void markAllChanged() override { m_allChanged = true; }
    void setTriggerArmed(bool armed) override { m_triggerArmed = armed; }
    bool isTriggerArmed() const override { return m_triggerArmed; }
    void setStopMeasureHandle(StopMeasureHandle* handle) override { m_stopHandle = handle; }
    void resolveConflicts() override;

protected:
    virtual void settingsChanged() = 0;
    virtual std::span<const std::byte> buildRequests(bool all) = 0;
    virtual std::span<const std::byte> buildTriggerRequest() = 0;

    const asio::any_io_executor& executor() const { return m_executor; }
    void stopMeasure();
    // Joins the records into the request buffer; valid until the next call.
    std::span<const std::byte> joinRequests(const std::vector<std::span<const std::byte>>& records);

    std::vector<IConnector*> m_connectors;

private:
    asio::any_io_executor m_executor;
    StopMeasureHandle* m_stopHandle = nullptr;
    bool m_allChanged = false;
    bool m_inChange = false;
    bool m_triggerArmed = false;
    std::vector<std::byte> m_requestBuffer;
};

// Little-endian field writers of the 32-byte request records.
void putRecordField(RequestRecord& record, std::size_t offset, std::uint32_t value, int width);

} // namespace sdk
