/*
 * Makes the module calibration and characterization types known to QML as uncreatable: QML code
 * can name them and use their enums, but their instances have to come from C++.
 */
#include <dud/core/acm/acmqml.h>

#include <dud/core/acm/acmcharacterization.h>
#include <dud/core/acm/acmcharacterizationconfig.h>
#include <dud/core/externaldevices/acmcharacterizationlists.h>
#include <dud/core/acm/acmsinglestepcharacterizationprocess.h>
#include <dud/core/acm/basicacmcalibration.h>

#include <QQmlEngine>

namespace dud::core {

namespace {

// Shared by all registrations below, so that one import of this module in QML brings in the whole
// set.
constexpr const char* uri = "dud.core";

template <class T> void uncreatable(const char* name)
{
    qmlRegisterUncreatableType<T>(uri, 1, 0, name, QString());
}

} // namespace

// Must run before QML that imports these types is loaded.
void registerAcmQmlTypes()
{
    // The quick calibration with a module and what its window reads.
    uncreatable<AcmDeviceView>("AcmDeviceView");
    uncreatable<AcmDeviceList>("AcmDeviceList");
    uncreatable<AcmCharacterizationList>("AcmCharacterizationList");
    uncreatable<BasicAcmCalibrationConfig>("BasicAcmCalibrationConfig");
    uncreatable<BasicAcmSingleStepCalibrationProcess>("BasicAcmSingleStepCalibrationProcess");
    uncreatable<BasicAcmCalibration>("BasicAcmCalibration");
    // The user characterization of a module and what its window reads.
    uncreatable<AcmCharacterization>("AcmCharacterization");
    uncreatable<AcmCharacterizationConfig>("AcmCharacterizationConfig");
    uncreatable<AcmSingleStepCharacterizationProcess>("AcmSingleStepCharacterizationProcess");
    // Registers a bare meta-object rather than a class, which suits a holder of enums that has no
    // instances.
    qmlRegisterUncreatableMetaObject(AcmCharacterizationEnums::staticMetaObject, uri, 1, 0,
                                     "AcmCharacterizationEnums", QStringLiteral("Access to enums only"));
}

} // namespace dud::core
