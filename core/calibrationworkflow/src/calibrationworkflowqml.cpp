/*
 * Makes the calibration workflow classes known to the QML engine under one module and version.
 * Apart from one display helper, the classes are registered as uncreatable: QML can name them,
 * read their enums and use instances handed over from C++, but cannot construct them. The
 * registration function has to run before any QML that imports the module is loaded.
 */
#include <dud/core/calibrationworkflow/calibrationworkflowqml.h>

#include <dud/core/calibrationworkflow/calibrationkeepers.h>
#include <dud/core/calibrationworkflow/calibrationprocess.h>

#include <QQmlEngine>

namespace dud::core {

namespace {

constexpr const char* uri = "dud.core";

template <class T> void uncreatable(const char* name)
{
    qmlRegisterUncreatableType<T>(uri, 1, 0, name, QString());
}

} // namespace

void registerCalibrationWorkflowQmlTypes()
{
    uncreatable<QuickCalibration>("QuickCalibration");
    uncreatable<BasicCalibrationKeeper>("BasicCalibrationKeeper");
    uncreatable<BasicCalibration>("BasicCalibration");
    uncreatable<basiccalibration::PortPresetModel>("PortPresetModel");
    uncreatable<AvailableCalibrationTypesModel>("AvailableCalibrationTypesModel");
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
    // Unlike the types above, QML may construct this one itself, which requires a default
    // constructor.
    qmlRegisterType<CalibrationStepDisplayProperties>(uri, 1, 0, "CalibrationStepDisplayProperties");
    // The enums live in a bare meta object with no class to instantiate, hence the separate
    // registration call; the string is the error shown when QML tries to create it.
    qmlRegisterUncreatableMetaObject(CalibrationEnums::staticMetaObject, uri, 1, 0,
                                     "CalibrationTriggerSource", QStringLiteral("Access to enums only"));
}

} // namespace dud::core
