/*
 * Makes the calibration classes known to QML under one module name and version. Models and
 * managers that C++ code owns are registered as uncreatable, so QML can use instances it is given
 * but not make its own; the cable record and its filter model can be created in QML. The
 * registration has to run before QML that imports the module is loaded.
 */
#include <dud/core/calibration/calibrationqml.h>

#include <dud/core/calibration/cablecorrections.h>
#include <dud/core/calibration/calibrationsetmodel.h>
#include <dud/core/calibration/correctionmanager.h>
#include <dud/core/calibration/losscompensations.h>
#include <dud/core/calibration/systemimpedance.h>

#include <QQmlEngine>

namespace dud::core {

namespace {

constexpr const char* uri = "dud.core";

template <class T> void uncreatable(const char* name)
{
    // QML reports this text when a document tries to create the type, for example
    // "CorrectionManager can't be instantiated from QML".
    qmlRegisterUncreatableType<T>(uri, 1, 0, name,
                                  QStringLiteral("%1 can't be instantiated from QML").arg(name));
}

} // namespace

void registerCalibrationQmlTypes()
{
    uncreatable<CorrectionManager>("CorrectionManager");
    uncreatable<CorrectorCollection>("CorrectorCollection");
    uncreatable<CalibrationSetModel>("CalibrationSetModel");
    uncreatable<SystemImpedanceModelView>("SystemImpedanceModelView");
    uncreatable<LossCompensationsModel>("LossCompensationsModel");
    // The cable library: scratch records and the searched list of the "Cable Correction" window.
    qmlRegisterType<CableCorrection>(uri, 1, 0, "CableCorrection");
    // A type registered this way needs a default constructor, because the QML engine builds the
    // instances itself.
    qmlRegisterType<CableCorrectionsFilterModel>(uri, 1, 0, "CableCorrectionsFilterModel");
    uncreatable<CableCorrectionsCollection>("CableCorrectionsCollection");
    uncreatable<CableCorrectionsManager>("CableCorrectionsManager");
    const QString enumsOnly = QStringLiteral("Access to enums only");
    qmlRegisterUncreatableMetaObject(calibrationset::staticMetaObject, uri, 1, 0, "calibrationset",
                                     enumsOnly);
}

} // namespace dud::core
