// The reference connector functions of the selected analyzer, with their settings remembered per
// physical analyzer and put back whenever it becomes ready.
#pragma once

#include <dud/core/devices/connectorfunctions.h>
#include <dud/utils/activities.h>

#include <QHash>
#include <QObject>
#include <QSettings>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace dud::devices {
class VnaBase;
}

namespace dud::core {

class ConnectorFunctionsHub : public QObject
{
    Q_OBJECT
    Q_PROPERTY(dud::core::ReferenceInFunction* referenceIn READ referenceIn NOTIFY functionsChanged)
    Q_PROPERTY(
        dud::core::ReferenceInRouteFunction* referenceInRoute READ referenceInRoute NOTIFY functionsChanged)
    Q_PROPERTY(dud::core::ReferenceOutFunction* referenceOut READ referenceOut NOTIFY functionsChanged)
    Q_PROPERTY(dud::core::ReferenceOutSwitchableFunction* referenceOutSwitchable READ referenceOutSwitchable
                   NOTIFY functionsChanged)

public:
    using FunctionType = ConnectorFunctionBase::FunctionType;

    // One function's remembered settings. Type and port together are what findFunctionState takes
    // to look an entry up. The port default of 0 is also what ConnectorFunctionBase::portIndex
    // returns without a function, so 0 alone does not prove that a port was recorded.
    struct FunctionState
    {
        FunctionType type = FunctionType::Unknown;
        quint32 portIndex = 0;
        bool enabled = false;
        // Room for settings that only some types have. The enabled flag has a field of its own; a
        // value such as the route of ReferenceInRouteFunction has none and fits only here.
        QVariantMap extras;
    };
    struct DeviceState
    {
        QList<FunctionState> functions;
    };
    static constexpr int historyLimit = 5;

    ConnectorFunctionsHub() : ConnectorFunctionsHub(nullptr) {}
    explicit ConnectorFunctionsHub(QObject* parent);
    ~ConnectorFunctionsHub() override;

    // Switches to the analyzer, or to none (null); stored settings wait until it is ready.
    void setCurrentDevice(devices::VnaBase* vna);
    devices::VnaBase* currentDevice() const { return m_device; }
    void rebuildFromConnectors();

    // This and the next three getters return null while no such function is held. The hub keeps
    // ownership, so a caller must not hold the pointer across functionsChanged. The objects have
    // no QObject parent: reading them as properties leaves them with C++, but returning them from
    // an invokable method would hand them to the QML engine.
    ReferenceInFunction* referenceIn() const { return m_referenceIn.get(); }
    ReferenceInRouteFunction* referenceInRoute() const { return m_referenceInRoute.get(); }
    ReferenceOutFunction* referenceOut() const { return m_referenceOut.get(); }
    ReferenceOutSwitchableFunction* referenceOutSwitchable() const { return m_referenceOutSwitchable.get(); }

    // Group "connector_functions" in the caller's group.
    void save(QSettings& settings) const;
    void recall(QSettings& settings);

    QString deviceKey() const { return m_deviceKey; }
    QStringList deviceHistory() const { return m_deviceHistory; }
    // A reference to the live table, not a copy, so its contents can change under a caller that
    // keeps it.
    const QHash<QString, DeviceState>& states() const { return m_states; }
    static QString makeDeviceKey(const devices::VnaBase* vna);

    Q_INVOKABLE void logConnectorFunctions() const;

signals:
    void functionsChanged();

private:
    void rebuildAndApply();
    void clearFunctions();
    void attachFunctionSignals();
    void captureCurrentState() const;
    void applyStateToFunctions();
    const FunctionState* findFunctionState(const DeviceState& state, FunctionType type, uint portIndex) const;
    void refreshDeviceKey();
    void replacePreviousDeviceKey(const QString& key);
    void trackDeviceHistory(const QString& key);

    // A plain pointer that is not owned and does not turn null by itself when the analyzer is
    // destroyed, so the hub has to be given another device, or null, before that happens.
    devices::VnaBase* m_device = nullptr;
    QString m_deviceKey;
    std::unique_ptr<ReferenceInFunction> m_referenceIn;
    std::unique_ptr<ReferenceInRouteFunction> m_referenceInRoute;
    std::unique_ptr<ReferenceOutFunction> m_referenceOut;
    std::unique_ptr<ReferenceOutSwitchableFunction> m_referenceOutSwitchable;
    // Handles for undoing the connections to one device. A default-constructed handle is simply
    // not connected, and disconnecting it does nothing.
    QMetaObject::Connection m_stateConnection;
    QMetaObject::Connection m_controlsConnection;
    // Mutable so that const methods, such as captureCurrentState, may write to it.
    mutable QHash<QString, DeviceState> m_states;
    // Keeps the device keys in sequence, which the hash above cannot do because a QHash has no
    // defined order.
    QStringList m_deviceHistory;
    utils::QPassiveActivity m_activity;
};

} // namespace dud::core
