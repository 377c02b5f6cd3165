#include <sdk/calibrations/receivercalibrationcontroller.h>
#include <sdk/calibrations/receivercalibrationdeviceadaptors.h>
#include <sdk/commondevicebinder.h>
#include <sdk/errorcategories.h>
#include <sdk/familybindingsteps.h>
#include <sdk/familypowermodules.h>
#include <sdk/familyreplyparsers.h>
#include <sdk/familyrequestbuilders.h>
#include <sdk/familysynthesizers.h>
#include <sdk/ivna.h>
#include <sdk/loleakagecontrol.h>
#include <sdk/potentiometerscontrol.h>
#include <sdk/vi4817powermodulecontrol.h>
#include <sdk/vi4817synthesiscontrol.h>
#include <sdk/streamer.h>
#include <sdk/temperature.h>
#include <sdk/vi4817connectors.h>
#include <sdk/vi4817device.h>
#include <sdk/vi4817requestbuilder.h>
#include <sdk/vi4817vcocalibrator.h>
#include <sdk/vu371controls.h>
#include <sdk/factorycorrectioncontrol.h>
#include <sdk/filememorycontrol.h>
#include <sdk/filememorysystemtermscontrol.h>

namespace sdk {

Vi4817VnaUsbDevice::Vi4817VnaUsbDevice(const DeviceSpec* spec, asio::any_io_executor executor)
    : VnaUsbDevice(spec, std::move(executor))
{
    auto synthesizer = std::make_unique<Vi4817Synthesizer>(spec);
    auto powerModule = std::make_unique<Vi4817PowerModule>(&synthesizer->ddsDetector());
    m_requestBuilder = std::make_unique<Vi4817RequestBuilder>(spec, powerModule.get(), synthesizer.get());
    m_vcoCalibrator = std::make_unique<Vi4817VcoCalibrator>(
        m_requestBuilder.get(), synthesizer.get(), std::make_unique<Vi4817StreamVcoMeasurement>(this, synthesizer.get()));
    m_synthesizer = std::move(synthesizer);
    m_powerModule = std::move(powerModule);
    m_connectors = std::make_unique<Vi4817Connectors>(m_executor);
}

std::unique_ptr<IDeviceBinder> Vi4817VnaUsbDevice::createBinder(IVnaIO* io)
{
    return std::make_unique<Vi4817Binder>(this, io, makeFileMemory(io));
}

std::unique_ptr<IStreamReplyParser> Vi4817VnaUsbDevice::createReplyParser()
{
    return std::make_unique<Vi4817ReplyParser>();
}

const std::unordered_map<std::uint64_t, std::string>& Vi4817VnaUsbDevice::sensorNames()
{
    static const std::unordered_map<std::uint64_t, std::string> names{{kSensorKeys[0], "Sensor 1"},
                                                                      {kSensorKeys[1], "Sensor 2"}};
    return names;
}

void Vi4817VnaUsbDevice::updateAvailableCorrections()
{
    if (!m_factoryCorrectionControl)
        return;
    std::uint16_t held = 0;
    if (auto* powerModule = dynamic_cast<Vi4817PowerModule*>(m_powerModule.get()))
        held = powerModule->availabilityMask();
    if (auto* synthesizer = dynamic_cast<Vi4817Synthesizer*>(m_synthesizer.get());
        synthesizer && synthesizer->vcoTables().tableCount() > 0)
        held |= std::uint16_t(CorrectionFlag::TraitJ);
    m_factoryCorrectionControl->setAvailableMask(withoutUnusableBandFactors(
        static_cast<CorrectionFlag>(std::uint16_t(m_factoryCorrectionControl->supportedCorrections()) & held)));
}

IVnaDevice::TemperatureSources Vi4817VnaUsbDevice::createTemperatureSources(ITemperatureObserver* observer)
{
    TemperatureSources sources;
    sources.requester = std::make_unique<ControlTemperatureRequester>(
        std::unordered_map<std::uint8_t, std::uint64_t>{{0, kSensorKeys[0]}, {1, kSensorKeys[1]}},
        observer, kTemperatureIntervalMs);
    return sources;
}

std::shared_ptr<IVnaControl> Vi4817VnaUsbDevice::requestControl(Key key, IVnaIO* io)
{
    if (key == kTemperatureControlKey) {
        if (!m_temperatureControl)
            m_temperatureControl = std::make_shared<TemperatureControl>(TemperatureControl::Maximum{}, sensorNames());
        return m_temperatureControl;
    }
    if (key == service::kReceiverCalibrationKey) {
        if (!m_receiverCalibration)
            m_receiverCalibration = std::make_shared<service::calibrations::ReceiverCalibrationController>(
                std::vector<std::uint8_t>{0}, m_executor,
                std::make_unique<service::calibrations::Vi4817ReceiverCalibrationDeviceAdaptor>(
                    this, m_factoryCorrectionControl));
        return m_receiverCalibration;
    }
    if (key == service::kPotentiometersControlKey) {
        if (!m_potentiometersControl)
            m_potentiometersControl =
                std::make_shared<service::PotentiometersControlImpl>(m_executor, io, service::kVi4817Potentiometers);
        return m_potentiometersControl;
    }
    if (key == service::kVi4817PowerModuleControlKey) {
        if (!m_powerModuleControl)
            m_powerModuleControl = std::make_shared<service::Vi4817PowerModuleControlImpl>(
                m_executor, m_modulesContext, dynamic_cast<Vi4817PowerModule*>(m_powerModule.get()));
        return m_powerModuleControl;
    }
    if (key == service::kVi4817SynthesisControlKey) {
        // The service parameters replace the synthesizer's default set for the life of the device.
        auto* synthesizer = dynamic_cast<Vi4817Synthesizer*>(m_synthesizer.get());
        if (!m_synthesisControl && synthesizer) {
            auto parameters = std::make_unique<service::Vi4817ServiceSynthesisParameters>(deviceSpec());
            service::Vi4817ServiceSynthesisParameters* set = parameters.get();
            synthesizer->replaceParameters(std::move(parameters));
            m_synthesisControl =
                std::make_shared<service::Vi4817SynthesisControlImpl>(m_executor, set, m_modulesContext);
        }
        return m_synthesisControl;
    }
    if (key == service::kLoLeakageControlKey) {
        if (!m_loLeakageControl) {
            // The synthesis control first: it installs the service parameters.
            requestControl(service::kVi4817SynthesisControlKey, io);
            m_loLeakageControl =
                std::make_shared<service::Vi4817LoLeakageControlImpl>(m_executor, m_synthesisControl, flagHandle());
        }
        return m_loLeakageControl;
    }
    if (key == service::kFileMemoryControlKey) {
        if (!m_fileMemoryControl)
            m_fileMemoryControl = std::make_shared<service::FileMemoryControl>(m_executor, makeFileMemory(io));
        return m_fileMemoryControl;
    }
    if (key == service::kSystemTermsControlKey) {
        // Kind 2: the terms carry each port's transmission tracking. A stored table goes to the power module
        // at once; a write that ends after the device has gone hands it to no one.
        if (!m_systemTermsControl) {
            const DeviceSpec* spec = deviceSpec();
            FrequencyPlan plan{{{spec->minFrequency, spec->maxFrequency, kSystemTermsPoints}}};
            m_systemTermsControl = std::make_shared<service::FileMemorySystemTermsControl>(
                m_executor, makeFileMemory(io), service::TermsStorageOptions{true}, std::move(plan),
                [this, alive = std::weak_ptr<const void>(m_alive)](corrections::io::SystemTerms terms) {
                    if (alive.lock())
                        onSystemTermsStored(std::move(terms));
                });
        }
        return m_systemTermsControl;
    }
    return VnaUsbDevice::requestControl(key, io);
}

void Vi4817VnaUsbDevice::onSystemTermsStored(corrections::io::SystemTerms terms)
{
    auto* powerModule = dynamic_cast<Vi4817PowerModule*>(m_powerModule.get());
    if (!powerModule)
        return;
    powerModule->setSystemTerms(std::move(terms));
    // The factory-correction control hands the corrections anew to the measurement, whose next sweep takes
    // the new terms; a running sweep is stopped so that it plans again.
    updateAvailableCorrections();
    if (StopMeasureHandle* handle = modulesContext())
        handle->stopMeasure();
}

void Vi4817VnaUsbDevice::setIo(IVnaIO* io)
{
    VnaUsbDevice::setIo(io);
    if (m_potentiometersControl)
        m_potentiometersControl->setIo(io);
    if (m_fileMemoryControl)
        m_fileMemoryControl->setFileMemory(makeFileMemory(io));
    if (m_systemTermsControl)
        m_systemTermsControl->setFileMemory(makeFileMemory(io));
}

Vi4817Binder::Vi4817Binder(Vi4817VnaUsbDevice* device, IVnaIO* io, std::unique_ptr<IVnaFileMemory> memory)
    : m_device(device), m_io(io), m_memory(std::move(memory))
{}

asio::awaitable<std::vector<std::error_code>> Vi4817Binder::bind()
{
    using Errors = std::vector<std::error_code>;
    if (const auto error = co_await cleanStreams(m_device, m_io))
        co_return Errors{error};
    if (const auto error = co_await bindConnectorFunctions(m_device->connectors(), m_io))
        co_return Errors{error};
    auto* powerModule = dynamic_cast<Vi4817PowerModule*>(m_device->powerModule());
    if (!powerModule)
        co_return Errors{std::make_error_code(std::errc::not_supported)};
    const std::error_code configuration = co_await powerModule->readConfiguration(m_memory.get());
    co_return co_await finishFileMemoryBinding(m_device, m_io, configuration);
}

asio::awaitable<std::error_code> Vi4817Binder::resetControl()
{
    // The family's binder leaves the instrument's control as it is.
    co_return std::error_code{};
}

} // namespace sdk
