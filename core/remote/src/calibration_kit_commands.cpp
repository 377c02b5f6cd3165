// The calibration-kit commands: the catalogue of kits by kit index, adding and deleting user kits,
// the selected kit's texts, connectors and list of standards. The standard definitions and their
// connectors follow in their own files, registered last by the same function.
#include "calibration_kit_support.h"

#include <dud/core/calibrationworkflow/automationcalibration.h>
#include <dud/core/calkits/automationkitlibrary.h>
#include <dud/core/calkits/calibrationkit.h>
#include <dud/core/calkits/standardview.h>
#include <dud/core/remote/core_commands_host.h>
#include <dud/core/remote/handler.h>
#include <dud/core/remote/lookups.h>
#include <dud/core/remote/registration.h>
#include <dud/core/remote/reply_formats.h>
#include <dud/core/remote/save_errors.h>

namespace dud::core {

namespace {

using automation::AutomationError;
using automation::IScpiClient;
using automation::details::makeHandler;
using automation::details::Types;
using automation::details::WithClient;
using automation::details::WithoutClient;

// Largest number of standards the COUNt setter accepts. 1024 passes and 1025 is refused with 220
// before the kit is touched, which keeps the add loop there bounded.
constexpr int maximumStandardCount = 1024;

// Turns the library's error code into one of the three kit_error numbers; a successful result just
// returns. The callers run throwOnUnwrittenKitLibrary on the same result first, because a failed
// write has no case here and would come out of the default branch as a plain 200.
void throwOnKitLibraryError(const std::expected<void, AutomationKitLibraryError>& result)
{
    if (result)
        return;
    switch (result.error().value()) {
    case AutomationKitLibrary::ErrorCode::InvalidKitIndex:
    case AutomationKitLibrary::ErrorCode::KitIndexExists:
    case AutomationKitLibrary::ErrorCode::KitNotFound:
        throw AutomationError(kit_error::notAcceptable);
    case AutomationKitLibrary::ErrorCode::KitIsPredefined:
        throw AutomationError(kit_error::readOnly);
    default:
        throw AutomationError(kit_error::missing);
    }
}

// A change of the library whose files could not be written, so not made: "Mass storage error", why, and for a
// deletion that the kit stays.
void throwOnUnwrittenKitLibrary(const std::expected<void, AutomationKitLibraryError>& result,
                                const AutomationKitLibrary& library)
{
    if (result)
        return;
    // Only the two not-written codes are handled here. Any other error returns silently and is
    // left to throwOnKitLibraryError, so a caller needs both calls.
    const AutomationKitLibrary::ErrorCode code = result.error().value();
    if (code != AutomationKitLibrary::ErrorCode::KitNotWritten &&
        code != AutomationKitLibrary::ErrorCode::KitRemovalNotWritten)
        return;
    // The library may hold no save error; CannotWrite then stands in, so the client still gets a
    // reason in the text.
    const std::string why = saveErrorDetail(library.lastSaveError().value_or(utils::FileSaveError::CannotWrite));
    throw AutomationError(-250, code == AutomationKitLibrary::ErrorCode::KitNotWritten
                                    ? why
                                    : why + "; the calibration kit was not deleted");
}

// The length is passed along, so a zero byte inside the text does not cut it short.
QString textOf(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Builds a comma-separated reply: "1" and "4" give 1,4, and an empty list gives an empty string.
// The comma depends on text being there already, so items must not be empty: a leading empty one
// would vanish without its separator.
std::string joined(const std::vector<std::string>& items)
{
    std::string out;
    for (const std::string& item : items) {
        if (!out.empty())
            out += ',';
        out += item;
    }
    return out;
}

// Looks the kit up afresh on each call. The handlers keep just the plugin pointer, so a command
// acts on the kit selected when it arrives, not on the one selected at registration.
ICalibrationKit* selectedKitOf(CoreCommandsHost* plugin)
{
    return selectedKitOrThrow(automationCalibrationOrThrow(plugin));
}

// The counterpart of selectedKitOf for commands that change the kit: it throws 225 for a
// predefined kit before the caller gets a pointer to write through.
ICalibrationKit* editableKitOf(CoreCommandsHost* plugin)
{
    return editableSelectedKitOrThrow(automationCalibrationOrThrow(plugin));
}

} // namespace

ICalibrationKit* selectedKitOrThrow(AutomationCalibration* calibration)
{
    ICalibrationKit* kit = requireObject(calibration)->kit();
    if (!kit)
        throw AutomationError(kit_error::missing);
    return kit;
}

void checkKitEditable(ICalibrationKit* kit)
{
    // Predefined is a property of the decorator class alone. For a kit of another class
    // qobject_cast gives null, the condition fails and the kit counts as editable.
    if (const auto* entry = qobject_cast<const CalibrationKitDecorator*>(kit); entry && entry->isPredefined())
        throw AutomationError(kit_error::readOnly);
}

// The selection is tested before the editability, so with no kit selected the client sees 200 and
// not 225.
ICalibrationKit* editableSelectedKitOrThrow(AutomationCalibration* calibration)
{
    ICalibrationKit* kit = selectedKitOrThrow(calibration);
    checkKitEditable(kit);
    return kit;
}

StandardView* standardViewFromSuffix(ICalibrationKit* kit, int index)
{
    StandardViewCollection* standards = requireObject(kit->standards());
    // The range is tested before operator[] is used. In a list of three, index 2 passes and index
    // 3 ends in 220.
    checkIndex(index, standards->size(), kit_error::notAcceptable);
    return requireObject((*standards)[index]);
}

// The kit must be editable before the index is looked at, so a predefined kit answers 225 even
// when the index is outside its list.
StandardView* editableStandardViewFromSuffix(AutomationCalibration* calibration, int index)
{
    return standardViewFromSuffix(editableSelectedKitOrThrow(calibration), index);
}

IStandard* standardOrThrow(StandardView* view)
{
    IStandard* standard = view->standard();
    if (!standard)
        throw AutomationError(kit_error::readOnly);
    return standard;
}

// Filtering comes before simplified() because a dropped character can leave two blanks side by
// side: "A é B" first becomes "A", two blanks, "B", and then "A B". A character stored as a
// surrogate pair disappears whole, as both halves are above 127.
QString scpiAsciiText(const QString& text)
{
    QString ascii;
    ascii.reserve(text.size());
    for (const QChar c : text)
        if (c.unicode() < 128)
            ascii.append(c);
    return ascii.simplified();
}

// The handlers registered here keep the plugin pointer and use it on each call, so the plugin must
// outlive the registered commands.
void registerCalibrationKitsCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    using Meta = CalibrationKitMetaData;
    // One row yields a query and a setter for the same text of the kit's meta data. The member
    // pointers let a single pair of handlers serve all rows; a further text needs only another
    // row.
    struct KitText
    {
        const char* query;
        const char* setter;
        QString (Meta::*get)() const;
        void (Meta::*set)(const QString&);
    };
    const KitText texts[] = {
        {"SENSe:CORRection:COLLect:CKIT:LABel?", "SENSe:CORRection:COLLect:CKIT:LABel", &Meta::name,
         &Meta::setName},
        {"SENSe:CORRection:COLLect:CKIT:DESCription?", "SENSe:CORRection:COLLect:CKIT:DESCription",
         &Meta::description, &Meta::setDescription},
        {"SENSe:CORRection:COLLect:CKIT:MANufacturer?", "SENSe:CORRection:COLLect:CKIT:MANufacturer",
         &Meta::manufacturer, &Meta::setManufacturer},
    };
    // The lambdas copy the member pointer out of the row. The array is local and gone by the time
    // a command arrives, so a reference to the row would dangle.
    for (const KitText& text : texts) {
        commands.registerCommand(
            text.query,
            makeHandler<WithClient, Types<>, Types<>>([plugin, get = text.get](IScpiClient* client) {
                const Meta* meta = requireObject(selectedKitOf(plugin)->meta());
                client->reply(quotedScpiString((meta->*get)()));
            }));
        commands.registerCommand(text.setter, makeHandler<WithoutClient, Types<>, Types<std::string>>(
                                                  [plugin, set = text.set](const std::string& value) {
                                                      // Writing goes through editableKitOf while the query
                                                      // uses selectedKitOf, so the texts of a predefined
                                                      // kit can be read but not changed.
                                                      Meta* meta =
                                                          requireObject(editableKitOf(plugin)->meta());
                                                      (meta->*set)(textOf(value));
                                                  }));
    }
    commands.registerCommand("SENSe:CORRection:COLLect:CKIT:CONNector?",
                             makeHandler<WithClient, Types<>, Types<>>([plugin](IScpiClient* client) {
                                 std::vector<std::string> names;
                                 // Each name is reduced to ASCII and quoted by itself before
                                 // joining, so the separating commas stay outside the quotes. A
                                 // kit without connectors gives an empty reply.
                                 for (const QString& name :
                                      requireObject(selectedKitOf(plugin)->meta())->usedConnectors())
                                     names.push_back(quotedScpiString(scpiAsciiText(name)));
                                 client->reply(joined(names));
                             }));
    commands.registerCommand(
        "SENSe:CORRection:COLLect:CKIT:ADD",
        makeHandler<WithoutClient, Types<>, Types<int>>([plugin](int index) {
            AutomationKitLibrary* library = automationKitLibraryOrThrow(plugin);
            const auto added = library->requestAddKit(index);
            // The order of the two checks matters: this one reports a failed write as -250 with
            // its reason, while the next would turn the same code into 200.
            throwOnUnwrittenKitLibrary(added, *library);
            throwOnKitLibraryError(added);
            // The new kit is selected at once, so the label, connector and standard commands that
            // follow address it. This runs only after both checks have passed.
            auto selected = automationCalibrationOrThrow(plugin)->setKitIndex(index);
            if (!selected)
                throw AutomationError(kit_error::missing);
            return *selected;
        }));
    commands.registerCommand(
        "SENSe:CORRection:COLLect:CKIT:DELete",
        makeHandler<WithoutClient, Types<>, Types<int>>([plugin](int index) {
            AutomationKitLibrary* library = automationKitLibraryOrThrow(plugin);
            // The index names a kit in the library and not the selected one, so the predefined
            // check comes from the library's own KitIsPredefined code, mapped to 225, instead of
            // from checkKitEditable.
            const auto removed = library->requestRemoveKit(index);
            throwOnUnwrittenKitLibrary(removed, *library);
            throwOnKitLibraryError(removed);
        }));
    commands.registerCommand("SENSe:CORRection:COLLect:CKIT:CATalog?",
                             makeHandler<WithClient, Types<>, Types<>>([plugin](IScpiClient* client) {
                                 std::vector<std::string> indices;
                                 // The indices keep the order the library lists them in: kits 1, 3
                                 // and 7 give 1,3,7.
                                 for (const int index : automationKitLibraryOrThrow(plugin)->kitIndices())
                                     indices.push_back(std::to_string(index));
                                 client->reply(joined(indices));
                             }));
    commands.registerCommand(
        "SENSe:CORRection:COLLect:CKIT:STANdard:COUNt?",
        makeHandler<WithClient, Types<>, Types<>>([plugin](IScpiClient* client) {
            client->reply(std::to_string(requireObject(selectedKitOf(plugin)->standards())->size()));
        }));
    commands.registerCommand("SENSe:CORRection:COLLect:CKIT:STANdard:COUNt",
                             makeHandler<WithoutClient, Types<>, Types<int>>([plugin](int count) {
                                 // The range is tested before the kit is looked up, so a bad count
                                 // gives 220 whatever kit is selected, and nothing has been added
                                 // or removed by then.
                                 if (count < 0 || count > maximumStandardCount)
                                     throw AutomationError(kit_error::notAcceptable);
                                 ICalibrationKit* kit = editableKitOf(plugin);
                                 StandardViewCollection* standards = requireObject(kit->standards());
                                 // Standards are removed from the end, so the remaining ones keep
                                 // their numbers: going from 5 to 3 removes index 4 and then 3.
                                 // The loop ends only because each removal shrinks the collection;
                                 // size() is read again every round.
                                 while (standards->size() > count)
                                     kit->removeStandard(standards->size() - 1);
                                 // At most one of the two loops does any work. When an addition
                                 // fails, the command ends with 200 and the standards added in
                                 // earlier rounds stay.
                                 while (standards->size() < count)
                                     if (!kit->addStandard())
                                         throw AutomationError(kit_error::missing);
                             }));
    commands.registerCommand("SENSe:CORRection:COLLect:CKIT:STANdard:ADD",
                             makeHandler<WithoutClient, Types<>, Types<>>([plugin]() {
                                 if (!editableKitOf(plugin)->addStandard())
                                     throw AutomationError(kit_error::missing);
                             }));
    commands.registerCommand("SENSe:CORRection:COLLect:CKIT:STANdard:DELete",
                             makeHandler<WithoutClient, Types<>, Types<int>>([plugin](int number) {
                                 // The number is an ordinary parameter counted from 1, so it is
                                 // tested and reduced by hand here, unlike the suffix of the STAN#
                                 // commands.
                                 if (number < 1)
                                     throw AutomationError(kit_error::notAcceptable);
                                 ICalibrationKit* kit = editableKitOf(plugin);
                                 // Called for its range check alone; the view it returns is not
                                 // used. With three standards, number 4 becomes index 3 and is
                                 // refused with 220 before removeStandard sees it.
                                 standardViewFromSuffix(kit, number - 1);
                                 kit->removeStandard(number - 1);
                             }));

    registerStandardDefinitionCommands(plugin, commands);
    registerStandardConnectorCommands(plugin, commands);
}

} // namespace dud::core
