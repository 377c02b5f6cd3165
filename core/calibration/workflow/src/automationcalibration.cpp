/*
 * Turns the calibration error codes into std::error_code values with readable texts.
 * make_error_code joins the number of the enumerator with one shared category, and that category
 * supplies the text when message() is called. The texts are listed by position and not by name, so
 * their order has to match the enum in the header.
 */
#include <dud/core/calibration/automationcalibration.h>

#include <dud/core/collections/errorcategory.h>

namespace dud::core {

namespace {

const std::error_category& category()
{
    // A function-local static because std::error_code keeps a pointer to its category and
    // categories compare by address: there must be one instance, and it must outlive the codes.
    // The 14 texts face 15 enumerators, since the list starts with InvalidChannel (2) and Unknown
    // (1) has none in it. DataUnavailable, 15, is thus the text at index 13, and inserting a line
    // in the middle would shift the ones after it.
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
                                  });
    return category;
}

} // namespace

std::error_code make_error_code(AutomationCalibration::ErrorCode code)
{
    // A scoped enum does not convert to int by itself, hence the cast.
    return {static_cast<int>(code), category()};
}

AutomationCalibration::AutomationCalibration(TriggerControl* triggerControl,
                                             ChannelController* channelController,
                                             CalibrationKitLibrary* kitLibrary,
                                             ConnectorCollection* connectors,
                                             SystemImpedanceController* impedance,
                                             DeviceSelector* deviceSelector, QObject* parent)
    : QObject(parent)
{
    Q_UNUSED(triggerControl)
    Q_UNUSED(channelController)
    Q_UNUSED(kitLibrary)
    Q_UNUSED(connectors)
    Q_UNUSED(impedance)
    Q_UNUSED(deviceSelector)
}

AutomationCalibration::~AutomationCalibration() = default;

} // namespace dud::core
