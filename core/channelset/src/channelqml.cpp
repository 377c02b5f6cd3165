/*
 * Makes the channel types known to the QML engine under dud.core 1.0, so that QML can use them as
 * property types and reach their enums while objects are created in C++. Each type goes through
 * one template that fixes module and version, together with the message QML reports on an attempt
 * to create it. registerChannelQmlTypes has to run before the engine loads QML that imports these
 * names.
 */
#include <dud/core/channelset/channelqml.h>

#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcollection.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/channelset/channeltracesmarkercoupling.h>
#include <dud/core/channelset/maximizecontroller.h>
#include <dud/core/channels/measurementcontrols.h>
#include <dud/core/channels/stimuluskeeper.h>
#include <dud/core/channels/traceviewsettings.h>

#include <QQmlEngine>

namespace dud::core {

namespace {
// T has to be known to the meta-object system. The name is what QML code sees, and QML requires it
// to begin with a capital letter.
template <class T> void registerUncreatable(const char* name, const QString& reason)
{
    qmlRegisterUncreatableType<T>("dud.core", 1, 0, name, reason);
}
// For "Channel" the result is "Channel can't be instantiated from QML". The name is read as
// Latin-1.
QString readOnly(const char* name)
{
    return QStringLiteral("%1 can't be instantiated from QML").arg(QLatin1String(name));
}
} // namespace

void registerChannelQmlTypes()
{
    registerUncreatable<Channel>("Channel", readOnly("Channel"));
    registerUncreatable<ChannelCollection>("ChannelCollection", readOnly("ChannelCollection"));
    registerUncreatable<ChannelController>("ChannelController", readOnly("ChannelController"));
    registerUncreatable<MaximizeController>("MaximizeController", readOnly("MaximizeController"));
    registerUncreatable<ChannelTracesMarkerCoupling>("ChannelTracesMarkerCoupling",
                                                     readOnly("ChannelTracesMarkerCoupling"));
    registerUncreatable<Measurement>("Measurement", readOnly("Measurement"));
    registerUncreatable<RatioMeasurement>("RatioMeasurement", readOnly("RatioMeasurement"));
    registerUncreatable<MeasurementControls>("MeasurementControls", readOnly("MeasurementControls"));
    registerUncreatable<AttenuatorsControl>("AttenuatorsControl", readOnly("AttenuatorsControl"));
    registerUncreatable<AttenuatorsController>("AttenuatorsController", readOnly("AttenuatorsController"));
    registerUncreatable<AttenuatorsModel>("AttenuatorsModel", readOnly("AttenuatorsModel"));
    registerUncreatable<StimulusKeeper>("StimulusKeeper", QString());
    registerUncreatable<TraceTestsSettings>("TraceTestsSettings", QString());
    registerUncreatable<TraceManagerSettings>("TraceManagerSettings", QString());
}

} // namespace dud::core
