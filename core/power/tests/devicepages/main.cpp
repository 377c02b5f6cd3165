// Runs the Qt Quick Tests of the device pages with the real device objects in the root context:
// the device manager with the simulated analyzers, sensors and modules, the device selector, the
// external devices controller and list, and the connector functions hub.
#include <dud/controls/skinsetplugin.h>
#include <dud/core/devices/connectorfunctionshub.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/core/devices/devicesqmltypes.h>
#include <dud/core/externaldevices/externaldevices.h>
#include <dud/core/power/powerqml.h>
#include <dud/devices/deviceinfo.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/sim/simaccessories.h>
#include <dud/devices/sim/simbench.h>

#include <without_device_object.h>

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QtQuickTest>

#include <memory>
#include <vector>

// What a test may do to the objects behind the pages.
class Bench : public QObject
{
    Q_OBJECT

public:
    Bench()
    {
        manager.simBench().setSpeedFactor(0.0);
        externals.setConnectDevicesOnAdded(false);
    }
    ~Bench() override { hub.setCurrentDevice(nullptr); }

    Q_INVOKABLE void initializeSelector()
    {
        selector.initialize();
        hub.setCurrentDevice(selector.selectedVna());
    }
    Q_INVOKABLE void initializeExternals() { externals.initialize(); }
    // A USB analyzer found on the bus, and its removal.
    Q_INVOKABLE bool plugUsbAnalyzer(const QString& model, unsigned serial)
    {
        return manager.addDemoInfo(std::make_unique<dud::devices::UsbVnaDeviceInfo>(model, serial)) != nullptr;
    }
    // A model whose family the SDK cannot drive: its device object out of the factory until the bench goes
    // or puts it back.
    Q_INVOKABLE void takeOutDeviceObject(const QString& model)
    {
        withoutDeviceObjects.push_back(std::make_unique<dud::test::WithoutFyDeviceObject>(qPrintable(model)));
    }
    Q_INVOKABLE void putBackDeviceObjects() { withoutDeviceObjects.clear(); }
    Q_INVOKABLE void unplugUsbAnalyzers()
    {
        dud::devices::DeviceList* list = manager.foundVnaDevices();
        for (int k = list->size() - 1; k >= 0; --k) {
            if (list->infoAt(k)->interfaceType() == dud::devices::InterfaceType::Usb)
                manager.removeDemoInfo(list->infoAt(k));
        }
    }
    // Unplugs every external device.
    Q_INVOKABLE void removeExternals()
    {
        for (dud::devices::DeviceList* list : {manager.foundAcmDevices(), manager.foundPowerSensors()}) {
            while (list->size() > 0)
                manager.removeDemoInfo(list->infoAt(0));
        }
    }

    // A copy of a module's factory characterization in one of its user slots, written behind the
    // core's back; and whether a slot holds one.
    Q_INVOKABLE bool storeUserCharacterization(const QString& model, int serial, int slot)
    {
        const auto module = manager.simBench().accessories().module(model.toStdString(), serial);
        const auto factory =
            module ? module->characterization(dud::devices::IAcmDevice::kFactoryCharacterization) : std::nullopt;
        if (!factory)
            return false;
        module->store(static_cast<std::uint32_t>(slot), *factory);
        return true;
    }
    Q_INVOKABLE bool hasCharacterization(const QString& model, int serial, int slot) const
    {
        const auto module = manager.simBench().accessories().module(model.toStdString(), serial);
        return module && module->characterization(static_cast<std::uint32_t>(slot)).has_value();
    }

    dud::devices::DeviceManager manager;
    dud::core::DeviceSelector selector{nullptr, nullptr, &manager, nullptr};
    dud::core::ExternalDevicesController externals{&manager};
    dud::core::ExternalDeviceList list{&externals, nullptr};
    dud::core::ConnectorFunctionsHub hub;
    std::vector<std::unique_ptr<dud::test::WithoutFyDeviceObject>> withoutDeviceObjects;
};

class Setup : public QObject
{
    Q_OBJECT

public slots:
    void applicationAvailable()
    {
        qputenv("QT_QUICK_CONTROLS_MATERIAL_VARIANT", "Dense");
        QQuickStyle::setStyle(QStringLiteral("dud.controls"));
        QQuickStyle::setFallbackStyle(QStringLiteral("Material"));
        dud::controls::SkinsetPlugin::registerTypes();
        dud::core::registerDevicesQmlTypes();
        dud::core::registerPowerQmlTypes();
    }

    void qmlEngineAvailable(QQmlEngine* engine)
    {
        engine->addImportPath(QString::fromLocal8Bit(qgetenv("DUD_BINARY_DIR")) + QStringLiteral("/qml"));
        m_bench = std::make_unique<Bench>();
        QQmlContext* context = engine->rootContext();
        context->setContextProperty(QStringLiteral("bench"), m_bench.get());
        context->setContextProperty(QStringLiteral("_deviceManager"), &m_bench->manager);
        context->setContextProperty(QStringLiteral("_deviceSelector"), &m_bench->selector);
        context->setContextProperty(QStringLiteral("_externalDevicesController"), &m_bench->externals);
        context->setContextProperty(QStringLiteral("_externalDeviceList"), &m_bench->list);
        context->setContextProperty(QStringLiteral("_connectorFunctionsHub"), &m_bench->hub);
    }

    void cleanupTestCase() { m_bench.reset(); }

private:
    std::unique_ptr<Bench> m_bench;
};

QUICK_TEST_MAIN_WITH_SETUP(core_devices_qml_tests, Setup)

#include "main.moc"
