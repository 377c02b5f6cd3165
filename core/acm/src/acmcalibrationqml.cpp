/*
 * Registers the module device, list and calibration types with the QML engine as uncreatable
 * types, so QML can refer to them while the instances come from C++.
 */
#include <dud/core/acm/acmcalibrationqml.h>

#include <dud/core/acm/acmcharacterizationlists.h>
#include <dud/core/acm/acmdevicelists.h>
#include <dud/core/acm/acmdeviceview.h>
#include <dud/core/acm/basicacmcalibration.h>

#include <QQmlEngine>

namespace dud::core {

namespace {

constexpr const char* uri = "dud.core";

// All registrations pass through this helper, which keeps them under one URI and version 1.0.
template <class T> void uncreatable(const char* name)
{
    qmlRegisterUncreatableType<T>(uri, 1, 0, name, QString());
}

} // namespace

void registerAcmCalibrationQmlTypes()
{
    uncreatable<AcmDeviceView>("AcmDeviceView");
    uncreatable<AcmDeviceList>("AcmDeviceList");
    uncreatable<AcmCharacterizationList>("AcmCharacterizationList");
    uncreatable<BasicAcmCalibrationConfig>("BasicAcmCalibrationConfig");
    uncreatable<BasicAcmSingleStepCalibrationProcess>("BasicAcmSingleStepCalibrationProcess");
    uncreatable<BasicAcmCalibration>("BasicAcmCalibration");
}

} // namespace dud::core
