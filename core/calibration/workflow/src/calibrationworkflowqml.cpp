/*
 * Makes the calibration classes known to QML under one module name, version 1.0. Most go through a
 * small template that registers them as uncreatable: QML can name the type, read its properties
 * and use its enums, but the objects come from C++. One display type can be created in QML, and
 * two holders of enums are registered by their meta-object alone. The registration function has to
 * run before QML that imports these names is loaded.
 */
#include <dud/core/calibration/calibrationworkflowqml.h>

#include <dud/core/acm/acmcharacterization.h>
#include <dud/core/acm/acmcharacterizationconfig.h>
#include <dud/core/acm/acmcharacterizationlists.h>
#include <dud/core/acm/acmsinglestepcharacterizationprocess.h>
#include <dud/core/acm/basicacmcalibration.h>
#include <dud/core/calibration/calibrationkeepers.h>
#include <dud/core/calibration/calibrationprocess.h>

#include <QQmlEngine>

namespace dud::core {

namespace {

constexpr const char* uri = "dud.core";

template <class T> void uncreatable(const char* name)
{
    // T has to be a QObject class with its own Q_OBJECT, since the registration reads its static
    // meta-object. The last argument is the reason QML reports when a document tries to create the
    // type.
    qmlRegisterUncreatableType<T>(uri, 1, 0, name, QString());
}

} // namespace

void registerCalibrationWorkflowQmlTypes()
{
    uncreatable<QuickCalibration>("QuickCalibration");
    uncreatable<BasicCalibrationKeeper>("BasicCalibrationKeeper");
    uncreatable<BasicCalibration>("BasicCalibration");
    // The QML name drops the C++ namespace, so it must not clash with another name in the module.
    uncreatable<basiccalibration::PortPresetModel>("PortPresetModel");
    uncreatable<AvailableCalibrationTypesModel>("AvailableCalibrationTypesModel");
    // The template constructs no T, so an abstract interface can be registered like a concrete
    // class.
    uncreatable<ICalibrationProcess>("ICalibrationProcess");
    uncreatable<FullOnePortCalibrationProcess>("FullOnePortCalibrationProcess");
    uncreatable<FullMultiPortCalibrationProcess>("FullMultiPortCalibrationProcess");
    uncreatable<EnhancedResponseCalibrationProcess>("EnhancedResponseCalibrationProcess");
    uncreatable<ReflectionNormalizationCalibrationProcess>("ReflectionNormalizationCalibrationProcess");
    uncreatable<TransmissionNormalizationCalibrationProcess>("TransmissionNormalizationCalibrationProcess");
    uncreatable<OpenShortNormalizationCalibrationProcess>("OpenShortNormalizationCalibrationProcess");
    uncreatable<ICalibrationStep>("ICalibrationStep");
    uncreatable<CalibrationStepsModel>("CalibrationStepsModel");
    uncreatable<IStandardMeasureStep>("IStandardMeasureStep");
    uncreatable<StandardMeasureStepModel>("StandardMeasureStepModel");
    uncreatable<SlidingLoadStandardMeasure>("SlidingLoadStandardMeasure");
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
    // Needs nothing but a static meta-object, so a holder of enums can be exposed without an
    // object type for the template.
    qmlRegisterUncreatableMetaObject(AcmCharacterizationEnums::staticMetaObject, uri, 1, 0,
                                     "AcmCharacterizationEnums", QStringLiteral("Access to enums only"));
    qmlRegisterType<CalibrationStepDisplayProperties>(uri, 1, 0, "CalibrationStepDisplayProperties");
    // The QML name differs from the C++ one: documents reach these enums as
    // CalibrationTriggerSource, so renaming either side needs care.
    qmlRegisterUncreatableMetaObject(CalibrationEnums::staticMetaObject, uri, 1, 0,
                                     "CalibrationTriggerSource", QStringLiteral("Access to enums only"));
}

} // namespace dud::core
