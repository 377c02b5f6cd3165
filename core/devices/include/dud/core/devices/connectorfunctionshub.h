// The rear-panel connector functions of the selected analyzer.
#pragma once

#include <QObject>
#include <QPointer>

namespace dud::devices {
class VnaBase;
}

namespace dud::core {

class ConnectorFunctionsHub : public QObject
{
    Q_OBJECT

public:
    ConnectorFunctionsHub() : ConnectorFunctionsHub(nullptr) {}
    explicit ConnectorFunctionsHub(QObject* parent);
    ~ConnectorFunctionsHub() override;

    // Switches every connector function to the analyzer, or to none (null).
    void setCurrentDevice(devices::VnaBase* vna);
    devices::VnaBase* currentDevice() const;

private:
    QPointer<QObject> m_device;
};

} // namespace dud::core
