// The calibration that remote commands drive: per channel index it chooses the type and ports,
// measures standards by class, selects the subclass and the kit by its kit index, and applies the
// result to the channel. Failures are errors of the category "automation calibration".
#pragma once

#include <dud/core/calibrationworkflow/calibrationcontroller.h>
#include <dud/core/calibration/systemimpedance.h>
#include <dud/core/calkits/calibrationkitlibrary.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/devices/deviceselector.h>
#include <dud/utils/error.h>

#include <QFuture>
#include <QObject>

#include <expected>
#include <system_error>
#include <vector>

namespace dud::core {

class AutomationCalibration : public QObject
{
    Q_OBJECT

public:
    enum class ErrorCode
    {
        // Starts at 1 because a std::error_code of value 0 means success. The others count up from
        // here to StandardsAlike at 17, so inserting a code in the middle shifts the numbers after
        // it.
        UnknownError = 1,
        InvalidChannelIndex,
        InvalidPortIndex,
        InvalidPortCount,
        InvalidClassType,
        InvalidKitIndex,
        MeasurementInProgress,
        NoCalibrationKit,
        NoVnaDevice,
        ErrorTermsCalculationFailed,
        InvalidChannelMeasurement,
        NoSuitableStandard,
        NoSuitableConnector,
        SubclassMismatch,
        CalibrationDataUnavailable,
        CalibrationIncomplete,
        StandardsAlike,
    };
    using Error = utils::EnumError<ErrorCode>;
    using Result = std::expected<QFuture<void>, Error>;

    // The trigger control and the connectors get no member of their own here; they are what the
    // constructor of CalibrationController takes.
    AutomationCalibration(TriggerControl* triggerControl, ChannelController* channelController,
                          CalibrationKitLibrary* kitLibrary, ConnectorCollection* connectors,
                          SystemImpedanceController* impedance, DeviceSelector* deviceSelector,
                          QObject* parent = nullptr);
    ~AutomationCalibration() override;

    static const std::error_category& errorCategory();
    // The two enums order their codes differently, so translate by name and not by a cast:
    // NoVnaDevice is 3 in the controller but 9 here.
    static ErrorCode fromControllerError(CalibrationController::ErrorCode code);

    // Result has two layers: an error in the expected means the request was refused at once, while
    // the future tells when accepted work has ended.
    Result requestChooseCalibration(CalibrationType type, int channelIndex, const std::vector<int>& ports);
    Result requestMeasureStandard(calibration::ClassType classType, int channelIndex,
                                  const std::vector<int>& ports);
    Result requestApplyCalibration(int channelIndex);
    Result requestSetSubclassIndex(int channelIndex, int subclassIndex);
    Result setKitIndex(int kitIndex);

    CalibrationType choosenCalibrationType(int channelIndex) const;
    std::vector<int> choosenCalibrationPorts(int channelIndex) const;
    int subclassIndex(int channelIndex) const;
    int kitIndex() const { return m_kitIndex; }
    ICalibrationKit* kit() const;

private:
    Channel* channelAt(int channelIndex) const;

    ChannelController* m_channelController;
    CalibrationKitLibrary* m_kitLibrary;
    // One index for the whole object, whereas type, ports and subclass are asked for by channel
    // index.
    int m_kitIndex = 0;
    SystemImpedanceController* m_impedance;
    DeviceSelector* m_deviceSelector;
    // Declared last, so it is built after the pointers above and destroyed before them.
    CalibrationController m_controller;
};

// Has to stay in the namespace of the enum's class, where argument-dependent lookup finds it when
// an error code is made from an ErrorCode.
std::error_code make_error_code(AutomationCalibration::ErrorCode code);
using AutomationCalibrationError = AutomationCalibration::Error;

} // namespace dud::core
