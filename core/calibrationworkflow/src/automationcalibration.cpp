/*
 * Carries out calibration commands that name their channel, kit and subclass by number. Each
 * request first turns its channel number into an object, hands the work to the one
 * CalibrationController held here, and converts the controller's errors into this class's own
 * codes. The controller gathers the data of a channel over several commands; applying turns that
 * data into a corrector for the channel's measurement and then drops it. The data is also dropped
 * when the channel or the kit in use is removed, or when another kit is chosen. Results carry a
 * future, which is already finished for commands that need no waiting.
 */
#include <dud/core/calibrationworkflow/automationcalibration.h>

#include <dud/core/calibration/correctionmanager.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/collections/errorcategory.h>
#include <dud/utils/futures.h>

namespace dud::core {

namespace {

// Error codes keep a pointer to their category and compare categories by address, so there must be
// one instance that outlives them. The function-local static gives that, built on the first call.
const MessageTableCategory& automationCategory()
{
    static const MessageTableCategory category(
        "automation calibration", {
                                      "Invalid channel index.",
                                      "Invalid port index.",
                                      "Invalid port count for the specified calibration type.",
                                      "Invalid class type for the requested measurement.",
                                      "No calibration kit exists with the requested index.",
                                      "Cannot perform operation while a measurement is in progress.",
                                      "No calibration kit is associated with the calibration controller.",
                                      "No VNA device is associated with the calibration controller.",
                                      "Error terms calculation failed during the calibration process.",
                                      "Channel measurement is invalid for the requested operation.",
                                      "No suitable standard found for the requested measurement.",
                                      "No suitable connector found for the requested measurement.",
                                      "The selected subclass does not match the available standards.",
                                      "Calibration data is unavailable: the collection was dropped by a "
                                      "device, kit, or stimulus grid change.",
                                      "A standard the calibration method needs was not measured.",
                                      "The standards measured alike: the error terms cannot be solved "
                                      "from them.",
                                  });
    return category;
}

using AutomationCode = AutomationCalibration::ErrorCode;

// Returning std::unexpected lets a request write "return automationFailure(...)" whatever value
// its Result carries on success.
std::unexpected<AutomationCalibration::Error> automationFailure(AutomationCode code)
{
    return std::unexpected(AutomationCalibration::Error(code));
}

// The controller's error stays as the cause: it carries the solver's reason, when there is one.
std::unexpected<AutomationCalibration::Error> automationFailure(const CalibrationController::Error& error)
{
    return std::unexpected(
        AutomationCalibration::Error(AutomationCalibration::fromControllerError(error.value()), error));
}

// A missing selector and a selector without a device both give nullopt, so the controller is
// handed either a real device or an explicit none, and no association around a null pointer.
std::optional<utils::Association<const devices::VnaBase>> selectedVna(DeviceSelector* selector)
{
    if (devices::VnaBase* vna = selector ? selector->selectedVna() : nullptr)
        return utils::Association<const devices::VnaBase>(vna);
    return std::nullopt;
}

} // namespace

// The enum's number is kept unchanged as the code's value, so it has meaning only together with
// this category.
std::error_code make_error_code(AutomationCalibration::ErrorCode code)
{
    return {static_cast<int>(code), AutomationCalibration::errorCategory()};
}

const std::error_category& AutomationCalibration::errorCategory()
{
    return automationCategory();
}

AutomationCalibration::ErrorCode
AutomationCalibration::fromControllerError(CalibrationController::ErrorCode code)
{
    using C = CalibrationController::ErrorCode;
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a controller code added without a mapping here.
    switch (code) {
    case C::Unknown:
        return AutomationCode::UnknownError;
    case C::DataUnavailable:
        return AutomationCode::CalibrationDataUnavailable;
    case C::NoVnaDevice:
        return AutomationCode::NoVnaDevice;
    case C::NoCalibrationKit:
        return AutomationCode::NoCalibrationKit;
    case C::InvalidPortIndices:
        return AutomationCode::InvalidPortIndex;
    case C::InvalidPortCount:
        return AutomationCode::InvalidPortCount;
    case C::InvalidClassType:
        return AutomationCode::InvalidClassType;
    case C::NoSuitableConnector:
        return AutomationCode::NoSuitableConnector;
    case C::NoSuitableStandard:
        return AutomationCode::NoSuitableStandard;
    case C::SubclassMismatch:
        return AutomationCode::SubclassMismatch;
    case C::MeasurementInProgress:
        return AutomationCode::MeasurementInProgress;
    case C::InvalidChannelMeasurement:
        return AutomationCode::InvalidChannelMeasurement;
    case C::ErrorTermsCalculationFailed:
        return AutomationCode::ErrorTermsCalculationFailed;
    case C::CalibrationIncomplete:
        return AutomationCode::CalibrationIncomplete;
    case C::StandardsAlike:
        return AutomationCode::StandardsAlike;
    }
    // Reached only by a value outside the cases above, such as a number cast to the enum.
    return AutomationCode::UnknownError;
}

AutomationCalibration::AutomationCalibration(TriggerControl* triggerControl,
                                             ChannelController* channelController,
                                             CalibrationKitLibrary* kitLibrary,
                                             ConnectorCollection* connectors,
                                             SystemImpedanceController* impedance,
                                             DeviceSelector* deviceSelector, QObject* parent)
    : QObject(parent), m_channelController(channelController), m_kitLibrary(kitLibrary),
      m_impedance(impedance), m_deviceSelector(deviceSelector), m_controller(triggerControl, connectors)
{
    // The selector's signal reports later changes only, so the device already selected has to be
    // handed over here.
    m_controller.setVnaDevice(selectedVna(m_deviceSelector));
    if (m_channelController && m_channelController->channels()) {
        // The controller keeps data per channel; without this, entries would stay behind under the
        // pointer of a channel that is gone.
        connect(m_channelController->channels(), &ChannelCollection::channelAboutToBeRemoved, this,
                [this](Channel* channel) { m_controller.cleanupChannelData(channel); });
    }
    if (m_kitLibrary) {
        connect(m_kitLibrary->kits(), &CalibrationKitCollection::kitAboutToBeRemoved, this,
                [this](ICalibrationKit* kit) {
                    // The number is reset directly and not through setKitIndex(), which would
                    // check that a kit 0 exists and drop the data of all channels. With index 3
                    // chosen and kit 3 removed, the next measurement looks for kit 0 and reports
                    // NoCalibrationKit if there is none.
                    if (const auto* decorator = qobject_cast<CalibrationKitDecorator*>(kit);
                        decorator && decorator->kitIndex() == m_kitIndex)
                        m_kitIndex = 0;
                    // Checked apart from the index: setKitIndex() stores only the number, and the
                    // controller receives the kit at the next measurement. Until then it may still
                    // refer to the kit chosen before, which can be the one being removed.
                    const auto current = m_controller.calibrationKit();
                    if (current && current->get() == kit) {
                        m_controller.setCalibrationKit(std::nullopt);
                        m_controller.cleanupAllChannelData();
                    }
                });
    }
    if (m_deviceSelector) {
        connect(m_deviceSelector, &DeviceSelector::selectedVnaChanged, this,
                [this] { m_controller.setVnaDevice(selectedVna(m_deviceSelector)); });
    }
}

AutomationCalibration::~AutomationCalibration() = default;

// Channel numbers start at 0. A negative number, one at or past the size, or a missing collection
// gives null, which requests report as InvalidChannelIndex and queries answer with a default.
Channel* AutomationCalibration::channelAt(int channelIndex) const
{
    const ChannelCollection* channels = m_channelController ? m_channelController->channels() : nullptr;
    if (!channels || channelIndex < 0 || channelIndex >= channels->size())
        return nullptr;
    return (*channels)[channelIndex];
}

// Looked up again on every call and not cached, so a removed kit is simply no longer found.
ICalibrationKit* AutomationCalibration::kit() const
{
    return m_kitLibrary ? m_kitLibrary->kits()->kitByIndex(m_kitIndex) : nullptr;
}

AutomationCalibration::Result AutomationCalibration::requestChooseCalibration(CalibrationType type,
                                                                              int channelIndex,
                                                                              const std::vector<int>& ports)
{
    Channel* channel = channelAt(channelIndex);
    if (!channel)
        return automationFailure(AutomationCode::InvalidChannelIndex);
    // The controller checks the type against the ports. Nothing is swept here, so success is a
    // finished future.
    if (auto chosen = m_controller.chooseCalibration(channel, type, ports); !chosen)
        return automationFailure(chosen.error());
    return utils::readyFuture();
}

AutomationCalibration::Result AutomationCalibration::requestMeasureStandard(calibration::ClassType classType,
                                                                            int channelIndex,
                                                                            const std::vector<int>& ports)
{
    Channel* channel = channelAt(channelIndex);
    if (!channel)
        return automationFailure(AutomationCode::InvalidChannelIndex);
    ICalibrationKit* selected = kit();
    if (!selected)
        return automationFailure(AutomationCode::NoCalibrationKit);
    // Handed over before every measurement, because setKitIndex() does not tell the controller
    // about the new kit. A refusal ends the request before anything is swept.
    if (auto set = m_controller.setCalibrationKit(utils::Association<const ICalibrationKit>(selected)); !set)
        return automationFailure(set.error());
    // Stays Internal for a channel without a ratio measurement, as only that one holds a trigger
    // source setting.
    auto source = CalibrationEnums::TriggerSource::Internal;
    if (RatioMeasurement* ratio = channel->ratioMeasurement())
        source = static_cast<CalibrationEnums::TriggerSource>(ratio->calibrationTriggerSource());
    auto measured = m_controller.performMeasureProcess(channel, classType, ports, source);
    if (!measured)
        return automationFailure(measured.error());
    // This is the controller's own future, so the command lasts as long as the measurement and not
    // just until it has been started.
    return *measured;
}

AutomationCalibration::Result AutomationCalibration::requestApplyCalibration(int channelIndex)
{
    Channel* channel = channelAt(channelIndex);
    if (!channel)
        return automationFailure(AutomationCode::InvalidChannelIndex);
    // Made before anything is changed: if the error terms cannot be solved, the measurement, the
    // impedances and the gathered data stay as they were, and the caller can measure a standard
    // again and retry.
    auto corrector = m_controller.makeCorrector(channel);
    if (!corrector)
        return automationFailure(corrector.error());
    RatioMeasurement* ratio = channel->ratioMeasurement();
    if (!ratio || !ratio->correctionManager())
        return automationFailure(AutomationCode::InvalidChannelMeasurement);
    // Must be read before the corrector is appended, since appending can switch the correction on
    // and the old state decides below whether to wait.
    const bool correctionWasOn = ratio->isUserCorrectionEnabled();
    ratio->correctionManager()->appendCorrector(std::move(*corrector), true);
    // Only with automatic impedance selection do the ports take over the impedance they were
    // calibrated at. The value is real: a 75-ohm port is set to 75 + 0i.
    if (const auto preset = m_controller.portPreset(channel);
        preset && m_impedance && m_impedance->autoSelectImpedance()) {
        for (const CalibrationPort& port : preset->ports)
            m_impedance->setImpedance(port.index, std::complex<double>(port.impedance, 0.0));
    }
    // Comes after the corrector and the port preset have been fetched, because both are asked from
    // the controller for this channel.
    m_controller.cleanupChannelData(channel);
    // A new corrector switches user correction on through the measurement's request queue; the command
    // ends once that has gone through, so a query right after it reads the correction as on.
    if (!correctionWasOn)
        return ratio->requestEnableUserCorrection(true);
    return utils::readyFuture();
}

AutomationCalibration::Result AutomationCalibration::requestSetSubclassIndex(int channelIndex,
                                                                             int subclassIndex)
{
    Channel* channel = channelAt(channelIndex);
    if (!channel)
        return automationFailure(AutomationCode::InvalidChannelIndex);
    if (auto set = m_controller.setSubclassIndex(channel, subclassIndex); !set)
        return automationFailure(set.error());
    return utils::readyFuture();
}

// Choosing the current index again succeeds at once and keeps the data. For another index the kit
// must exist before anything changes, so a refused call leaves the old choice and its data in
// place.
AutomationCalibration::Result AutomationCalibration::setKitIndex(int kitIndex)
{
    if (kitIndex == m_kitIndex)
        return utils::readyFuture();
    if (!m_kitLibrary || !m_kitLibrary->kits()->kitByIndex(kitIndex))
        return automationFailure(AutomationCode::InvalidKitIndex);
    m_kitIndex = kitIndex;
    // Standards measured with the previous kit must not be solved together with the definitions of
    // the new one, so every channel starts over.
    m_controller.cleanupAllChannelData();
    return utils::readyFuture();
}

// An invalid channel and a channel with no calibration chosen both answer FullOnePort, so the
// answer alone does not show that a type was chosen.
CalibrationType AutomationCalibration::choosenCalibrationType(int channelIndex) const
{
    Channel* channel = channelAt(channelIndex);
    if (!channel)
        return CalibrationType::FullOnePort;
    return m_controller.choosenCalibrationType(channel).value_or(CalibrationType::FullOnePort);
}

std::vector<int> AutomationCalibration::choosenCalibrationPorts(int channelIndex) const
{
    Channel* channel = channelAt(channelIndex);
    if (!channel)
        return {};
    // An empty list stands for an invalid channel as well as for a channel without chosen ports.
    return m_controller.choosenCalibrationPorts(channel).value_or(std::vector<int>{});
}

int AutomationCalibration::subclassIndex(int channelIndex) const
{
    Channel* channel = channelAt(channelIndex);
    if (!channel)
        return 0;
    return m_controller.subclassIndex(channel).value_or(0);
}

} // namespace dud::core

#include <dud/core/calibrationworkflow/moc_automationcalibration.cpp>
