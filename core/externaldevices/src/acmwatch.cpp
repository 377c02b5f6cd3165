/*
 * Creates a device watcher asynchronously and keeps one observer registered on it until stop()
 * runs or a later start() delivers its result.
 */
#include <dud/core/externaldevices/acmwatch.h>

#include <dud/utils/futures.h>

namespace dud::core {

void AcmWatch::start(AcmDeviceAssociation device, QObject* context, Observer* observer,
                     std::function<void()> onReady)
{
    if (!device)
        return;
    using Watcher = std::unique_ptr<devices::IAcmDevice::IWatcher>;
    utils::onFinished(device->createWatcher(), context,
                      [this, observer, onReady = std::move(onReady)](QFuture<Watcher> done) {
                          if (done.isCanceled() || done.resultCount() == 0)
                              return;
                          // Ends an earlier watch first, so its observer is removed before
                          // m_watcher is replaced.
                          stop();
                          m_watcher = done.takeResult();
                          if (!m_watcher)
                              return;
                          m_observer = observer;
                          m_watcher->addObserver(observer);
                          // Called after registration, so a change during the caller's first read
                          // still reaches the observer.
                          if (onReady)
                              onReady();
                      });
}

void AcmWatch::stop()
{
    if (m_watcher && m_observer)
        m_watcher->removeObserver(m_observer);
    m_observer = nullptr;
    m_watcher.reset();
}

} // namespace dud::core
