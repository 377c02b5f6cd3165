// The immediate-trigger control of the FY analyzers: fires the rear-panel trigger outputs named by their
// connector functions at once, with one 32-byte command on the instrument's request stream.
#pragma once

#include <sdk/ivnacontrol.h>

#include <asio/any_io_executor.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace sdk {

class IVnaIO;
class ITriggerImmediateFunction;

inline constexpr Key kTriggerImmediateControlKey = 0x9ceadf4edb7c9debULL;

class ITriggerImmediateControl : public IVnaControl
{
public:
    virtual void trigger(std::span<ITriggerImmediateFunction* const> functions) = 0;
    virtual void trigger(ITriggerImmediateFunction& function) = 0;
};

class TriggerImmediateFYControlImpl final : public ITriggerImmediateControl,
                                            public std::enable_shared_from_this<TriggerImmediateFYControlImpl>
{
public:
    TriggerImmediateFYControlImpl(asio::any_io_executor executor, IVnaIO* io);

    // Whether an I/O is attached (asked on the device thread).
    bool isAvailable() const override;
    // Bit n of the mask fires the output of connector id n; ids of 8 or more set nothing. Returns before
    // the command is written; without an I/O nothing is sent.
    void trigger(std::span<ITriggerImmediateFunction* const> functions) override;
    void trigger(ITriggerImmediateFunction& function) override;

    // The device's I/O after a change (asynchronous).
    void setIo(IVnaIO* io);

    // The command: ED FF, the mask, 29 zero bytes.
    static std::array<std::uint8_t, 32> command(std::uint8_t mask);

private:
    void send(std::uint8_t mask);

    asio::any_io_executor m_executor;
    IVnaIO* m_io;
};

} // namespace sdk
