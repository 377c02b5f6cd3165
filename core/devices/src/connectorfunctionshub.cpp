#include <dud/core/devices/connectorfunctionshub.h>

#include <dud/devices/vnabase.h>

namespace dud::core {

ConnectorFunctionsHub::ConnectorFunctionsHub(QObject* parent) : QObject(parent) {}

ConnectorFunctionsHub::~ConnectorFunctionsHub() = default;

void ConnectorFunctionsHub::setCurrentDevice(devices::VnaBase* vna)
{
    m_device = vna;
}

devices::VnaBase* ConnectorFunctionsHub::currentDevice() const
{
    return static_cast<devices::VnaBase*>(m_device.data());
}

} // namespace dud::core
