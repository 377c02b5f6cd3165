// The factory corrections of an analyzer (corrections computed from data stored in the instrument):
// which the model supports, which the stored data made available, which are switched on.
#pragma once

#include <sdk/ivnacontrol.h>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <vector>

namespace sdk {

class IVnaIO;
class VnaUsbDevice;

// A 16-bit flag set; a mask combines its bits.
enum class CorrectionFlag : std::uint16_t
{
    None = 0x0000,
    AdcLinearization = 0x0001,
    HighDynamicRange = 0x0002,
    PowerTable = 0x0004,
    PowerModule = 0x0008, // a change makes the measurement plan its sweep again
    Family = 0x0010,      // passed on to the device's power-module mode
    TraitJ = 0x0020,      // never active, never switchable
    Reserved = 0x0040,    // never active, never switchable
};

constexpr CorrectionFlag operator|(CorrectionFlag a, CorrectionFlag b)
{
    return CorrectionFlag(std::uint16_t(a) | std::uint16_t(b));
}
constexpr CorrectionFlag operator&(CorrectionFlag a, CorrectionFlag b)
{
    return CorrectionFlag(std::uint16_t(a) & std::uint16_t(b));
}
constexpr CorrectionFlag operator~(CorrectionFlag a)
{
    return CorrectionFlag(std::uint16_t(~std::uint16_t(a)));
}
constexpr bool any(CorrectionFlag mask)
{
    return std::uint16_t(mask) != 0;
}

class IFactoryCorrectionControl : public IVnaControl
{
public:
    class IObserver
    {
    public:
        virtual ~IObserver() = default;
        virtual void correctionsAvailabilityChanged() = 0;
        virtual void correctionsReset() = 0;
        virtual void correctionChanged(CorrectionFlag flag, bool on) = 0;
    };

    virtual CorrectionFlag supportedCorrections() const = 0;
    virtual CorrectionFlag availableCorrections() const = 0;
    virtual CorrectionFlag activeCorrections() const = 0;
    virtual CorrectionFlag switchableCorrections() const = 0;
    virtual void setCorrectionEnabled(CorrectionFlag flag, bool on) = 0;
    virtual void addObserver(IObserver* observer) = 0;
    virtual void removeObserver(IObserver* observer) = 0;
};

// Lives on the device executor: every operation runs there and is waited for (at once on that thread),
// except the HDR request, which is started there and not waited for.
class FactoryCorrectionControlImpl : public IFactoryCorrectionControl
{
public:
    FactoryCorrectionControlImpl(asio::any_io_executor executor, VnaUsbDevice* device,
                                 CorrectionFlag supported);

    bool isAvailable() const override;
    CorrectionFlag supportedCorrections() const override;
    CorrectionFlag availableCorrections() const override;
    CorrectionFlag activeCorrections() const override;
    CorrectionFlag switchableCorrections() const override;
    void setCorrectionEnabled(CorrectionFlag flag, bool on) override;
    void addObserver(IObserver* observer) override;
    void removeObserver(IObserver* observer) override;

    // Library side (device executor).
    void attachIo(IVnaIO* io);
    void detachDevice();
    // The mask the instrument's stored data supports; recomputes the active mask and tells observers.
    void setAvailableMask(CorrectionFlag mask);
    // Writes the HDR request for the current state of 0x0002 (nothing without I/O, device, availability
    // or threshold provider); a failed write is logged, not reported.
    asio::awaitable<void> sendHdrRequest();
    // The same for a given state: a switch sends the state it made, also when another switch follows
    // before the request is written.
    asio::awaitable<void> sendHdrRequest(bool enabled);

    static constexpr std::uint16_t kNeverSwitchable = 0x0060;

private:
    template <typename F> auto onExecutor(F f) const;
    void switchCorrection(CorrectionFlag flag, bool on);
    void notifyChanged(CorrectionFlag flag, bool on);

    asio::any_io_executor m_executor;
    VnaUsbDevice* m_device;
    IVnaIO* m_io = nullptr;
    CorrectionFlag m_supported;
    CorrectionFlag m_available = CorrectionFlag::None;
    CorrectionFlag m_active = CorrectionFlag(0x007F);
    std::vector<IObserver*> m_observers;
};

} // namespace sdk
