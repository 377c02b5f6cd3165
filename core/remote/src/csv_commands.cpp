// Export of the active channel's traces as a CSV file and the options of that export.
#include <dud/core/remote/registration.h>

#include <dud/core/channelset/channel.h>
#include <dud/core/channelset/channelcontroller.h>
#include <dud/core/files/channelfileparts.h>
#include <dud/core/files/csvmanager.h>
#include <dud/core/remote/core_commands_host.h>
#include <dud/core/remote/handler.h>
#include <dud/core/remote/keyword_tables.h>
#include <dud/core/remote/lookups.h>
#include <dud/core/remote/reply_formats.h>
#include <dud/core/remote/save_errors.h>
#include <dud/core/remote/unmeasured_trace.h>
#include <dud/core/traceviews/tracecollection.h>
#include <dud/core/traceviews/tracecontroller.h>

namespace dud::core {

// These specializations stand ahead of the handlers because they must be declared before a
// template is first instantiated for the enum. The table is returned by reference, so no copy is
// made per lookup.
template <> struct ScpiEnumTraits<vna::csv::Scope>
{
    static const auto& table() { return keywords::csvScope; }
};
template <> struct ScpiEnumTraits<vna::csv::Format>
{
    static const auto& table() { return keywords::csvFormat; }
};
template <> struct ScpiEnumTraits<vna::csv::DecimalSeparator>
{
    static const auto& table() { return keywords::csvDecimalSeparator; }
};

namespace {

using automation::AutomationError;
using automation::IScpiClient;
using automation::details::makeHandler;
using automation::details::Types;
using automation::details::WithClient;
using automation::details::WithoutClient;

// Fetched on each command. The export and its settings all go through this one manager, so an
// option set by one command applies to later exports of whichever channel is active.
CSVManager* csvManagerOf(CoreCommandsHost* plugin)
{
    return requireObject(requireObject(plugin)->csvManager());
}

// A setting of the manager: its set command and its query.
template <class T, class Set, class Get>
void registerCsvSetting(automation::ScpiCommands& commands, const char* header, const char* query,
                        CoreCommandsHost* plugin, Set set, Get get)
{
    // T appears in no function parameter and must be named by the caller, while Set and Get are
    // deduced from the member pointers. Both pointers are captured by copy, since the handler
    // outlives this call.
    commands.registerCommand(header, makeHandler<WithoutClient, Types<>, Types<T>>(
                                         [plugin, set](T value) { (csvManagerOf(plugin)->*set)(value); }));
    commands.registerCommand(query,
                             makeHandler<WithClient, Types<>, Types<>>([plugin, get](IScpiClient* client) {
                                 // Storing the result as T makes the reply form depend on the
                                 // registered type, not on what the getter happens to return.
                                 const T value = (csvManagerOf(plugin)->*get)();
                                 // This has to be if constexpr: for bool the keyword branch is
                                 // discarded, so no keyword table is needed for it. A true flag is
                                 // answered as an integer, a Scope as its keyword from the table
                                 // above.
                                 if constexpr (std::is_same_v<T, bool>)
                                     client->reply(formatInteger(value));
                                 else
                                     client->reply(scpiEnumKeyword(value));
                             }));
}

} // namespace

void registerSaveRecallCsvCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    // Everything that can refuse the export runs before requestSaveDataToCSV, so a refused command
    // starts no write. The header has no channel suffix; the active channel is the one exported.
    commands.registerCommand(
        "MMEMory:STORe:FDATa",
        makeHandler<WithoutClient, Types<>, Types<QString>>([plugin](const QString& name) {
            CSVManager* manager = csvManagerOf(plugin);
            Channel* channel = requireObject(requireObject(plugin->channelController())->activeChannel());
            // Whether the channel can be exported is asked before the name is looked at, so a
            // channel that cannot be exported combined with an empty name gives -200, not -224.
            if (manager->checkExportError(channel) != CSVManager::ExportError::None)
                throw AutomationError(-200);
            if (name.isEmpty())
                throw AutomationError(-224);
            // The file holds the traces' data: a trace that holds placeholders writes none.
            if (TraceController* traces = channel->traceController()) {
                // The check follows the scope of the export. With ActiveTrace an unmeasured trace
                // elsewhere in the channel does not block the file; with any other scope a single
                // one among the channel's traces refuses the whole command.
                if (manager->scope() == vna::csv::Scope::ActiveTrace)
                    refuseUnmeasuredTrace(traces->activeTrace());
                else
                    for (TraceView* view : *requireObject(traces->traces()))
                        refuseUnmeasuredTrace(view);
            }
            // A write failure finishes the future with its error: -250 and why.
            return withRemoteSaveErrors(manager->requestSaveDataToCSV(name, ChannelFileParts::of(channel)));
        }));
    // The scope set here also decides which traces the export command checks for placeholders, so
    // it has to be set before MMEMory:STORe:FDATa is sent.
    registerCsvSetting<vna::csv::Scope>(commands, "MMEMory:STORe:FDATa:SCOPe", "MMEMory:STORe:FDATa:SCOPe?",
                                        plugin, &CSVManager::setScope, &CSVManager::scope);
    registerCsvSetting<vna::csv::Format>(commands, "MMEMory:STORe:FDATa:FORMat",
                                         "MMEMory:STORe:FDATa:FORMat?", plugin, &CSVManager::setFormat,
                                         &CSVManager::format);
    // The COMMent switch is kept as the manager's showHeader flag. As a bool it is answered as an
    // integer, unlike the keyword settings around it.
    registerCsvSetting<bool>(commands, "MMEMory:STORe:FDATa:COMMent[:STATe]",
                             "MMEMory:STORe:FDATa:COMMent[:STATe]?", plugin, &CSVManager::setShowHeader,
                             &CSVManager::showHeader);
    registerCsvSetting<bool>(commands, "MMEMory:STORe:FDATa:STIMulus[:STATe]",
                             "MMEMory:STORe:FDATa:STIMulus[:STATe]?", plugin, &CSVManager::setShowStimulus,
                             &CSVManager::showStimulus);
    // The keywords accepted and returned here come from the csvDecimalSeparator table, so a
    // further separator needs an entry there as well as a value in the enum.
    registerCsvSetting<vna::csv::DecimalSeparator>(
        commands, "MMEMory:STORe:FDATa:SEParator", "MMEMory:STORe:FDATa:SEParator?", plugin,
        &CSVManager::setDecimalSeparator, &CSVManager::decimalSeparator);
}

} // namespace dud::core
