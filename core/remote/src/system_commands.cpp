/*
 * Registers the common commands *IDN?, *CLS and *RST and the SYSTem group, from presets and the
 * error queue to units, temperature and the analyzer's capabilities. Most handlers hold the host
 * pointer and forward to it. What the host knows about the selected analyzer arrives as an
 * optional, and valueOrMissing turns an empty one into a command error. The two presets go through
 * afterRunningOperation so that they follow a state operation that is still running, and work that
 * takes longer is handed back as a future.
 */
#include <dud/core/remote/system_commands.h>

#include <dud/core/remote/handler.h>
#include <dud/core/remote/lookups.h>
#include <dud/core/remote/reply_formats.h>
#include <dud/core/remote/when_all.h>
#include <dud/utils/futures.h>
#include <dud/utils/guardedapplication.h>

#include <QCoreApplication>
#include <QStringBuilder>
#include <QTime>

#include <fmt/format.h>

#include <algorithm>

namespace dud::core {

namespace {

using automation::AutomationError;
using automation::IndexSuffix;
using automation::IScpiClient;
using automation::details::makeHandler;
using automation::details::Types;
using automation::details::WithClient;
using automation::details::WithoutClient;

// Ends the command with the object-missing error when the optional is empty, so the handlers can
// use the value in place and send no reply without one.
template <class T> T valueOrMissing(const std::optional<T>& value)
{
    if (!value)
        throw AutomationError(remote_error::objectMissing);
    return *value;
}

void replyText(IScpiClient* client, const QString& text)
{
    // The string view below points into this array, so it needs a name that lives until reply
    // returns. Passing the size keeps the text whole even if it contains a null character.
    const QByteArray utf8 = text.toUtf8();
    client->reply(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

} // namespace

// Builds four fields separated by commas. With organization Lab, program version 1.2 and an
// analyzer of model M1, serial number 7 and version 3, the text is "Lab, M1, 7, 1.2/3".
QString identificationText(const std::optional<AnalyzerIdentity>& analyzer)
{
    // Joined into one allocation: *IDN? is among the most frequent queries, and a pattern with
    // placeholders would be parsed on every one of them.
    const QString organization = QCoreApplication::organizationName();
    const QString version = QCoreApplication::applicationVersion();
    // Model and serial number stay empty but keep their commas, so a client that splits the text
    // still finds four fields: "Lab, , , 1.2/".
    if (!analyzer)
        return organization % u", , , " % version % u'/';
    return organization % u", " % analyzer->model % u", " % analyzer->serialNumber % u", " % version % u'/' %
           QString::number(analyzer->version);
}

// The handlers keep the host as a raw pointer, so it must outlive the registered commands.
void registerSystemCommands(SystemCommandsHost* host, automation::ScpiCommands& commands)
{
    commands.registerCommand("*IDN?", makeHandler<WithClient, Types<>, Types<>>([host](IScpiClient* client) {
                                 replyText(client, identificationText(host->selectedAnalyzerIdentity()));
                             }));
    // Clears the errors of the client that sent the command; the host is not involved.
    commands.registerCommand("*CLS", makeHandler<WithClient, Types<>, Types<>>(
                                         [](IScpiClient* client) { client->clearErrors(); }));
    commands.registerCommand(
        "*RST", makeHandler<WithoutClient, Types<>, Types<>>([host]() -> QFuture<void> {
            // The steps after the preset need this object as their context, so it is required
            // before anything is started.
            QObject* controller = requireObject(host->channelController());
            // Hold is applied on the channel controller's thread once the
            // preset has been recalled; a cancelled preset cancels the command. A preset that
            // ended with an error (the chosen preset state could not be recalled and the factory
            // preset ran instead) holds the channels too and then reports its error.
            return afterRunningOperation(
                [host] { return host->runningStateOperation(); }, controller, [host, controller] {
                    // The continuation itself returns a future. Without the unwrap at the end the
                    // command would be finished once the hold had been started, not once it is
                    // done.
                    return host->preset()
                        .then(controller,
                              [host](QFuture<void> preset) {
                                  // The continuation takes the finished future instead of no
                                  // argument, so Qt also calls it after a preset that ended with
                                  // an exception. The hold is thus started in both cases.
                                  QFuture<void> hold = host->holdAllChannels();
                                  if (!utils::hasException(preset))
                                      return hold;
                                  // waitForFinished does not block here, as the preset is already
                                  // finished; it rethrows the stored exception. It is not a const
                                  // function, which is why the lambda is mutable.
                                  return hold.then([preset]() mutable { preset.waitForFinished(); });
                              })
                        .unwrap();
                });
        }));
    commands.registerCommand(
        "SYSTem:PRESet", makeHandler<WithoutClient, Types<>, Types<>>([host]() -> QFuture<void> {
            QObject* controller = host->channelController();
            // Unlike *RST, this preset does not hold the channels and can do without a controller.
            // With no context object to chain on, it starts directly and does not wait for a
            // running operation.
            if (controller == nullptr)
                return host->preset();
            return afterRunningOperation([host] { return host->runningStateOperation(); }, controller,
                                         [host] { return host->preset(); });
        }));
    commands.registerCommand("SYSTem:ERRor[:NEXT]?",
                             makeHandler<WithClient, Types<>, Types<>>([](IScpiClient* client) {
                                 // Failed allocations held back within their spell are in the queue
                                 // before it is read.
                                 utils::AllocationFailures::instance()->tellHeldBackNow();
                                 // The error is taken out of the queue and not just looked at, so
                                 // repeating the query walks through the errors. The reply is the
                                 // code, a comma and the text.
                                 const AutomationError error = client->takeError();
                                 client->reply(fmt::format("{}, {}", error.code(), error.what()));
                             }));
    commands.registerCommand("SYSTem:HIDE", makeHandler<WithoutClient, Types<>, Types<>>(
                                                [host]() { host->setAllWindowsVisible(false); }));
    commands.registerCommand("SYSTem:SHOW", makeHandler<WithoutClient, Types<>, Types<>>(
                                                [host]() { host->setAllWindowsVisible(true); }));
    // A selected analyzer that is not connected answers 0; when the host has no value to give, the
    // command ends in an error instead.
    commands.registerCommand(
        "SYSTem:READy?", makeHandler<WithClient, Types<>, Types<>>([host](IScpiClient* client) {
            client->reply(formatInteger(valueOrMissing(host->isSelectedAnalyzerConnected())));
        }));
    commands.registerCommand(
        "SYSTem:CORRection[:STATe]", makeHandler<WithoutClient, Types<>, Types<bool>>([host](bool enable) {
            // The host answers with a group of requests, joined here so that the command has a
            // single future to finish with.
            return utils::whenAllFinished(valueOrMissing(host->requestSystemCorrection(enable)));
        }));
    commands.registerCommand(
        "SYSTem:CORRection[:STATe]?", makeHandler<WithClient, Types<>, Types<>>([host](IScpiClient* client) {
            client->reply(formatInteger(valueOrMissing(host->isSystemCorrectionEnabled())));
        }));
    commands.registerCommand(
        "SYSTem:CAPability:IFBW:MINimum?",
        makeHandler<WithClient, Types<>, Types<>>([host](IScpiClient* client) {
            const QList<double> list = valueOrMissing(host->selectedAnalyzerIfBandwidths());
            // An empty list is answered with 0, because min_element would return the end iterator
            // and that must not be dereferenced. A missing list has already ended the command
            // above.
            client->reply(formatReal(list.isEmpty() ? 0.0 : *std::min_element(list.begin(), list.end())));
        }));
    commands.registerCommand(
        "SYSTem:CAPability:IFBW:MAXimum?",
        makeHandler<WithClient, Types<>, Types<>>([host](IScpiClient* client) {
            const QList<double> list = valueOrMissing(host->selectedAnalyzerIfBandwidths());
            client->reply(formatReal(list.isEmpty() ? 0.0 : *std::max_element(list.begin(), list.end())));
        }));
    // The list is answered in the order the host gives it, and unlike the minimum and the maximum
    // it gets no substitute value when it is empty.
    commands.registerCommand("SYSTem:CAPability:IFBW:LIST?",
                             makeHandler<WithClient, Types<>, Types<>>([host](IScpiClient* client) {
                                 client->reply(
                                     formatRealList(valueOrMissing(host->selectedAnalyzerIfBandwidths())));
                             }));
    commands.registerCommand("SYSTem:TIME?",
                             makeHandler<WithClient, Types<>, Types<>>([](IScpiClient* client) {
                                 // The computer's local time with two digits per field, so five
                                 // past nine and seven seconds reads "09,05,07".
                                 replyText(client, QTime::currentTime().toString(QStringLiteral("HH,mm,ss")));
                             }));
    // This command and the next two write the same mode, 1 for remote, 2 for remote with lock and
    // 0 for local, so the one received last holds.
    commands.registerCommand("SYSTem:REMote", makeHandler<WithoutClient, Types<>, Types<>>(
                                                  [host]() { host->setOperationMode(1); }));
    commands.registerCommand("SYSTem:RWLock", makeHandler<WithoutClient, Types<>, Types<>>(
                                                  [host]() { host->setOperationMode(2); }));
    commands.registerCommand("SYSTem:LOCal", makeHandler<WithoutClient, Types<>, Types<>>(
                                                 [host]() { host->setOperationMode(0); }));
    commands.registerCommand("SYSTem:UNIT:DISTance",
                             makeHandler<WithoutClient, Types<>, Types<SystemDistanceUnit>>(
                                 [host](SystemDistanceUnit unit) { host->setDistanceUnit(unit); }));
    commands.registerCommand("SYSTem:UNIT:DISTance?",
                             makeHandler<WithClient, Types<>, Types<>>([host](IScpiClient* client) {
                                 client->reply(scpiEnumKeyword(host->distanceUnit()));
                             }));
    commands.registerCommand("SYSTem:UNIT:TEMPerature",
                             makeHandler<WithoutClient, Types<>, Types<SystemTemperatureUnit>>(
                                 [host](SystemTemperatureUnit unit) { host->setTemperatureUnit(unit); }));
    commands.registerCommand("SYSTem:UNIT:TEMPerature?",
                             makeHandler<WithClient, Types<>, Types<>>([host](IScpiClient* client) {
                                 client->reply(scpiEnumKeyword(host->temperatureUnit()));
                             }));
    commands.registerCommand(
        "SYSTem:TEMPerature:SENSor?", makeHandler<WithClient, Types<>, Types<>>([host](IScpiClient* client) {
            client->reply(formatReal(valueOrMissing(host->selectedAnalyzerTemperature())));
        }));
    commands.registerCommand(
        "SYSTem:TEMPerature:SENSor#?",
        makeHandler<WithClient, Types<IndexSuffix>, Types<>>([host](IScpiClient* client, int sensor) {
            // Read before the sensor number is tested, so without a temperature every number ends
            // in the object-missing error and not in -224.
            const double temperature = valueOrMissing(host->selectedAnalyzerTemperature());
            // The suffix arrives counted from zero: SENSor1 gives 0 and passes, SENSor2 gives 1
            // and is refused.
            if (sensor != 0)
                throw AutomationError(-224); // only sensor 1 exists
            client->reply(formatReal(temperature));
        }));
    // Returns the host's future, so the command follows the zeroing itself and not just its start.
    commands.registerCommand("SYSTem:COMMunicate:PSENsor:ZEROing",
                             makeHandler<WithoutClient, Types<>, Types<>>(
                                 [host]() -> QFuture<void> { return host->zeroPowerSensor(); }));
}

} // namespace dud::core
