// Remote-command front of the calibration: channel, port and kit checks before a calibration step.
#pragma once

#include <dud/utils/error.h>

#include <QObject>

#include <system_error>

namespace dud::core {

// Pointers are all this header needs, so the full definitions stay out of it; code that works with
// these objects includes their headers itself.
class TriggerControl;
class ChannelController;
class CalibrationKitLibrary;
class ConnectorCollection;
class SystemImpedanceController;
class DeviceSelector;

class AutomationCalibration : public QObject
{
    Q_OBJECT

public:
    // Starts at 1 because a std::error_code with value 0 means success. The message list in
    // automationcalibration.cpp follows this order, so a new code goes to the end together with
    // its text.
    enum class ErrorCode
    {
        Unknown = 1,
        InvalidChannel,
        InvalidPort,
        InvalidPortCount,
        InvalidClassType,
        NoSuchKit,
        MeasurementInProgress,
        NoKit,
        NoVnaDevice,
        TermsCalculationFailed,
        InvalidMeasurement,
        NoSuitableStandard,
        NoSuitableConnector,
        SubclassMismatch,
        DataUnavailable,
    };

    // A non-null `parent` deletes this object along with itself, as usual for QObject.
    AutomationCalibration(TriggerControl* triggerControl, ChannelController* channelController,
                          CalibrationKitLibrary* kitLibrary, ConnectorCollection* connectors,
                          SystemImpedanceController* impedance, DeviceSelector* deviceSelector,
                          QObject* parent = nullptr);
    ~AutomationCalibration() override;
};

// Placed in the namespace around the class so that argument-dependent lookup finds it from the
// enum.
std::error_code make_error_code(AutomationCalibration::ErrorCode code);
using AutomationCalibrationError = utils::EnumError<AutomationCalibration::ErrorCode>;

} // namespace dud::core
