// The service control of the serial number of the FY-type analyzers: the number is read through the model's
// serial reader and written into the header of the calibration flash image, which is rewritten whole from
// the device's power module.
#pragma once

#include <sdk/ivnacontrol.h>
#include <sdk/model.h>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

namespace sdk {

class FyPowerModule;
class IVnaIO;

namespace service {

class WriteQueue;

inline constexpr Key kMemorySerialNumberControlKey = 0x5c028b97cc332087ULL;

class IMemorySerialNumberControl : public virtual IVnaControl
{
public:
    class Observer
    {
    public:
        virtual ~Observer() = default;
        virtual void onWriteProgress(std::uint32_t done, std::uint32_t total) = 0;
    };
    // Each calls back once, on the device thread.
    virtual void serialNumber(std::function<void(std::uint32_t, std::error_code)> callback) = 0;
    virtual void writeSerialNumber(std::uint32_t serial, std::function<void(std::error_code)> callback) = 0;
    virtual void addObserver(Observer* observer) = 0;
    virtual void removeObserver(Observer* observer) = 0;
};

// A fresh header: 0x55 at 0, 0 at 1, 1 at 5, bytes 265 to 288 cleared; nothing else touched.
void initFlashHeader(std::span<std::uint8_t> header);
// Clears the 20 bytes at 265 and puts at most 19 characters of the text there.
void setFlashHeaderDate(std::span<std::uint8_t> header, const char* text);
// Whether the model keeps the four-block image (IF-switch tables) or the two-block one.
bool usesFourBlockImage(Model model, std::int32_t hardwareRevision);

class FyMemorySerialNumberControlImpl final
    : public IMemorySerialNumberControl,
      public std::enable_shared_from_this<FyMemorySerialNumberControlImpl>
{
public:
    // `powerModule` is the device's; it outlives the control's operations. `writes` is the device's queue of
    // image writes (none: the control keeps its own).
    FyMemorySerialNumberControlImpl(asio::any_io_executor executor, IVnaIO* io, Model model,
                                    std::int32_t hardwareRevision, const FyPowerModule* powerModule,
                                    std::shared_ptr<WriteQueue> writes = nullptr);

    bool isAvailable() const override;
    void serialNumber(std::function<void(std::uint32_t, std::error_code)> callback) override;
    void writeSerialNumber(std::uint32_t serial, std::function<void(std::error_code)> callback) override;
    void addObserver(Observer* observer) override;
    void removeObserver(Observer* observer) override;
    // The device's I/O after an attach or a detach (synchronous on the device executor).
    void setIo(IVnaIO* io);

private:
    asio::awaitable<std::error_code> writeImage(std::uint32_t serial);
    // The blocks of the image as the power module holds them now.
    std::vector<std::vector<std::uint8_t>> currentBlocks(bool fourBlocks) const;
    // Whether the power module holds anything of the instrument's image: one that has not read it yet (a
    // device not bound) holds nothing, and its empty blocks must not replace the stored ones.
    bool moduleHoldsImage(bool fourBlocks) const;

    asio::any_io_executor m_executor;
    IVnaIO* m_io;
    Model m_model;
    std::int32_t m_hardwareRevision;
    const FyPowerModule* m_powerModule;
    std::vector<Observer*> m_observers;
    // The device's queue of image writes: saves of its FY controls run one after another.
    std::shared_ptr<WriteQueue> m_writes;
};

} // namespace service
} // namespace sdk
