// The encoder control of the FY analyzers: the instrument's pulse counter with its start value and step
// (encoder request 0x22), and an enable flag that the control keeps and reports to its observers.
#pragma once

#include <sdk/ivnacontrol.h>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace sdk {

class IVnaIO;

inline constexpr Key kEncoderControlKey = 0x6b34524bc5f568f6ULL;

class IEncoderControl : public IVnaControl
{
public:
    class Observer
    {
    public:
        virtual ~Observer() = default;
        virtual void enabledChanged(bool enabled) = 0;
    };

    virtual void addObserver(Observer* observer) = 0;
    virtual void removeObserver(Observer* observer) = 0;
    virtual bool enabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual std::int16_t start() const = 0;
    virtual void setStart(std::int16_t value) = 0;
    virtual std::int16_t step() const = 0;
    virtual void setStep(std::int16_t value) = 0;
    virtual std::int16_t counter() = 0;
    virtual void reset() = 0;
};

// Without an I/O nothing is sent, the setters do nothing and the counter reads 0. Start and step are
// cached before their request goes out: the same value again sends nothing.
class EncoderControlImpl final : public IEncoderControl, public std::enable_shared_from_this<EncoderControlImpl>
{
public:
    EncoderControlImpl(asio::any_io_executor executor, IVnaIO* io);

    // Whether the control holds an I/O (asked on the device thread).
    bool isAvailable() const override;
    // Each observer once; null is ignored. Asynchronous.
    void addObserver(Observer* observer) override;
    void removeObserver(Observer* observer) override;
    bool enabled() const override;
    // A new value is stored and told to every observer, in order. Asynchronous.
    void setEnabled(bool enabled) override;
    std::int16_t start() const override;
    void setStart(std::int16_t value) override;
    std::int16_t step() const override;
    void setStep(std::int16_t value) override;
    // The instrument's counter; 0 without an I/O or when the request fails.
    std::int16_t counter() override;
    void reset() override;

    // The device's I/O after a change (asynchronous).
    void setIo(IVnaIO* io);

    static constexpr std::uint8_t kReset = 0;
    static constexpr std::uint8_t kStart = 1;
    static constexpr std::uint8_t kStep = 2;
    static constexpr std::uint8_t kCounter = 3;

private:
    // Sends one command; an exception of the transfer is written to the error stream.
    asio::awaitable<void> command(std::uint8_t command, std::uint16_t argument);
    void sendCached(std::int16_t EncoderControlImpl::*cache, std::uint8_t command, std::int16_t value);

    asio::any_io_executor m_executor;
    IVnaIO* m_io;
    std::vector<Observer*> m_observers;
    bool m_enabled = false;
    std::int16_t m_start = 1;
    std::int16_t m_step = 1;
};

} // namespace sdk
