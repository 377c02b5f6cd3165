// What the FY service controls that rewrite the calibration flash image have in common: the device's executor
// and I/O, the power module whose tables fill the image's other blocks, the device's queue of image writes (so
// the saves of its controls run one after another), and the write observers, added and removed on the device
// thread and notified from a copy of their list.
#pragma once

#include <sdk/executesync.h>
#include <sdk/writequeue.h>

#include <asio/any_io_executor.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace sdk {

class FyPowerModule;
class IVnaIO;

namespace service {

template <class Interface, class Derived>
class FyImageControlBase : public Interface, public std::enable_shared_from_this<Derived>
{
public:
    using Observer = typename Interface::Observer;

    bool isAvailable() const override
    {
        return executeSync(m_executor, this->weak_from_this(), [this] { return m_io != nullptr; });
    }
    void addObserver(Observer* observer) override
    {
        executeSync(m_executor, this->weak_from_this(), [this, observer] { m_observers.push_back(observer); });
    }
    void removeObserver(Observer* observer) override
    {
        executeSync(m_executor, this->weak_from_this(), [this, observer] { std::erase(m_observers, observer); });
    }
    // The device's I/O after an attach or a detach (synchronous on the device executor).
    void setIo(IVnaIO* io)
    {
        executeSync(m_executor, this->weak_from_this(), [this, io] { m_io = io; });
    }

protected:
    // `powerModule` is the device's and outlives the control's saves; without `writes` the control keeps a
    // queue of its own.
    FyImageControlBase(asio::any_io_executor executor, IVnaIO* io, const FyPowerModule* powerModule,
                       std::shared_ptr<WriteQueue> writes)
        : m_executor(std::move(executor)), m_io(io), m_powerModule(powerModule),
          m_writes(writes ? std::move(writes) : std::make_shared<WriteQueue>(m_executor))
    {}

    void notify(const std::function<void(Observer*)>& notification) const
    {
        const std::vector<Observer*> observers = m_observers;
        for (Observer* observer : observers)
            notification(observer);
    }

    asio::any_io_executor m_executor;
    IVnaIO* m_io;
    const FyPowerModule* m_powerModule;
    std::shared_ptr<WriteQueue> m_writes;
    std::vector<Observer*> m_observers;
};

} // namespace service
} // namespace sdk
