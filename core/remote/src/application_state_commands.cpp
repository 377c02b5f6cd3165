// Storing and recalling the application state by name (in the stored-states folder) or by
// absolute path.
#include <dud/core/remote/registration.h>

#include <dud/core/remote/core_commands_host.h>
#include <dud/core/remote/handler.h>
#include <dud/core/remote/lookups.h>
#include <dud/core/remote/save_errors.h>
#include <dud/core/remote/when_all.h>
#include <dud/utils/futures.h>

#include <QDir>
#include <QFileInfo>

namespace dud::core {

namespace {

using automation::AutomationError;
using automation::details::makeHandler;
using automation::details::Types;
using automation::details::WithoutClient;

// A relative state name never leaves the stored-states folder.
void refuseParentFolders(const QString& name)
{
    if (QFileInfo(name).isAbsolute())
        return;
    for (const QString& part : QDir::fromNativeSeparators(name).split(QLatin1Char('/'))) {
        if (part == QLatin1String(".."))
            throw AutomationError(-224);
    }
}

} // namespace

void registerApplicationStateCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    commands.registerCommand(
        "MMEMory:LOAD[:STATe]",
        makeHandler<WithoutClient, Types<>, Types<QString>>([plugin](const QString& name) {
            StateArchive* state = requireObject(requireObject(plugin)->stateArchive());
            if (name.isEmpty())
                throw AutomationError(-224);
            refuseParentFolders(name);
            return afterRunningOperation([state] { return state->runningOperation(); }, plugin->context(),
                                         [state, name] { return state->requestRecall(name); });
        }));
    commands.registerCommand(
        "MMEMory:STORe[:STATe]",
        makeHandler<WithoutClient, Types<>, Types<QString>>([plugin](const QString& name) {
            StateArchive* state = requireObject(requireObject(plugin)->stateArchive());
            const QFileInfo file(name);
            if (name.isEmpty() || file.fileName().isEmpty())
                throw AutomationError(-224);
            refuseParentFolders(name);
            // A recall or preset that runs (asked by another client or in the window) ends first: the
            // state it leaves is written, and the command completes once the file is.
            return afterRunningOperation(
                [state] { return state->runningOperation(); }, plugin->context(), [state, name, file] {
                    const bool saved =
                        file.isAbsolute() ? state->save(name) : state->saveToStorage(file.fileName());
                    if (saved)
                        return utils::readyFuture();
                    // A file that could not be written: "Mass storage error" and why.
                    if (const auto error = state->lastSaveError())
                        throwSaveError(*error);
                    // Nothing was stored: the reason the archive gave, when it gave one.
                    throw AutomationError(-200, state->lastSaveRefusal().toStdString());
                });
        }));
}

} // namespace dud::core
