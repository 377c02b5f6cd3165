// The service controls of the Ravuvi analyzers that the device hands out by key: the system terms and the
// memory operations (sdk/memoryoperationscontrol.h). The system terms come with the factory-correction
// subsystem; until then that control only holds what it was made with, reports itself unavailable and
// refuses its work.
#pragma once

#include <sdk/ivnacontrol.h>
#include <sdk/memoryoperationscontrol.h>
#include <sdk/systemtermscontrol.h>

#include <asio/any_io_executor.hpp>

#include <cstdint>
#include <system_error>
#include <vector>

namespace sdk {

class IVnaIO;
struct DeviceSpec;

namespace service {

class R2I4SystemTermsControl : public ISystemTermsControl,
                               public std::enable_shared_from_this<R2I4SystemTermsControl>
{
public:
    R2I4SystemTermsControl(std::uint8_t format, std::uint16_t code, asio::any_io_executor executor,
                           IVnaIO* io, const DeviceSpec* spec);
    bool isAvailable() const override { return false; }
    void addObserver(Observer* observer) override;
    void removeObserver(Observer* observer) override;
    // No plan until the binary-memory terms exist.
    FrequencyPlan frequencyPlan() const override { return {}; }
    void setTermsFormat(std::uint16_t) override {}
    // Each write is refused: its observers hear NotSupported (9), nothing is written.
    void writeTermsForPort(std::uint8_t port, sys_seconds time, double stampValue,
                           corrections::ErrorTerms terms) override;
    void writeTerms(sys_seconds time, double stampValue, FrequencyPlan plan,
                    corrections::ErrorTerms terms) override;
    void writeTerms(sys_seconds time, double stampValue, corrections::ErrorTerms terms) override;
    bool supportsCustomFrequencyPlan() const override { return false; }

    // The system-terms code of the model and revision.
    std::uint16_t code() const { return m_code; }
    // Reads the system terms from the instrument: refused (general error 5) until the terms files exist.
    std::error_code readTerms();
    std::uint8_t format() const { return m_format; }
    IVnaIO* io() const { return m_io; }
    // The device's I/O after a change (on the device executor, which is the control's).
    void setIo(IVnaIO* io) { m_io = io; }
    const DeviceSpec* spec() const { return m_spec; }

private:
    void refuse();

    std::uint8_t m_format;
    std::uint16_t m_code;
    asio::any_io_executor m_executor;
    IVnaIO* m_io;
    const DeviceSpec* m_spec;
    std::vector<Observer*> m_observers;
};

} // namespace service
} // namespace sdk
