#include <sdk/accessorydevices.h>
#include <sdk/accessoryspecs.h>
#include <sdk/devicespecregistry.h>
#include <sdk/internal/devicemanagerprivate.h>
#include <sdk/ivna.h>
#include <sdk/vnadevicefactory.h>

#include <iostream>
#include <string>

namespace sdk {

DeviceManager::DeviceManager() : DeviceManager(UsbServiceFactory{}) {}

DeviceManager::DeviceManager(const UsbServiceFactory& usbServiceFactory)
    : m_d(std::make_shared<internal::DeviceManagerPrivate>(usbServiceFactory))
{}

DeviceManager::~DeviceManager() = default;

std::unique_ptr<IVna> DeviceManager::createVna(const DeviceId& id)
{
    const DeviceSpec* spec = deviceSpecRegistry().findByModelAndRevision(id.model, id.hardwareRevision);
    if (!spec)
        return nullptr;
    // A model whose family has no device object yet cannot be driven: no analyzer object, no exception.
    if (!vnaDeviceFactory().hasCreator(spec->model)) {
        std::cerr << "Unsupported device model: " << std::string(spec->model) << std::endl;
        return nullptr;
    }
    try {
        return createVnaObject(m_d, spec, id);
    } catch (const std::exception& e) {
        std::cerr << "Creating the analyzer object failed: " << e.what() << std::endl;
        return nullptr;
    }
}

std::unique_ptr<IAcm> DeviceManager::createAcm(const DeviceId& id)
{
    const AcmCommonSpecs* specs = findAcmSpecs(id.model, id.hardwareRevision);
    if (!specs)
        return nullptr;
    return createAcmObject(m_d, specs, id);
}

std::unique_ptr<ILna> DeviceManager::createLna(const DeviceId& id)
{
    const LnaCommonSpecs* specs = findLnaSpecs(id.model);
    if (!specs)
        return nullptr;
    return createLnaObject(m_d, specs, id);
}

std::vector<DeviceInfoPtr> DeviceManager::devices() const
{
    return m_d->runOnIoThread([this] { return m_d->impl().deviceInfos(); });
}

void DeviceManager::addObserver(Observer* observer)
{
    m_d->runOnIoThread([this, observer] { m_d->impl().addObserver(observer); });
}

void DeviceManager::removeObserver(Observer* observer)
{
    m_d->runOnIoThread([this, observer] { m_d->impl().removeObserver(observer); });
}

std::set<Model> DeviceManager::supportedModels() const
{
    return sdk::supportedModels();
}

std::optional<VnaProperties> DeviceManager::vnaDeviceProperties(Model model) const
{
    const DeviceSpec* spec = deviceSpecRegistry().findLatestByModel(model);
    if (!spec)
        return std::nullopt;
    return vnaProperties(*spec);
}

std::optional<VnaProperties> DeviceManager::vnaDeviceProperties(Model model, int revision) const
{
    const DeviceSpec* spec =
        deviceSpecRegistry().findByModelAndRevision(model, static_cast<std::uint8_t>(revision));
    if (!spec)
        return std::nullopt;
    return vnaProperties(*spec);
}

} // namespace sdk
