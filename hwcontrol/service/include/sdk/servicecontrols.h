// The service controls of the Ravuvi analyzers that the device hands out by key: the system terms and the
// memory operations (sdk/memoryoperationscontrol.h). The system terms come with the factory-correction
// subsystem; until then that control only holds what it was made with, reports itself unavailable and
// refuses its work.
#pragma once

#include <sdk/ivnacontrol.h>
#include <sdk/memoryoperationscontrol.h>

#include <asio/any_io_executor.hpp>

#include <cstdint>
#include <system_error>

namespace sdk {

class IVnaIO;
struct DeviceSpec;

namespace service {

inline constexpr Key kSystemTermsControlKey = 0x1e7084d947290478ULL;

class ISystemTermsControl : public virtual IVnaControl
{
public:
    // The system-terms code of the model and revision.
    virtual std::uint16_t code() const = 0;
    // Reads the system terms from the instrument: refused (general error 5) until the terms files exist.
    virtual std::error_code readTerms() = 0;
};

class R2I4SystemTermsControl : public ISystemTermsControl
{
public:
    R2I4SystemTermsControl(std::uint8_t format, std::uint16_t code, asio::any_io_executor executor,
                           IVnaIO* io, const DeviceSpec* spec);
    bool isAvailable() const override { return false; }
    std::uint16_t code() const override { return m_code; }
    std::error_code readTerms() override;
    std::uint8_t format() const { return m_format; }
    IVnaIO* io() const { return m_io; }
    // The device's I/O after a change (on the device executor, which is the control's).
    void setIo(IVnaIO* io) { m_io = io; }
    const DeviceSpec* spec() const { return m_spec; }

private:
    std::uint8_t m_format;
    std::uint16_t m_code;
    asio::any_io_executor m_executor;
    IVnaIO* m_io;
    const DeviceSpec* m_spec;
};

} // namespace service
} // namespace sdk
