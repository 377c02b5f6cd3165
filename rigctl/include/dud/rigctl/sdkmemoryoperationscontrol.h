// The binary memory over the SDK's memory-operations control, with the relay of its progress reports.
#pragma once

#include <dud/devices/icontrollifecycleobserver.h>
#include <dud/devices/reacquiringcontrol.h>
#include <dud/rigctl/imemoryoperationscontrol.h>

#include <sdk/memoryoperationscontrol.h>

#include <memory>
#include <mutex>
#include <vector>

namespace dud::devices::service {

// Hands the SDK's progress reports, on the device thread, to the device layer's observers.
class SdkMemoryOperationsObserver : public sdk::service::IMemoryOperationsControl::IObserver
{
public:
    // The SDK gives done before total, but Progress declares total first. Both are 32-bit, so a
    // swap would compile: done 25 of total 100 has to become total = 100, done = 25.
    void onReadProgress(std::uint32_t done, std::uint32_t total) override;
    void onWriteProgress(std::uint32_t done, std::uint32_t total) override;
    void onEraseProgress(std::uint32_t done, std::uint32_t total) override;
    void onIntegrityCheckProgress(std::uint32_t done, std::uint32_t total) override;

    void add(IMemoryOperationsControl::IObserver* observer);
    void remove(IMemoryOperationsControl::IObserver* observer);

private:
    // Takes the counts in the SDK's order, done first.
    template <class Notify> void relay(std::uint32_t done, std::uint32_t total, Notify notify);

    // Guards m_observers, since reports come on the device thread while add and remove can be
    // called from another. It is not recursive: code holding it must not lock it again.
    std::mutex m_mutex;
    // Raw pointers, so an observer has to be removed before it is destroyed. A vector keeps
    // duplicates, which the interface's rule of two reports for an observer added twice depends
    // on; a set would break it.
    std::vector<IMemoryOperationsControl::IObserver*> m_observers;
};

class SdkMemoryOperationsControl : public IMemoryOperationsControl, public IControlLifecycleObserver
{
public:
    explicit SdkMemoryOperationsControl(ReacquiringControl<sdk::service::IMemoryOperationsControl> control);
    ~SdkMemoryOperationsControl() override;

    std::expected<std::vector<std::byte>, Error> read() override;
    std::expected<void, Error> write(const std::vector<std::byte>& data) override;
    std::expected<void, Error> erase() override;
    std::expected<void, Error> integrityCheck() override;
    void addObserver(IObserver* observer) override;
    void removeObserver(IObserver* observer) override;

    void onControlsAboutToBeReleased() override;
    void onControlsAvailable() override;

private:
    ReacquiringControl<sdk::service::IMemoryOperationsControl> m_control;
    // Held by pointer, so its address stays fixed for as long as it lives. Declared after
    // m_control and therefore destroyed before it.
    std::unique_ptr<SdkMemoryOperationsObserver> m_observer;
};

} // namespace dud::devices::service
