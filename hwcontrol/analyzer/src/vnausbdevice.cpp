/*
 * Ties together the parts of a USB network analyzer: it loads their factory correction data and
 * hands out the controls that work on the device. readConfig notes which parts failed to load, and
 * loadedCorrections turns that into the mask published through the factory correction control.
 * Controls are shared pointers chosen by key, so callers may keep them after the device is gone.
 * Changes of I/O reach the trigger and correction controls through attachIo, and the destructor
 * cuts them off.
 */
#include <sdk/abstractsynthesizer.h>
#include <sdk/adclinearizator.h>
#include <sdk/commondevicebinder.h>
#include <sdk/connectors.h>
#include <sdk/errorcategories.h>
#include <sdk/externaltriggercontrol.h>
#include <sdk/hdrthresholdprovider.h>
#include <sdk/ipowermodule.h>
#include <sdk/replyparser.h>
#include <sdk/streamrequestbuilder.h>
#include <sdk/temperature.h>
#include <sdk/testcontrol.h>
#include <sdk/vnausbdevice.h>

#include <iostream>

namespace sdk {

// Gives the upper bound that loadedCorrections later narrows. Three flags are always set and each
// trait adds one, so a device with only hdrMode yields PowerModule, Family, Reserved and
// HighDynamicRange.
CorrectionFlag VnaUsbDevice::supportedCorrections(const DeviceTraits& traits)
{
    auto mask = CorrectionFlag::PowerModule | CorrectionFlag::Family | CorrectionFlag::Reserved;
    if (traits.adcLinearizer)
        mask = mask | CorrectionFlag::AdcLinearization;
    if (traits.hdrMode)
        mask = mask | CorrectionFlag::HighDynamicRange;
    if (traits.powerTableInMemory)
        mask = mask | CorrectionFlag::PowerTable;
    if (traits.traitJ)
        mask = mask | CorrectionFlag::TraitJ;
    return mask;
}

VnaUsbDevice::VnaUsbDevice(const DeviceSpec* spec, asio::any_io_executor executor)
    : m_capabilities(*spec), m_executor(std::move(executor))
{
    // Created unconditionally, which is why attachIo, updateAvailableCorrections and the
    // destructor use it without a null check.
    m_factoryCorrectionControl = std::make_shared<FactoryCorrectionControlImpl>(
        m_executor, this, supportedCorrections(m_capabilities));
    if (m_capabilities.adcLinearizer)
        m_adcLinearizator = std::make_unique<AdcLinearizator>(m_capabilities);
}

VnaUsbDevice::~VnaUsbDevice()
{
    // Controls that callers still hold outlive the device; they must not reach it any more.
    if (m_testControl)
        m_testControl->detachDevice();
    if (m_externalTriggerControl)
        m_externalTriggerControl->attachIo(nullptr);
    // The temperature control needs no such step, since it is created without a pointer to the
    // device or the I/O.
    m_factoryCorrectionControl->attachIo(nullptr);
    m_factoryCorrectionControl->detachDevice();
}

// Reads the parts one after the other and carries on after a failure, so one bad table does not
// keep the others from loading. The result holds one code per failed part (1 power module, 2
// synthesizer, 3 ADC linearizator) and is empty when each part present was read; the underlying
// message goes only to the error stream.
asio::awaitable<std::vector<std::error_code>> VnaUsbDevice::readConfig(IVnaBinaryMemory* memory)
{
    std::vector<std::error_code> errors;
    static constexpr const char* kSignature =
        "asio::awaitable<std::vector<std::error_code>> sdk::VnaUsbDevice::readConfig(sdk::IVnaBinaryMemory*)";
    // Only what was read counts as loaded: a failed read takes its corrections out of the available set.
    std::uint16_t failed = 0;
    if (m_powerModule) {
        if (const auto error = co_await m_powerModule->readCalibration(memory)) {
            std::cerr << kSignature << ": " << error.message() << std::endl;
            errors.emplace_back(1, get_vna_memory_category());
            failed |= std::uint16_t(kPowerModuleCorrections);
        }
    }
    if (m_synthesizer) {
        if (const auto error = co_await m_synthesizer->readTables(memory)) {
            std::cerr << kSignature << ": " << error.message() << std::endl;
            errors.emplace_back(2, get_vna_memory_category());
            failed |= std::uint16_t(kSynthesizerCorrections);
        }
    }
    if (m_adcLinearizator) {
        if (const auto error = co_await m_adcLinearizator->readConfig(memory)) {
            std::cerr << kSignature << ": " << error.message() << std::endl;
            errors.emplace_back(3, get_vna_memory_category());
            failed |= std::uint16_t(kAdcLinearizatorCorrections);
        }
    }
    // Assigned rather than or-ed, so a later successful read brings back corrections that an
    // earlier one lost. Both members must be set before the update, which computes the mask from
    // them.
    m_unreadCorrections = static_cast<CorrectionFlag>(failed);
    m_configRead = true;
    updateAvailableCorrections();
    co_return errors;
}

// A device without a VCO calibrator has nothing to do and reports success.
asio::awaitable<std::error_code> VnaUsbDevice::calibrateVco(IVnaIO* io)
{
    if (!m_vcoCalibrator)
        co_return std::error_code{};
    co_return co_await m_vcoCalibrator->calibrate(io);
}

std::unique_ptr<IDeviceBinder> VnaUsbDevice::createBinder(IVnaIO* io)
{
    return std::make_unique<CommonDeviceBinder>(this, io);
}

std::unique_ptr<IVnaControl> VnaUsbDevice::createExclusiveControl(Key)
{
    return nullptr;
}

std::shared_ptr<IVnaControl> VnaUsbDevice::requestControl(Key key, IVnaIO* io)
{
    switch (key) {
    case kTestControlKey:
        if (!m_testControl)
            m_testControl = std::make_shared<TestControlImpl>(this);
        return m_testControl;
    case kFactoryCorrectionControlKey:
        return m_factoryCorrectionControl;
    case kExternalTriggerControlKey:
        // Needs an I/O and connectors; otherwise the result is null and nothing is stored, so a
        // later request can still create the control. Once it exists the io argument is ignored,
        // and only attachIo moves it to another I/O.
        if (!m_externalTriggerControl && io && m_connectors)
            m_externalTriggerControl =
                std::make_shared<ExternalTriggerControlImpl>(m_executor, io, m_connectors.get());
        return m_externalTriggerControl;
    case kTemperatureControlKey:
        if (!m_temperatureControl)
            m_temperatureControl = std::make_shared<TemperatureControl>();
        return m_temperatureControl;
    default:
        return nullptr;
    }
}

// Use this instead of attachIo when the connector settings must also be marked as changed;
// attachIo leaves those marks alone.
void VnaUsbDevice::setIo(IVnaIO* io)
{
    attachIo(io);
    if (m_connectors)
        m_connectors->markAllChanged();
}

void VnaUsbDevice::attachIo(IVnaIO* io)
{
    m_io = io;
    if (m_externalTriggerControl)
        m_externalTriggerControl->attachIo(io);
    m_factoryCorrectionControl->attachIo(io);
}

IVnaDevice::TemperatureSources VnaUsbDevice::createTemperatureSources(ITemperatureObserver* observer)
{
    TemperatureSources sources;
    sources.reader = std::make_unique<StreamTemperatureReader>(createReplyParser(), observer);
    return sources;
}

// Clears the unread bits from the supported ones: supported 0111 with unread 0010 leaves 0101.
// Before the first readConfig nothing counts as loaded.
CorrectionFlag VnaUsbDevice::loadedCorrections() const
{
    if (!m_configRead)
        return CorrectionFlag::None;
    return withoutUnusableBandFactors(static_cast<CorrectionFlag>(std::uint16_t(supportedCorrections(m_capabilities)) &
                                                                  ~std::uint16_t(m_unreadCorrections)));
}

// The power table stays only with a synthesizer that provides band codes; without one it is
// dropped even if its data was read.
CorrectionFlag VnaUsbDevice::withoutUnusableBandFactors(CorrectionFlag mask) const
{
    if (m_synthesizer && m_synthesizer->providesBandCodes())
        return mask;
    return mask & ~CorrectionFlag::PowerTable;
}

void VnaUsbDevice::updateAvailableCorrections()
{
    m_factoryCorrectionControl->setAvailableMask(loadedCorrections());
}

void VnaUsbDevice::setConnectorsContext(StopMeasureHandle* handle)
{
    m_connectorsContext = handle;
    if (m_connectors)
        m_connectors->setStopMeasureHandle(handle);
}

} // namespace sdk
