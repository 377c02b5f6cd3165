/*
 * Owns the one selected analyzer and swaps it for another while the trigger system and the
 * channels depend on it. A request runs as a chain of asynchronous steps: the trigger system is
 * shut down and preset, the channels are cleared, then setupVna builds the new analyzer and hands
 * it to the pool, the channels and the trigger system. m_selection holds the future of that chain
 * and keeps a second one from starting beside it. Apart from this, updateSelectedVna connects the
 * selected analyzer by itself while hot plug is on, and save and recall carry the choice through
 * the settings.
 */
#include <dud/core/devices/deviceselector.h>

#include <dud/core/calibration/impedancecontroller.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/trigger/triggercontrol.h>
#include <dud/devices/deviceinfoio.h>
#include <dud/devices/devicemanager.h>
#include <dud/objkit/readsettings.h>
#include <dud/utils/futures.h>

#include <QPromise>
#include <QSet>

#include <complex>
#include <utility>
#include <vector>

namespace dud::core {

namespace {

using Step = std::function<QFuture<void>()>;

// Runs the steps one after another on the context's thread: each starts as soon as the future of
// the one before has finished (at once when it has finished already). A cancelled or failed step
// ends the chain cancelled; the later steps do not run.
void runSteps(std::shared_ptr<std::vector<Step>> steps, std::size_t index, QFuture<void> previous,
              QObject* context, std::shared_ptr<QPromise<void>> promise)
{
    const auto proceed = [steps, index, context, promise](QFuture<void> finished) {
        if (finished.isCanceled() || utils::hasException(finished)) {
            // Finishing alone would look like success, so the future is cancelled first.
            promise->future().cancel();
            promise->finish();
            return;
        }
        // With three steps, index 0 to 2 each start one, and the call with index 3 finds none left
        // and finishes the promise.
        if (index >= steps->size()) {
            promise->finish();
            return;
        }
        // The step is started here, while the arguments are evaluated; its future becomes the one
        // the next round waits for.
        runSteps(steps, index + 1, (*steps)[index](), context, promise);
    };
    if (previous.isFinished()) {
        proceed(previous);
        return;
    }
    utils::onFinished(previous, context, [proceed, previous] { proceed(previous); });
}

} // namespace

DeviceSelector::DeviceSelector(ChannelController* channelController, TriggerControl* triggerControl,
                               devices::DeviceManager* deviceManager,
                               IImpedanceController* impedanceController, QObject* parent)
    : QObject(parent), m_deviceManager(deviceManager), m_channelController(channelController),
      m_triggerControl(triggerControl), m_impedanceController(impedanceController),
      m_pool(std::make_unique<devices::DevicePool>()), m_selection(utils::canceledFuture()),
      m_devicesList(std::make_unique<devices::VnaDeviceList>(deviceManager, this))
{
    // Both events can make an automatic connection possible: hot plug being switched on, and
    // another analyzer being selected.
    connect(this, &DeviceSelector::hotPlugVnaEnabledChanged, this, &DeviceSelector::updateSelectedVna);
    connect(this, &DeviceSelector::selectedVnaChanged, this, &DeviceSelector::updateSelectedVna);
}

DeviceSelector::~DeviceSelector()
{
    // The program stops the trigger system before the selector goes; a selector destroyed without
    // that step makes the trigger system let its pool go first, so that no batch sweeps on it after.
    if (m_triggerControl)
        m_triggerControl->releasePool(m_pool.get());
    // The pool holds a bare pointer to the analyzer, so it has to let go before m_vna is
    // destroyed.
    m_pool->setVna(nullptr);
    m_devicesList.reset();
    m_vna.reset();
}

void DeviceSelector::initialize()
{
    // The first analyzer is a simulated one, set up directly without the chain. Without a device
    // manager or a simulation, nothing is selected.
    const devices::IDeviceInfo* demo = m_deviceManager ? m_deviceManager->anyDemoInfo() : nullptr;
    if (demo == nullptr)
        return;
    setupVna(demo->clone());
}

// The future is dropped here; success still shows through selectedVnaChanged, which a failed
// selection does not emit.
void DeviceSelector::requestSelectVna(const devices::IDeviceInfo* devInfo)
{
    requestSelectVnaImpl(devInfo);
}

// The returned future finishes once connectDevice has been called; it does not tell whether the
// connection was made.
QFuture<void> DeviceSelector::requestSelectVnaAndConnect(const devices::IDeviceInfo* devInfo)
{
    QFuture<void> selection = requestSelectVnaImpl(devInfo);
    if (selection.isFinished()) {
        connectSelectedVna();
        return utils::readyFuture();
    }
    // QPromise cannot be copied, so the callback shares ownership of it and keeps it alive until
    // the selection ends.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    utils::onFinished(selection, this, [this, promise] {
        connectSelectedVna();
        promise->finish();
    });
    return promise->future();
}

namespace {
// Two simulated analyzers of one name and serial number with different limits are two analyzers:
// selecting the second replaces the first.
bool isOtherSimulation(const devices::IDeviceInfo& a, const devices::IDeviceInfo& b)
{
    // The casts give null for a real analyzer, so a pair with at least one real analyzer is never
    // taken for two simulations.
    const auto* first = dynamic_cast<const devices::DemoVnaDeviceInfo*>(&a);
    const auto* second = dynamic_cast<const devices::DemoVnaDeviceInfo*>(&b);
    return first && second &&
           (first->constraints() != second->constraints() || first->withOptions() != second->withOptions());
}
} // namespace

QFuture<void> DeviceSelector::requestSelectVnaImpl(const devices::IDeviceInfo* info)
{
    if (info == nullptr)
        return utils::readyFuture();
    // While a chain is running, a further request starts nothing: its information is ignored and
    // the caller gets the future of the running selection.
    if (!m_selection.isFinished())
        return m_selection;
    if (m_info && devices::isSamePhysicalDevice(*m_info, *info) && !isOtherSimulation(*m_info, *info))
        return utils::readyFuture();

    emit selectionStarting();
    // The steps may run after the caller has freed its information, as recall does right after the
    // call, so they work on a copy. It is shared because std::function needs a copyable callable.
    std::shared_ptr<devices::IDeviceInfo> clone = info->clone();
    auto steps = std::make_shared<std::vector<Step>>();
    steps->push_back(
        [this] { return m_triggerControl ? m_triggerControl->requestPreset() : utils::readyFuture(); });
    steps->push_back(
        [this] { return m_channelController ? m_channelController->requestClear() : utils::readyFuture(); });
    // setupVna takes ownership of what it gets, hence a second copy. When it fails, the cancelled
    // future makes runSteps end the whole selection as cancelled.
    steps->push_back([this, clone] {
        if (setupVna(clone->clone()))
            return utils::readyFuture();
        restorePrevious();
        return utils::canceledFuture();
    });
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    // Stored before the first step starts, so a request made from within a step already finds a
    // selection under way.
    m_selection = promise->future();
    const QFuture<void> first = m_triggerControl ? m_triggerControl->deinitalize() : utils::readyFuture();
    runSteps(steps, 0, first, this, promise);
    return m_selection;
}

// Returns false with the old analyzer untouched when the new one cannot be created; past that
// point the swap cannot fail halfway through a return.
bool DeviceSelector::setupVna(std::unique_ptr<devices::IDeviceInfo> info)
{
    if (!info || !m_deviceManager)
        return false;
    // An information the device layer cannot open leaves the selection as it is.
    std::unique_ptr<devices::VnaBase> vna = m_deviceManager->createVna(*info);
    if (!vna)
        return false;

    // Emitted while the old analyzer still exists, so listeners can let go of it.
    emit selectedVnaAboutToBeChanged();
    m_pool->setVna(nullptr);
    // The move leaves m_vna null before the old analyzer is destroyed, so a slot running during
    // its destruction sees no analyzer instead of a dying one.
    std::unique_ptr<devices::VnaBase> old = std::move(m_vna);
    old.reset();

    m_info = std::move(info);
    m_vna = std::move(vna);
    const devices::DeviceConstraints constraints = m_vna->constraints();
    m_pool->setVna(m_vna.get());
    // A port count of 0 is raised to max(0, 1) = 1, while 4 stays 4. The reference impedance
    // becomes a complex number with no imaginary part, so 50 turns into 50 + 0i.
    if (m_impedanceController)
        m_impedanceController->resetImpedances(std::max(constraints.portsCount(), 1),
                                               std::complex<double>(constraints.referenceImpedance(), 0.0));
    if (m_channelController)
        m_channelController->setup(m_vna->measurePlanFactory(), constraints);
    // This has to come before selectedVnaChanged: it records the starting state that the first
    // state change is compared with.
    setupConnections(m_vna.get());
    emit selectedVnaChanged();
    // The trigger system comes last, when the pool holds the analyzer and the channels are set up.
    initTrigger();
    return true;
}

void DeviceSelector::restorePrevious()
{
    // The chain stopped the trigger system and cleared the channels for nothing: the previous
    // analyzer gets them back.
    if (!m_vna)
        return;
    // The pool needs no step here, because a failed setupVna returns before it touches the pool.
    if (m_channelController)
        m_channelController->setup(m_vna->measurePlanFactory(), m_vna->constraints());
    initTrigger();
}

void DeviceSelector::setupConnections(devices::VnaBase* vna)
{
    m_devicesList->setSelectedInfo(m_info.get());
    if (vna == nullptr)
        return;
    m_selectedState = vna->connectionState();
    m_devicesList->setSelectedState(m_selectedState);
    // Qt drops this connection when the analyzer is destroyed, so replacing the analyzer needs no
    // disconnect.
    connect(vna, &devices::VnaBase::connectionStateChanged, this, [this, vna] {
        const devices::VnaBase::ConnectionState state = vna->connectionState();
        // The new state is stored even when the slot returns early below, so the next change is
        // compared with the latest state. Connecting to Available stops here; a change to
        // Available from a state not listed goes on to updateSelectedVna.
        const devices::VnaBase::ConnectionState previous = std::exchange(m_selectedState, state);
        m_devicesList->setSelectedState(state);
        // Available again after a connection attempt or a connection (a failed connect, a lost or
        // closed connection): tried again only on a new plug event or a user request, never in a loop.
        if (previous == devices::VnaBase::Connecting || previous == devices::VnaBase::Connected ||
            previous == devices::VnaBase::Disconnecting)
            return;
        updateSelectedVna();
    });
    connect(vna, &devices::VnaBase::constraintsUpdated, this, [this, vna] {
        if (m_channelController)
            m_channelController->updateConstraints(vna->constraints());
    });
}

void DeviceSelector::updateSelectedVna()
{
    if (!m_vna || !m_hotPlugVnaEnabled || m_vna->connectionState() != devices::VnaBase::Available)
        return;
    // The queued call runs from the event loop, after setupVna has also initialized the trigger
    // system, and Qt discards it if the analyzer is destroyed first. The method is found by its
    // name at run time, so renaming it would not break the build.
    QMetaObject::invokeMethod(m_vna.get(), "connectDevice", Qt::QueuedConnection);
}

void DeviceSelector::connectSelectedVna()
{
    if (m_vna)
        m_vna->connectDevice();
}

void DeviceSelector::disconnectSelectedVna()
{
    // Hot plug goes off first, so that plugging the analyzer in again does not undo the
    // disconnection.
    setHotPlugVnaEnabled(false);
    if (m_vna)
        m_vna->disconnectDevice();
}

bool DeviceSelector::hasFeature(VnaCapabilities::DeviceFeature feature) const
{
    // Without an analyzer, each feature counts as present.
    return !m_vna || VnaCapabilities::hasFeature(m_vna->modelName(), feature);
}

void DeviceSelector::addToFavorites(const devices::IDeviceInfo* devInfo)
{
    m_devicesList->addToFavorite(devInfo);
}

void DeviceSelector::removeFromFavorites(const devices::IDeviceInfo* devInfo)
{
    m_devicesList->removeFromFavorite(devInfo);
}

void DeviceSelector::setHotPlugVnaEnabled(bool enabled)
{
    if (m_hotPlugVnaEnabled == enabled)
        return;
    m_hotPlugVnaEnabled = enabled;
    // Sent for switching off too; updateSelectedVna then returns at once, as the flag is already
    // false.
    emit hotPlugVnaEnabledChanged();
}

void DeviceSelector::initTrigger()
{
    if (m_triggerControl)
        m_triggerControl->initialize(not_null<devices::IDevicePool*>(m_pool.get()));
}

void DeviceSelector::save(QSettings& settings) const
{
    settings.setValue(QStringLiteral("hot_plug_vna_enabled"), m_hotPlugVnaEnabled);
    if (m_info) {
        settings.beginGroup(QStringLiteral("device_info"));
        devices::DeviceInfoIO::save(*m_info, settings);
        settings.endGroup();
    }
    settings.beginGroup(QStringLiteral("devices_list"));
    m_devicesList->save(settings);
    settings.endGroup();
}

QFuture<void> DeviceSelector::recall(objkit::ReadSettings settings)
{
    if (!settings)
        return utils::readyFuture();
    QSettings& stored = settings.settings();
    if (stored.childGroups().contains(QStringLiteral("devices_list"))) {
        stored.beginGroup(QStringLiteral("devices_list"));
        m_devicesList->recall(stored);
        stored.endGroup();
    }
    // Read before hot plug is switched off below, because the current flag is the default for a
    // missing key: with the flag on and no key the result is true, whereas afterwards it would be
    // false.
    const bool hotPlug =
        objkit::readBool(stored, QStringLiteral("hot_plug_vna_enabled"), m_hotPlugVnaEnabled);
    // Keeps selectedVnaChanged from connecting the analyzer in the middle of the recall. Setting
    // the recalled value at the end triggers the connection if it is true.
    setHotPlugVnaEnabled(false);

    std::unique_ptr<devices::IDeviceInfo> info;
    {
        objkit::ReadSettings group(stored, QStringLiteral("device_info"));
        if (group)
            info = devices::DeviceInfoIO::recall(group, m_deviceManager);
    }
    const QFuture<void> selection = info ? requestSelectVnaImpl(info.get()) : utils::readyFuture();
    info.reset();
    if (selection.isFinished()) {
        setHotPlugVnaEnabled(hotPlug);
        return utils::readyFuture();
    }
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    utils::onFinished(selection, this, [this, hotPlug, promise] {
        setHotPlugVnaEnabled(hotPlug);
        promise->finish();
    });
    return promise->future();
}

} // namespace dud::core

#include <dud/core/devices/moc_deviceselector.cpp>
