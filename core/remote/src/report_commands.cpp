// Hard copy: printing the workspace on the default printer and the options of report images.
#include <dud/core/remote/registration.h>

#include <dud/core/files/reportmanager.h>
#include <dud/core/remote/core_commands_host.h>
#include <dud/core/remote/handler.h>
#include <dud/core/remote/keyword_tables.h>
#include <dud/core/remote/lookups.h>
#include <dud/core/remote/reply_formats.h>

#include <QPrinter>
#include <QPrinterInfo>

namespace dud::core {

namespace {

// HCOPy:IMAGe takes and answers this pair, while the report manager works with a plain bool:
// INVert stands for true and NORMal for false.
enum class ColorScheme : std::int32_t
{
    NORMal = 0,
    INVert = 1
};

} // namespace

// An explicit specialisation cannot stand in the unnamed namespace when its template is declared
// outside it, so that namespace is closed before this point and opened again below.
template <> struct ScpiEnumTraits<ColorScheme>
{
    static const auto& table() { return keywords::colorScheme; }
};
template <> struct ScpiEnumTraits<ReportManager::PaintMode>
{
    static const auto& table() { return keywords::paintMode; }
};

namespace {

using automation::AutomationError;
using automation::IScpiClient;
using automation::details::makeHandler;
using automation::details::Types;
using automation::details::WithClient;
using automation::details::WithoutClient;

// The manager is looked up afresh for each command rather than stored, with a requireObject check
// on the host and another on the manager, so handlers use the result directly.
ReportManager* reportManagerOf(CoreCommandsHost* plugin)
{
    return requireObject(requireObject(plugin)->reportManager());
}

} // namespace

// Each handler captures the host as a raw pointer, so the host must outlive the commands
// registered here. The settings themselves are read from and written to the report manager;
// nothing is kept in the handlers.
void registerReportCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    commands.registerCommand("HCOPy[:IMMediate]", makeHandler<WithoutClient, Types<>, Types<>>([plugin]() {
                                 // A page that could not be printed is reported, not passed over.
                                 if (reportManagerOf(plugin)->print())
                                     return;
                                 // The default printer is looked up only after print() has failed,
                                 // to choose the message: a null printer gives "no printer",
                                 // anything else the general text. Both carry code -200.
                                 if (QPrinterInfo::defaultPrinter().isNull())
                                     throw AutomationError(-200, "no printer");
                                 throw AutomationError(-200, "the page could not be printed");
                             }));
    commands.registerCommand("HCOPy:ABORt", makeHandler<WithoutClient, Types<>, Types<>>([plugin]() {
                                 // The result is dropped: the call is made for its checks, so this
                                 // command needs a host and a manager just as the others do.
                                 reportManagerOf(plugin);
                                 // Printing ends inside HCOPy, so no job is ever left to abort.
                                 QPrinter printer(QPrinter::HighResolution);
                                 printer.abort();
                             }));
    commands.registerCommand("HCOPy:DATE:STAMp",
                             makeHandler<WithoutClient, Types<>, Types<bool>>(
                                 [plugin](bool stamp) { reportManagerOf(plugin)->setPrintDate(stamp); }));
    commands.registerCommand("HCOPy:DATE:STAMp?",
                             makeHandler<WithClient, Types<>, Types<>>([plugin](IScpiClient* client) {
                                 client->reply(formatInteger(reportManagerOf(plugin)->printDate()));
                             }));
    commands.registerCommand(
        "HCOPy:IMAGe", makeHandler<WithoutClient, Types<>, Types<ColorScheme>>([plugin](ColorScheme scheme) {
            reportManagerOf(plugin)->setInvertImage(scheme == ColorScheme::INVert);
        }));
    commands.registerCommand(
        "HCOPy:IMAGe?", makeHandler<WithClient, Types<>, Types<>>([plugin](IScpiClient* client) {
            // Reverses the setter's comparison: true becomes INVert again and false NORMal.
            client->reply(scpiEnumKeyword(reportManagerOf(plugin)->invertImage() ? ColorScheme::INVert
                                                                                 : ColorScheme::NORMal));
        }));
    commands.registerCommand(
        "HCOPy:PAINt",
        makeHandler<WithoutClient, Types<>, Types<ReportManager::PaintMode>>(
            [plugin](ReportManager::PaintMode mode) { reportManagerOf(plugin)->setPaintMode(mode); }));
    commands.registerCommand("HCOPy:PAINt?",
                             makeHandler<WithClient, Types<>, Types<>>([plugin](IScpiClient* client) {
                                 client->reply(scpiEnumKeyword(reportManagerOf(plugin)->paintMode()));
                             }));
}

} // namespace dud::core
