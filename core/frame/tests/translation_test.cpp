// The translation contexts of the core's texts: every class translates in the context of its fully
// qualified class name, so a catalogue files its entries under "dud::core::<Class>".
#include <dud/core/calibrationworkflow/portpresetmodel.h>
#include <dud/core/frame/applicationqmlextensions.h>
#include <dud/core/notifications/notificationcenter.h>
#include <dud/core/traces/tracescale.h>
#include <dud/core/traceviews/diagram.h>
#include <dud/objkit/undomanager.h>

#include <gtest/gtest.h>

#include "late_translator.h"

using namespace dud::core;
using dud::test::LateTranslator;

TEST(TranslationContexts, ClassesTranslateUnderTheirQualifiedNames)
{
    struct Case
    {
        const QMetaObject* meta;
        QString (*tr)(const char*, const char*, int);
        const char* context;
    };
    const Case cases[] = {
        {&TraceScale::staticMetaObject, &TraceScale::tr, "dud::core::TraceScale"},
        {&Diagram::staticMetaObject, &Diagram::tr, "dud::core::Diagram"},
        {&notifications::NotificationCenter::staticMetaObject, &notifications::NotificationCenter::tr,
         "dud::core::notifications::NotificationCenter"},
        {&basiccalibration::PortPresetModel::staticMetaObject, &basiccalibration::PortPresetModel::tr,
         "dud::core::basiccalibration::PortPresetModel"},
        {&qmlextensions::ApplicationQmlExtensions::staticMetaObject, &qmlextensions::ApplicationQmlExtensions::tr,
         "dud::core::qmlextensions::ApplicationQmlExtensions"},
        {&AvailableCalibrationTypesModel::staticMetaObject, &AvailableCalibrationTypesModel::tr,
         "dud::core::AvailableCalibrationTypesModel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.context);
        EXPECT_STREQ(c.meta->className(), c.context);
        // Without a catalogue the source text comes back unchanged.
        EXPECT_EQ(c.tr("Probe", nullptr, -1), QStringLiteral("Probe"));
        // An entry under the short name is not found; under the qualified name it is.
        const QString shortName = QString::fromLatin1(c.context).section(QStringLiteral("::"), -1);
        {
            LateTranslator translator({shortName});
            EXPECT_EQ(c.tr("Probe", nullptr, -1), QStringLiteral("Probe"));
        }
        LateTranslator translator({QString::fromLatin1(c.context)});
        EXPECT_EQ(c.tr("Probe", nullptr, -1), QLatin1Char('<') + QLatin1String(c.context) + QStringLiteral(">Probe"));
    }
}

// Texts made outside a class's own tr (undo step titles, names from static helpers) take the
// class's qualified context too.
TEST(TranslationContexts, HelperTextsUseTheQualifiedContext)
{
    LateTranslator translator(
        {QStringLiteral("dud::core::TraceScale"), QStringLiteral("dud::core::AvailableCalibrationTypesModel")});

    dud::objkit::UndoManager undo;
    TraceScale scale(&undo, nullptr);
    scale.setStep(scale.step() * 2 + 1);
    EXPECT_EQ(undo.undoText(), QStringLiteral("<dud::core::TraceScale>Set scale step"));

    EXPECT_EQ(AvailableCalibrationTypesModel::typeName(CalibrationType::FullOnePort),
              QStringLiteral("<dud::core::AvailableCalibrationTypesModel>Full Calibration"));
    for (const char* shortName : {"TraceScale", "AvailableCalibrationTypesModel"})
        EXPECT_FALSE(translator.asked().contains(QLatin1String(shortName))) << shortName;
}
