// The system-terms control of the Ravuvi and ZE3146 analyzers, which keep their factory terms in a fixed
// layout of their binary memory: at the address stored at 4, a CRC-protected header with one entry per
// port, then per port a CRC-protected block of single-precision terms over the model's factory plan.
#pragma once

#include <sdk/systemtermscontrol.h>
#include <sdk/vnabinarymemory.h>
#include <sdk/writequeue.h>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace sdk {

class IVnaIO;
struct DeviceSpec;

namespace service {

// The terms header of a model with `ports` ports: format, plan index, maximum frequency in MHz, then per
// port the written flag, the date and time texts and the stamp value; 25·ports + 8 bytes before its CRC-32.
struct R2I4TermsHeader
{
    std::uint16_t format = 0;
    std::uint16_t planIndex = 0;
    std::uint32_t maxFrequencyMHz = 0;
    std::vector<std::uint8_t> written;
    std::vector<std::string> date; // "{:%Y/%m/%d}", 10 characters
    std::vector<std::string> time; // "{:%H:%M:%S}", 8 characters
    std::vector<std::uint16_t> stampValue;

    static std::size_t size(std::size_t ports) { return 25 * ports + 8; }
    // A header of `ports` entries without terms.
    static R2I4TermsHeader reset(std::uint16_t format, std::uint16_t planIndex, std::uint32_t maxFrequencyMHz,
                                 std::size_t ports);
    // From the bytes before the CRC.
    static R2I4TermsHeader parse(std::span<const std::uint8_t> bytes, std::size_t ports);
    // The bytes followed by their CRC-32.
    std::vector<std::uint8_t> serialize() const;
};

class R2I4SystemTermsControl final : public ISystemTermsControl,
                                     public std::enable_shared_from_this<R2I4SystemTermsControl>
{
public:
    R2I4SystemTermsControl(std::uint16_t termsFormat, std::uint16_t planIndex, asio::any_io_executor executor,
                           IVnaIO* io, const DeviceSpec* deviceSpec);

    bool isAvailable() const override;
    void addObserver(Observer* observer) override;
    void removeObserver(Observer* observer) override;
    FrequencyPlan frequencyPlan() const override;
    void setTermsFormat(std::uint16_t format) override;
    void writeTermsForPort(std::uint8_t port, sys_seconds time, double stampValue,
                           corrections::ErrorTerms terms) override;
    // Not supported: NotSupported (9).
    void writeTerms(sys_seconds time, double stampValue, FrequencyPlan plan,
                    corrections::ErrorTerms terms) override;
    void writeTerms(sys_seconds time, double stampValue, corrections::ErrorTerms terms) override;
    bool supportsCustomFrequencyPlan() const override { return false; }

    // The model's factory plan index.
    std::uint16_t code() const { return m_planIndex; }
    // The device's I/O after an attach or a detach, and the one held (synchronous on the device executor).
    void setIo(IVnaIO* io);
    IVnaIO* io() const;

private:
    struct Write
    {
        std::vector<std::uint8_t> ports; // empty: every port of the model
        sys_seconds time;
        double stampValue = 0;
        corrections::ErrorTerms terms;
    };
    std::unique_ptr<IVnaBinaryMemory> createMemoryIO() const;
    void enqueue(Write write);
    asio::awaitable<void> runWrite(Write write);
    asio::awaitable<void> writeTermsForPorts(const std::vector<std::uint8_t>& ports, sys_seconds time,
                                             double stampValue, const corrections::ErrorTerms& terms);
    bool checkPortTerms(const corrections::ErrorTerms& terms, int port, std::size_t requiredPoints) const;
    std::size_t planPoints() const;
    void post(std::function<void(Observer*)> notification);
    void postError(SystemTermsError error);

    asio::any_io_executor m_executor;
    const DeviceSpec* m_deviceSpec;
    IVnaIO* m_io;
    std::uint16_t m_planIndex;
    std::uint16_t m_termsFormat;
    std::vector<Observer*> m_observers;
    // The control's writes, one after another; each queued write holds the control.
    std::shared_ptr<WriteQueue> m_writes;
};

} // namespace service
} // namespace sdk
