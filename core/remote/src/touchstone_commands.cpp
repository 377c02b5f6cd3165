// Export of the active channel's measured S-parameters as a Touchstone file: file format,
// column separator, and the choice and order of the analyzer ports written.
#include <dud/core/remote/registration.h>

#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/files/channelfileparts.h>
#include <dud/core/files/portmapping.h>
#include <dud/core/files/touchstonemanager.h>
#include <dud/core/files/unmeasureddataerror.h>
#include <dud/core/remote/core_commands_host.h>
#include <dud/core/remote/handler.h>
#include <dud/core/remote/keyword_tables.h>
#include <dud/core/remote/lookups.h>
#include <dud/core/remote/save_errors.h>
#include <dud/objkit/selectioncollection.h>

#include <set>
#include <string>

namespace dud::core {

template <> struct ScpiEnumTraits<touchstone::Format>
{
    static const auto& table() { return keywords::touchstoneFormat; }
};
template <> struct ScpiEnumTraits<touchstone::Separator>
{
    static const auto& table() { return keywords::touchstoneSeparator; }
};

namespace {

using automation::AutomationError;
using automation::IScpiClient;
using automation::details::makeHandler;
using automation::details::Types;
using automation::details::WithClient;
using automation::details::WithoutClient;

// Looked up afresh for each command instead of being captured at registration. A null plug-in or
// manager ends the command with an error.
TouchstoneManager* touchstoneManagerOf(CoreCommandsHost* plugin)
{
    return requireObject(requireObject(plugin)->touchstoneManager());
}

// The count rule of a TYPE group: exactly `count` ports, or at least one for count 0.
bool countHolds(int count, qsizetype ports)
{
    // A count of 2 accepts exactly two ports, while a count of 0 accepts one, three or more but
    // still refuses an empty list.
    return count == 0 ? ports >= 1 : ports == count;
}

// Takes port numbers counted from 1, in the order they are to have in the file. The list is
// checked in full before the selection is touched, so a bad list leaves the old choice in place.
void selectPorts(TouchstoneManager* manager, int count, const QList<int>& ports)
{
    objkit::SelectionCollection* storage = requireObject(manager->saveStorage());
    SavePortMappingCollection* mapping = requireObject(manager->saveMappingCollection());
    if (ports.size() > storage->size())
        throw AutomationError(-108);
    std::set<int> seen;
    for (const int port : ports) {
        // With four ports, 0 and 5 are out of range. In the list 1,1 the second insert reports
        // false, which refuses the duplicate.
        if (port < 1 || port > storage->size() || !seen.insert(port).second)
            throw AutomationError(-108);
    }
    // Catches a valid list of the wrong length for its type, such as three ports sent to S2P.
    if (!countHolds(count, ports.size()))
        throw AutomationError(-108);
    // The old selection has to go first, or ports from an earlier command would stay selected
    // beside the new ones.
    storage->deselectAll();
    for (const int port : ports)
        storage->select(port - 1, true);
    // The mapping must now hold one entry for each port just selected; otherwise the file order
    // below could not be assigned.
    if (mapping->size() != ports.size())
        throw AutomationError(-108);
    // Both sides count from 0 here. The list 3,1 gives analyzer port index 2 file port 0, and
    // index 0 file port 1.
    for (qsizetype i = 0; i < ports.size(); ++i)
        mapping->setFilePortForVnaPort(ports[i] - 1, static_cast<int>(i));
}

// Reads the choice back in file order, in the same form that selectPorts takes.
std::string touchstonePortListText(TouchstoneManager* manager, int count)
{
    const QList<int> ports = manager->savedVnaPortsByFilePort();
    // The current choice may belong to another type: with three ports chosen, the query for two
    // ports answers NAN.
    if (!countHolds(count, ports.size()))
        return "NAN";
    std::string text;
    // The manager counts ports from 0, the client from 1, so indices 2,0 become "3,1". The empty
    // text marks the first entry, which gets no comma.
    for (const int port : ports)
        text += (text.empty() ? "" : ",") + std::to_string(port + 1);
    return text;
}

// Why the values were refused, and the commands that measure them.
std::string withSweepCommands(const UnmeasuredDataError& unmeasured)
{
    const std::string reason = unmeasured.reason().toStdString();
    // The two remedies differ only in the wording of the hint; without a remedy the reason goes
    // out alone.
    switch (unmeasured.remedy()) {
    case UnmeasuredDataError::Remedy::SweepMeasuresIt:
        return reason + " (INIT or TRIG:SING measures it)";
    case UnmeasuredDataError::Remedy::SweepMeasuresThem:
        return reason + " (INIT or TRIG:SING measures them)";
    case UnmeasuredDataError::Remedy::None:
        break;
    }
    return reason;
}

} // namespace

void registerTouchstoneCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    // The checks run before the save starts, in this order: manager, active channel, file name,
    // chosen ports. Returning the future keeps the command open until the file has been handled.
    commands.registerCommand(
        "MMEMory:STORe:SNP[:DATA]",
        makeHandler<WithoutClient, Types<>, Types<QString>>([plugin](const QString& name) {
            TouchstoneManager* manager = touchstoneManagerOf(plugin);
            // A null plug-in was already refused by touchstoneManagerOf above, so it can be
            // dereferenced here.
            Channel* channel = requireObject(requireObject(plugin->channelController())->activeChannel());
            if (name.isEmpty())
                throw AutomationError(-224);
            // With no port chosen the manager writes nothing: the client hears of it, and what to do.
            if (manager->savedVnaPortsByFilePort().isEmpty())
                throw AutomationError(-200,
                                      "no port is chosen for the Touchstone file: MMEM:STOR:SNP:TYPE:S1P, "
                                      "S2P, S3P, S4P or SNP chooses the type and its ports first");
            // Values no whole sweep has measured are refused, nothing written: -230 and why. A write failure
            // finishes the future with its error: -250 and why.
            return withRemoteSaveErrors(
                manager->requestSaveDataToTouchstone(name, ChannelFileParts::of(channel))
                    .onFailed([](const UnmeasuredDataError& unmeasured) {
                        // Throwing inside onFailed puts the new error into the returned future.
                        // Only UnmeasuredDataError is caught here; other failures pass on to
                        // withRemoteSaveErrors.
                        throw AutomationError(-230, withSweepCommands(unmeasured));
                    }));
        }));
    commands.registerCommand(
        "MMEMory:STORe:SNP:FORMat",
        makeHandler<WithoutClient, Types<>, Types<touchstone::Format>>(
            [plugin](touchstone::Format format) { touchstoneManagerOf(plugin)->setFormat(format); }));
    commands.registerCommand("MMEMory:STORe:SNP:FORMat?",
                             makeHandler<WithClient, Types<>, Types<>>([plugin](IScpiClient* client) {
                                 client->reply(scpiEnumKeyword(touchstoneManagerOf(plugin)->format()));
                             }));
    commands.registerCommand("MMEMory:STORe:SNP:SEParator",
                             makeHandler<WithoutClient, Types<>, Types<touchstone::Separator>>(
                                 [plugin](touchstone::Separator separator) {
                                     touchstoneManagerOf(plugin)->setSeparator(separator);
                                 }));
    commands.registerCommand("MMEMory:STORe:SNP:SEParator?",
                             makeHandler<WithClient, Types<>, Types<>>([plugin](IScpiClient* client) {
                                 client->reply(scpiEnumKeyword(touchstoneManagerOf(plugin)->separator()));
                             }));
    // Ties a set and a query header to the number of ports they stand for; 0 stands for a free
    // number.
    struct Group
    {
        const char* set;
        const char* query;
        int count;
    };
    static constexpr Group groups[] = {
        {"MMEMory:STORe:SNP:TYPE:S1P", "MMEMory:STORe:SNP:TYPE:S1P?", 1},
        {"MMEMory:STORe:SNP:TYPE:S2P", "MMEMory:STORe:SNP:TYPE:S2P?", 2},
        {"MMEMory:STORe:SNP:TYPE:S3P", "MMEMory:STORe:SNP:TYPE:S3P?", 3},
        {"MMEMory:STORe:SNP:TYPE:S4P", "MMEMory:STORe:SNP:TYPE:S4P?", 4},
        {"MMEMory:STORe:SNP:TYPE:SNP", "MMEMory:STORe:SNP:TYPE:SNP?", 0},
    };
    // All five groups work on the same stored choice. After the SNP command with 1,2, both the S2P
    // and SNP queries answer "1,2", and the S1P query answers NAN.
    for (const Group& group : groups) {
        // Each handler holds its own copy of the count, the only thing that distinguishes the
        // groups at run time.
        commands.registerCommand(group.set, makeHandler<WithoutClient, Types<>, Types<QList<int>>>(
                                                [plugin, count = group.count](const QList<int>& ports) {
                                                    selectPorts(touchstoneManagerOf(plugin), count, ports);
                                                }));
        commands.registerCommand(
            group.query,
            makeHandler<WithClient, Types<>, Types<>>([plugin, count = group.count](IScpiClient* client) {
                client->reply(touchstonePortListText(touchstoneManagerOf(plugin), count));
            }));
    }
}

} // namespace dud::core
