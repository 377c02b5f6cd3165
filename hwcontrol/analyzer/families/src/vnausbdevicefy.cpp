#include <sdk/attenuatorscontrol.h>
#include <sdk/devicespec.h>
#include <sdk/encodercontrol.h>
#include <sdk/errorcategories.h>
#include <sdk/fy/fyconnectors.h>
#include <sdk/fy/fydevicebinder.h>
#include <sdk/fy/fymodels.h>
#include <sdk/fy/fypowermodules.h>
#include <sdk/fy/fyrequestbuilders.h>
#include <sdk/fy/fysynthesizer.h>
#include <sdk/fy/olppowersettings.h>
#include <sdk/fy/olpsynthesizer.h>
#include <sdk/ivnaio.h>
#include <sdk/olppowercontrol.h>
#include <sdk/olpsynthesiscontrol.h>
#include <sdk/replyparser.h>
#include <sdk/fyfactorypowercalibrationcontrol.h>
#include <sdk/fyifswcalibrationcontrol.h>
#include <sdk/writequeue.h>
#include <sdk/fysystemtermscontrol.h>
#include <sdk/memoryserialnumbercontrol.h>
#include <sdk/memoryusbidcontrol.h>
#include <sdk/servicecontrols.h>
#include <sdk/streamer.h>
#include <sdk/streamexchange.h>
#include <sdk/streamrequestbuilder.h>
#include <sdk/sweepplan.h>
#include <sdk/triggerimmediatecontrol.h>
#include <sdk/vnausbdevicefy.h>
#include <sdk/vcocalibrator.h>

#include <exception>
#include <iostream>
#include <string>
#include <string_view>

namespace sdk {

namespace {

std::string fyModelName(const DeviceSpec* spec)
{
    return spec ? std::string(spec->model) : std::string();
}

// The status record of every point of a VCO sweep, by point.
struct FyVcoStatusCollector : IStreamReplyParser::Observer
{
    std::vector<std::uint8_t> codes;
    std::vector<bool> seen;
    void onPointStatus(const PointStatus& status) override
    {
        if (status.point < codes.size()) {
            codes[status.point] = status.status;
            seen[status.point] = true;
        }
    }
};

// The calibrator of the model's synthesizer, measuring over the I/O the binder hands to `calibrate`.
template <typename Synthesizer> class FyStreamVcoCalibrator : public IVcoCalibrator
{
public:
    FyStreamVcoCalibrator(IVnaDevice* device, Synthesizer* synthesizer, IStreamRequestBuilder* builder,
                          const FyBandTable& bands, FyCrossoverRule rule)
        : m_device(device),
          m_calibrator(synthesizer, builder, bands, rule,
                       [this](const FyVcoSweep& sweep) { return measureFyVcoSweep(m_device, m_io, sweep); })
    {}

    asio::awaitable<std::error_code> calibrate(IVnaIO* io) override
    {
        m_io = io;
        co_return co_await m_calibrator.calibrate(io);
    }

private:
    IVnaDevice* m_device;
    IVnaIO* m_io = nullptr;
    FYVcoCalibrator<Synthesizer> m_calibrator;
};

bool fyOfferedAlways(const FyFamilyDevice&)
{
    return true;
}
bool fyOfferedNotOlp(const FyFamilyDevice& d)
{
    return !d.isOlp();
}
bool fyOfferedOnOlp(const FyFamilyDevice& d)
{
    return d.isOlp();
}
bool fyOfferedWithFyPowerModule(const FyFamilyDevice& d)
{
    return d.fyPowerModule() != nullptr;
}
bool fyOfferedOnOlpWithFyPowerModule(const FyFamilyDevice& d)
{
    return d.isOlp() && d.fyPowerModule() != nullptr;
}

std::shared_ptr<IVnaControl> fyMakeEncoder(FyFamilyDevice& device, IVnaIO* io)
{
    auto control = std::make_shared<EncoderControlImpl>(device.executor(), io);
    // The device's rear-panel trigger input follows the encoder's enable flag.
    if (auto* fy = dynamic_cast<VnaUsbDeviceFy*>(&device))
        control->addObserver(fy);
    return control;
}
void fyHandEncoderIo(IVnaControl& control, IVnaIO* io)
{
    static_cast<EncoderControlImpl&>(control).setIo(io);
}
std::shared_ptr<IVnaControl> fyMakeTriggerImmediate(FyFamilyDevice& device, IVnaIO* io)
{
    return std::make_shared<TriggerImmediateFYControlImpl>(device.executor(), io);
}
void fyHandTriggerImmediateIo(IVnaControl& control, IVnaIO* io)
{
    static_cast<TriggerImmediateFYControlImpl&>(control).setIo(io);
}

std::shared_ptr<IVnaControl> fyMakeOlpPower(FyFamilyDevice& device, IVnaIO*)
{
    auto* module = dynamic_cast<OlpPowerModule*>(device.powerModule());
    if (!module)
        return nullptr;
    return std::make_shared<service::OlpPowerControlImpl>(device.executor(), device.modulesContext(), module);
}

std::shared_ptr<IVnaControl> fyMakeOlpSynthesis(FyFamilyDevice& device, IVnaIO*)
{
    if (!device.olpSynthesizer())
        return nullptr;
    return std::make_shared<service::OlpSynthesisControlImpl>(device.olpSynthesizer(), device.executor(),
                                                              device.modulesContext());
}
std::shared_ptr<IVnaControl> fyMakeFySynthesis(FyFamilyDevice& device, IVnaIO*)
{
    if (!device.fySynthesizer())
        return nullptr;
    return std::make_shared<service::FySynthesisControlImpl>(device.fySynthesizer(), device.executor(),
                                                             device.modulesContext());
}

// The memory service controls over the device's executor, the I/O of the request and the model data; each
// takes the device's next I/O.
std::shared_ptr<IVnaControl> makeFyUsbIdControl(FyFamilyDevice& d, IVnaIO* io)
{
    return std::make_shared<service::QaMemoryUsbIdControlImpl>(d.executor(), io, d.deviceSpec());
}
std::shared_ptr<IVnaControl> makeFySerialNumberControl(FyFamilyDevice& d, IVnaIO* io)
{
    return std::make_shared<service::FyMemorySerialNumberControlImpl>(
        d.executor(), io, d.deviceSpec()->model, d.deviceSpec()->hardwareRevision, d.fyPowerModule(),
        d.imageWriteQueue());
}
std::shared_ptr<IVnaControl> makeFyMemoryOperationsControl(FyFamilyDevice& d, IVnaIO* io)
{
    return std::make_shared<service::QaMemoryOperationsControlImpl>(d.executor(), io, d.deviceSpec());
}
std::shared_ptr<IVnaControl> makeFySystemTermsControl(FyFamilyDevice& d, IVnaIO* io)
{
    return std::make_shared<service::FySystemTermsControl>(d.executor(), io, d.deviceSpec()->model,
                                                           d.deviceSpec()->hardwareRevision, d.fyPowerModule(),
                                                           d.imageWriteQueue());
}
std::shared_ptr<IVnaControl> makeFyFactoryPowerCalibrationControl(FyFamilyDevice& d, IVnaIO* io)
{
    return std::make_shared<service::FyFactoryPowerCalibrationControl>(
        d.executor(), io, d.deviceSpec()->model, d.deviceSpec()->hardwareRevision, d.fyPowerModule(),
        d.imageWriteQueue());
}
std::shared_ptr<IVnaControl> makeFyIfswCalibrationControl(FyFamilyDevice& d, IVnaIO* io)
{
    return std::make_shared<service::FyIfswCalibrationControl>(d.executor(), io, d.deviceSpec()->model,
                                                               d.fyPowerModule(), d.imageWriteQueue());
}
template <typename Control> void handFyControlIo(IVnaControl& control, IVnaIO* io)
{
    if (auto* c = dynamic_cast<Control*>(&control))
        c->setIo(io);
}

// The service controls of the family in the order the device keeps them. Each line: key, known to the
// VedEvar device, offered when, maker, I/O hand-over (none for a control that sends nothing itself).
const FyControlEntry kFyControlTable[] = {
    {kEncoderControlKey, false, fyOfferedAlways, fyMakeEncoder, fyHandEncoderIo},
    {service::kMemoryUsbIdControlKey, true, fyOfferedAlways, makeFyUsbIdControl,
     handFyControlIo<service::QaMemoryUsbIdControlImpl>},
    {service::kMemorySerialNumberControlKey, true, fyOfferedWithFyPowerModule, makeFySerialNumberControl,
     handFyControlIo<service::FyMemorySerialNumberControlImpl>},
    {service::kMemoryOperationsControlKey, true, fyOfferedAlways, makeFyMemoryOperationsControl,
     handFyControlIo<service::QaMemoryOperationsControlImpl>},
    {service::kFySynthesisControlKey, true, fyOfferedNotOlp, fyMakeFySynthesis, nullptr},
    {service::kOlpSynthesisControlKey, false, fyOfferedOnOlp, fyMakeOlpSynthesis, nullptr},
    {service::kOlpPowerControlKey, false, fyOfferedOnOlp, fyMakeOlpPower, nullptr},
    {service::kSystemTermsControlKey, false, fyOfferedWithFyPowerModule, makeFySystemTermsControl,
     handFyControlIo<service::FySystemTermsControl>},
    {service::kFyIfswCalibrationControlKey, false, fyOfferedOnOlpWithFyPowerModule, makeFyIfswCalibrationControl,
     handFyControlIo<service::FyIfswCalibrationControl>},
    {service::kFyFactoryPowerCalibrationControlKey, false, fyOfferedOnOlpWithFyPowerModule,
     makeFyFactoryPowerCalibrationControl, handFyControlIo<service::FyFactoryPowerCalibrationControl>},
    {kTriggerImmediateControlKey, false, fyOfferedAlways, fyMakeTriggerImmediate, fyHandTriggerImmediateIo},
};

} // namespace

asio::awaitable<std::expected<std::vector<std::uint8_t>, std::error_code>>
measureFyVcoSweep(IVnaDevice* device, IVnaIO* io, const FyVcoSweep& sweep)
{
    using Result = std::expected<std::vector<std::uint8_t>, std::error_code>;
    IStreamRequestBuilder* builder = device ? device->requestBuilder() : nullptr;
    AbstractSynthesizer* synthesizer = device ? device->synthesizer() : nullptr;
    if (!io || !builder || !synthesizer || sweep.points <= 0)
        co_return Result(std::unexpect, makeGeneralErrorCode(6));
    const int ports = device->deviceSpec() && device->deviceSpec()->portCount == 4 ? 4 : 2;
    const auto n = static_cast<std::size_t>(sweep.points);

    SweepPlan plan;
    plan.portCount = ports;
    for (int k = 0; k < sweep.points; ++k)
        plan.frequency.push_back(sweep.frequency(k));
    plan.delay.assign(n, 0.0);
    plan.ifbw.assign(n, sweep.ifBandwidth);
    for (double f : plan.frequency)
        for (int p = 0; p < ports; ++p) {
            plan.portFrequency.push_back(f);
            plan.portPower.push_back(0.0);
            plan.powerCodes.push_back(PowerCodes{});
        }
    // A band sweep the synthesizer has no settings for is not written: its requests would carry none.
    std::shared_ptr<const IDividers> dividers;
    try {
        dividers = synthesizer->synthesize(plan.frequency, false);
    } catch (const std::exception& error) {
        std::cerr << "The VCO calibration sweep is refused: the synthesizer has no settings for its frequencies ("
                  << error.what() << ")" << std::endl;
        co_return Result(std::unexpect, makeVcoSweepUnsynthesizedError());
    }
    if (!dividers || dividers->size() != sweep.points)
        co_return Result(std::unexpect, makeGeneralErrorCode(6));
    plan.portDividers.assign(static_cast<std::size_t>(ports), dividers);

    std::vector<std::uint8_t> requests;
    for (int i = 0; i < sweep.points; ++i) {
        const PointDescriptor point{i, 0, 0, 0, &plan};
        if (i == 0) {
            const RequestSpan setup = builder->configurationRequest(point, std::nullopt);
            requests.insert(requests.end(), setup.begin(), setup.end());
        }
        const RequestSpan request = builder->pointRequest(point);
        requests.insert(requests.end(), request.begin(), request.end());
    }
    const RequestSpan stop = builder->stopRequest();
    requests.insert(requests.end(), stop.begin(), stop.end());

    auto parser = device->createReplyParser();
    if (!parser)
        co_return Result(std::unexpect, std::make_error_code(std::errc::not_supported));
    parser->setStatusOnly(true);
    FyVcoStatusCollector collector;
    collector.codes.assign(n, 0);
    collector.seen.assign(n, false);
    Streamer streamer(std::move(parser), &collector);
    streamer.prepare(io);
    streamer.setRequests(requests);
    if (const std::error_code error = co_await runStreamExchange(&streamer, requests.size()))
        co_return Result(std::unexpect, error);
    for (bool seen : collector.seen)
        if (!seen)
            co_return Result(std::unexpect, makeGeneralErrorCode(6));
    co_return std::move(collector.codes);
}

FyFamilyDevice::FyFamilyDevice(const DeviceSpec* spec, asio::any_io_executor executor, bool vedEvar)
    : VnaUsbDevice(spec, std::move(executor)), m_vedEvar(vedEvar), m_bands(&fyBandTableFor(fyModelName(spec)))
{}

FyFamilyDevice::~FyFamilyDevice()
{
    // Controls are released before the modules they were made from.
    while (!m_controls.empty())
        m_controls.erase(std::prev(m_controls.end()));
}

bool FyFamilyDevice::isOlp() const
{
    return !m_vedEvar && fyModelName(deviceSpec()) == "olp7364";
}

FyPowerModule* FyFamilyDevice::fyPowerModule() const
{
    return dynamic_cast<FyPowerModule*>(m_powerModule.get());
}

FySynthesizer* FyFamilyDevice::fySynthesizer() const
{
    return dynamic_cast<FySynthesizer*>(m_synthesizer.get());
}

OlpSynthesizer* FyFamilyDevice::olpSynthesizer() const
{
    return dynamic_cast<OlpSynthesizer*>(m_synthesizer.get());
}

std::span<const FyControlEntry> FyFamilyDevice::controlTable()
{
    return kFyControlTable;
}

void FyFamilyDevice::assembleModules()
{
    const DeviceSpec* spec = deviceSpec();
    const std::string model = fyModelName(spec);
    const int revision = spec->hardwareRevision;
    const bool ifSwitch = fyHasIfSwitch(model, revision);
    const FyCrossoverRule rule = fyCrossoverRule(model.c_str(), revision);
    if (isOlp()) {
        auto synthesizer = std::make_unique<OlpSynthesizer>(kFySettleTick);
        auto powerModule = std::make_unique<OlpPowerModule>(ifSwitch);
        m_requestBuilder = std::make_unique<OlpRequestBuilder>(powerModule.get(), synthesizer.get());
        m_vcoCalibrator = std::make_unique<FyStreamVcoCalibrator<OlpSynthesizer>>(
            this, synthesizer.get(), m_requestBuilder.get(), *m_bands, rule);
        m_synthesizer = std::move(synthesizer);
        m_powerModule = std::move(powerModule);
        return;
    }
    // Settle offset 2 µs on every FY-type model but the tav8623.
    const std::int64_t settleOffset = model == "tav8623" ? 0 : 2;
    auto synthesizer = std::make_unique<FySynthesizer>(kFySettleTick, settleOffset, ifSwitch);
    if (model == "tav8623") {
        m_powerModule = std::make_unique<TAVPowerModule>(ifSwitch);
        m_requestBuilder = std::make_unique<TAVRequestBuilder>(synthesizer.get());
    } else {
        m_powerModule = std::make_unique<GOKPowerModule>(ifSwitch);
        m_requestBuilder = std::make_unique<GOKRequestBuilder>(synthesizer.get(), gokConfigFor(model, revision));
    }
    m_vcoCalibrator = std::make_unique<FyStreamVcoCalibrator<FySynthesizer>>(this, synthesizer.get(),
                                                                             m_requestBuilder.get(), *m_bands, rule);
    m_synthesizer = std::move(synthesizer);
}

std::unique_ptr<IDeviceBinder> FyFamilyDevice::createBinder(IVnaIO* io)
{
    return std::make_unique<FyDeviceBinder>(this, io);
}

std::shared_ptr<IVnaControl> FyFamilyDevice::requestControl(Key key, IVnaIO* io)
{
    for (const FyControlEntry& entry : controlTable()) {
        if (entry.key != key)
            continue;
        if (m_vedEvar && !entry.vedEvar)
            return nullptr;
        if (const auto found = m_controls.find(key); found != m_controls.end())
            return found->second;
        if (!entry.make || (entry.offered && !entry.offered(*this)))
            return nullptr;
        std::shared_ptr<IVnaControl> control = entry.make(*this, io);
        if (control)
            m_controls.emplace(key, control);
        return control;
    }
    return VnaUsbDevice::requestControl(key, io);
}

std::shared_ptr<service::WriteQueue> FyFamilyDevice::imageWriteQueue()
{
    if (!m_imageWrites)
        m_imageWrites = std::make_shared<service::WriteQueue>(executor());
    return m_imageWrites;
}

void FyFamilyDevice::setIo(IVnaIO* io)
{
    VnaUsbDevice::setIo(io);
    for (const FyControlEntry& entry : controlTable())
        if (const auto found = m_controls.find(entry.key); found != m_controls.end() && entry.handIo)
            entry.handIo(*found->second, io);
}

namespace {

bool fyDeviceModel(std::string_view model)
{
    for (std::string_view m : {"tav8623", "gok3168", "kesh7364", "kesh4817", "kesh3168", "kesh8725", "olp7364"})
        if (model == m)
            return true;
    return false;
}

} // namespace

VnaUsbDeviceFy::VnaUsbDeviceFy(const DeviceSpec* spec, asio::any_io_executor executor)
    : FyFamilyDevice(spec, std::move(executor), false)
{
    if (!fyDeviceModel(fyModelName(spec)))
        return;
    assembleModules();
    m_connectors = std::make_unique<FyConnectors>(m_executor);
}

std::unique_ptr<IStreamReplyParser> VnaUsbDeviceFy::createReplyParser()
{
    auto parser = createFyReplyParser(fyModelName(deviceSpec()), false);
    return parser ? std::move(*parser) : nullptr;
}

std::unique_ptr<IVnaControl> VnaUsbDeviceFy::createExclusiveControl(Key key)
{
    // A new attenuators control for every request, on the two models with the receiver attenuator.
    const std::string model = fyModelName(deviceSpec());
    if (key == kAttenuatorsControlKey && (model == "kesh8725" || model == "olp7364"))
        return std::make_unique<FyAttenuatorsControlImpl>(m_executor, m_modulesContext);
    return nullptr;
}

void VnaUsbDeviceFy::enabledChanged(bool enabled)
{
    encoderStateChanged(enabled);
}

void VnaUsbDeviceFy::encoderStateChanged(bool active)
{
    if (FyConnectors* connectors = fyConnectors())
        connectors->setEncoderActive(active);
}

FyConnectors* VnaUsbDeviceFy::fyConnectors() const
{
    return dynamic_cast<FyConnectors*>(m_connectors.get());
}

VnaUsbDeviceVedEvar::VnaUsbDeviceVedEvar(const DeviceSpec* spec, asio::any_io_executor executor)
    : FyFamilyDevice(spec, std::move(executor), true)
{
    const std::string model = fyModelName(spec);
    if (model != "jom7364" && model != "jom4817")
        return;
    assembleModules();
}

std::unique_ptr<IStreamReplyParser> VnaUsbDeviceVedEvar::createReplyParser()
{
    auto parser = createFyReplyParser(fyModelName(deviceSpec()), true);
    return parser ? std::move(*parser) : nullptr;
}

} // namespace sdk
