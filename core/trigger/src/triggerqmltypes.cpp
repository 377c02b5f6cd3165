/*
 * Makes the trigger classes and enum scopes known to the QML engine under one module, so that
 * scripts can name the types and read their enum values but cannot create objects of them. The
 * single function does all registrations on its first call. It has to run before QML that imports
 * the module is loaded.
 */
#include <dud/core/trigger/sweeptimer.h>
#include <dud/core/trigger/triggerable.h>
#include <dud/core/trigger/triggercontrolview.h>
#include <dud/core/trigger/triggerinputportcontroller.h>
#include <dud/core/trigger/triggeroutputportcontroller.h>
#include <dud/core/trigger/triggerqmltypes.h>
#include <dud/core/trigger/triggersourcemodelview.h>

#include <QQmlEngine>

namespace dud::core {

void registerTriggerQmlTypes()
{
    // Keeps its value between calls, so a second call returns before it registers anything again.
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    const char* uri = "dud.core";
    // The engine reports this text when a script tries to create one of the types.
    const QString none;
    qmlRegisterUncreatableType<Triggerable>(uri, 1, 0, "Triggerable", none);
    // This form needs just a meta-object, not a C++ object type, and exposes the enums declared in
    // it.
    qmlRegisterUncreatableMetaObject(triggersourceview::staticMetaObject, uri, 1, 0, "TriggerSourceView", none);
    qmlRegisterUncreatableType<TriggerSourceModelView>(uri, 1, 0, "TriggerSourceModelView", none);
    qmlRegisterUncreatableType<TriggerControlView>(uri, 1, 0, "TriggerControlView", none);
    qmlRegisterUncreatableType<SweepTimer>(uri, 1, 0, "SweepTimer", none);
    qmlRegisterUncreatableMetaObject(TriggerInputEnums::staticMetaObject, uri, 1, 0, "TriggerInputEnums", none);
    qmlRegisterUncreatableType<TriggerInputPort>(uri, 1, 0, "TriggerInputPort", none);
    qmlRegisterUncreatableType<TriggerInputPortCollection>(uri, 1, 0, "TriggerInputPortCollection", none);
    qmlRegisterUncreatableType<TriggerInputPortController>(uri, 1, 0, "TriggerInputPortController", none);
    qmlRegisterUncreatableMetaObject(TriggerOutputEnums::staticMetaObject, uri, 1, 0, "TriggerOutputEnums", none);
    qmlRegisterUncreatableType<TriggerOutputPort>(uri, 1, 0, "TriggerOutputPort", none);
    qmlRegisterUncreatableType<TriggerOutputPortCollection>(uri, 1, 0, "TriggerOutputPortCollection", none);
    qmlRegisterUncreatableType<TriggerOutputPortController>(uri, 1, 0, "TriggerOutputPortController", none);
}

} // namespace dud::core
