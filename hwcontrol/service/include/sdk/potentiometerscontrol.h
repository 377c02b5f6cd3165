// The digital potentiometers of the VU371 and Vi4817 analyzers: their lists, and the control that reads
// their stored values and writes their working and stored values with the potentiometer request.
#pragma once

#include <sdk/ivnacontrol.h>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

namespace sdk {

class IVnaIO;

namespace service {

inline constexpr Key kPotentiometersControlKey = 0x88798a0ea0bfe22bULL;

// One potentiometer: its chip (the request index), its wiper (1: the chip's second wiper), its name and
// the limits of its value.
struct Potentiometer
{
    std::uint16_t chip = 0;
    std::uint8_t wiper = 0;
    const char* name = "";
    std::int32_t minValue = 0;
    std::int32_t maxValue = 255;
};

inline constexpr Potentiometer kVU371Potentiometers[] = {
    {0, 0, "Reference oscillator frequency", 0, 255},
};

inline constexpr Potentiometer kVi4817Potentiometers[] = {
    {0, 1, "Reference oscillator (U4)", 0, 255},     {1, 0, "Mixer DC offset, ch T1 (U1.0)", 0, 255},
    {1, 1, "Mixer DC offset, ch T1 (U1.1)", 0, 255}, {2, 0, "Mixer DC offset, ch R1 (U2.0)", 0, 255},
    {2, 1, "Mixer DC offset, ch R1 (U2.1)", 0, 255}, {3, 0, "Mixer DC offset, ch T2 (U3.0)", 0, 255},
    {3, 1, "Mixer DC offset, ch T2 (U3.1)", 0, 255},
};

class IPotentiometersControl : public IVnaControl
{
public:
    using ReadCallback = std::function<void(int, std::error_code)>;
    using WriteCallback = std::function<void(std::error_code)>;

    virtual std::vector<Potentiometer> potentiometers() const = 0;
    // Each starts its work on the device thread and returns; the callback runs once there with the outcome.
    virtual void readFromEeprom(std::size_t index, ReadCallback done) = 0;
    virtual void writeToRam(std::size_t index, int value, WriteCallback done) = 0;
    virtual void writeToEeprom(std::size_t index, int value, WriteCallback done) = 0;
};

class PotentiometersControlImpl final : public IPotentiometersControl,
                                        public std::enable_shared_from_this<PotentiometersControlImpl>
{
public:
    PotentiometersControlImpl(asio::any_io_executor executor, IVnaIO* io, std::span<const Potentiometer> list);

    // Whether the control holds an I/O (asked on the device thread).
    bool isAvailable() const override;
    std::vector<Potentiometer> potentiometers() const override { return m_list; }
    // No I/O, or an index outside the list: std::errc::not_connected and nothing is sent.
    void readFromEeprom(std::size_t index, ReadCallback done) override;
    // The value is clamped to the entry's limits taken into 0..255.
    void writeToRam(std::size_t index, int value, WriteCallback done) override;
    void writeToEeprom(std::size_t index, int value, WriteCallback done) override;

    // The device's I/O after it attached one (stored on the device thread; the caller waits).
    void setIo(IVnaIO* io);

    // The byte a write sends for the value.
    static std::uint8_t clampedValue(const Potentiometer& entry, int value);

private:
    asio::awaitable<void> read(std::size_t index, ReadCallback done);
    asio::awaitable<void> write(std::size_t index, int value, bool stored, WriteCallback done);

    asio::any_io_executor m_executor;
    IVnaIO* m_io;
    std::vector<Potentiometer> m_list;
};

} // namespace service
} // namespace sdk
