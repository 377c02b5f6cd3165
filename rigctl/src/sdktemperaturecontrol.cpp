/*
 * Keeps a snapshot of a device temperature and a name-sorted list of module temperatures, and
 * signals when it may have changed. The SDK calls the adapter, which makes its owner read the
 * control again and emit temperaturesChanged(). The getters return copies taken under the mutex
 * without asking the SDK, so they go on giving the last snapshot while the controls are away.
 */
#include <dud/rigctl/sdktemperaturecontrol.h>

#include <algorithm>

namespace dud::devices::service {

SdkTemperatureControl::SdkObserverAdapter::SdkObserverAdapter(SdkTemperatureControl* owner) : m_owner(owner)
{}

void SdkTemperatureControl::SdkObserverAdapter::temperatureChanged()
{
    m_owner->onSdkTemperatureChanged();
}

SdkTemperatureControl::SdkTemperatureControl(ReacquiringControl<sdk::ITemperatureControl> control)
    : m_control(std::move(control)), m_adapter(std::make_unique<SdkObserverAdapter>(this))
{
    attachAdapter();
}

SdkTemperatureControl::~SdkTemperatureControl()
{
    detachAdapter();
}

double SdkTemperatureControl::temperature() const
{
    std::lock_guard guard(m_mutex);
    return m_temperature;
}

std::vector<SdkTemperatureControl::ModuleTemperature> SdkTemperatureControl::modulesTemperature() const
{
    std::lock_guard guard(m_mutex);
    return m_modules;
}

void SdkTemperatureControl::onControlsAboutToBeReleased()
{
    detachAdapter();
}

void SdkTemperatureControl::onControlsAvailable()
{
    // Runs before the signal, so a slot that calls the getters finds the refreshed values. The
    // signal goes out even if the control could not be locked.
    attachAdapter();
    emit temperaturesChanged();
}

void SdkTemperatureControl::attachAdapter()
{
    if (const auto locked = m_control.lock()) {
        // Listed once however often the controls are announced.
        locked->removeObserver(m_adapter.get());
        locked->addObserver(m_adapter.get());
        refreshSnapshot();
    }
}

void SdkTemperatureControl::detachAdapter()
{
    if (const auto locked = m_control.lock())
        locked->removeObserver(m_adapter.get());
}

void SdkTemperatureControl::onSdkTemperatureChanged()
{
    refreshSnapshot();
    emit temperaturesChanged();
}

void SdkTemperatureControl::refreshSnapshot()
{
    const auto locked = m_control.lock();
    if (!locked)
        return;
    const auto& table = locked->temperatures();
    std::vector<ModuleTemperature> modules;
    modules.reserve(table.size());
    for (const auto& [name, value] : table)
        modules.push_back({QString::fromStdString(name), double(value)});
    // Names compare by character code, so "T10" sorts before "T2".
    std::sort(modules.begin(), modules.end(),
              [](const ModuleTemperature& a, const ModuleTemperature& b) { return a.name < b.name; });
    const double device = locked->temperature();
    // Taken only once the SDK has been read and the list sorted, so getters wait just for the two
    // assignments, which replace both values together.
    std::lock_guard guard(m_mutex);
    m_modules = std::move(modules);
    m_temperature = device;
}

} // namespace dud::devices::service

#include <dud/rigctl/moc_sdktemperaturecontrol.cpp>
