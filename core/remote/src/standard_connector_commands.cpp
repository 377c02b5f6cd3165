// The connectors of one standard of the selected kit: the type of each end, chosen by name from
// the connectors the standard can take, its gender, and the catalogue of those connectors.
#include "calibration_kit_support.h"

#include <dud/core/calibrationworkflow/automationcalibration.h>
#include <dud/core/calkits/calibrationkit.h>
#include <dud/core/calkits/connectors.h>
#include <dud/core/calkits/connectorspecification.h>
#include <dud/core/calkits/connectortablemodels.h>
#include <dud/core/calkits/standards.h>
#include <dud/core/calkits/standardview.h>
#include <dud/core/remote/core_commands_host.h>
#include <dud/core/remote/handler.h>
#include <dud/core/remote/keyword_table.h>
#include <dud/core/remote/lookups.h>
#include <dud/core/remote/reply_formats.h>

#include <array>
#include <optional>

namespace dud::core {

namespace {

// The capitals mark the short form by SCPI convention, so FEMale stands for FEM or FEMALE. The
// values are casts of the enum, so the table follows if its numbering changes.
const auto genderKeywordTable = makeScpiKeywordTable({
    {"MALE", static_cast<std::int32_t>(ConnectorEnums::Gender::Male)},
    {"FEMale", static_cast<std::int32_t>(ConnectorEnums::Gender::Female)},
    {"NONE", static_cast<std::int32_t>(ConnectorEnums::Gender::None)},
});

} // namespace

// Links Gender to its keywords for handlers that take it as a parameter. A specialization has to
// be declared in the namespace of its template and before the first use that would instantiate it,
// which is why the unnamed namespace is closed here and opened again below.
template <> struct ScpiEnumTraits<ConnectorEnums::Gender>
{
    static const auto& table() { return genderKeywordTable; }
};

namespace {

using automation::AutomationError;
using automation::IndexSuffix;
using automation::IScpiClient;
using automation::details::makeHandler;
using automation::details::Types;
using automation::details::WithClient;
using automation::details::WithoutClient;
using Gender = ConnectorEnums::Gender;

// Connector 0 of a one-port standard, connector 0 or 1 of a two-port standard.
GenderedSpecBasedConnector* standardConnector(IStandard* standard, int index)
{
    // qobject_cast gives null for a standard of another kind, so the casts select the branch. The
    // returned connector may itself be null, and callers test for that.
    if (auto* one = qobject_cast<IOnePortStandard*>(standard)) {
        if (index == 0)
            return one->connector();
    } else if (auto* two = qobject_cast<ITwoPortStandard*>(standard)) {
        if (index == 0)
            return two->connector1();
        if (index == 1)
            return two->connector2();
    }
    // Reached by index 1 on a one-port standard, by an index above 1 or below 0, and by a standard
    // that is neither one-port nor two-port.
    throw AutomationError(kit_error::readOnly);
}

// The model hands out a QVariant. If it does not hold a ConnectorWrapper pointer, value() gives
// null, so the result has to be tested before use.
ConnectorWrapper* wrapperAt(ConnectorsMediaProxyModel* model, int row)
{
    return model->at(row).value<ConnectorWrapper*>();
}

// The specification of the one supported connector whose type name matches the text.
IConnectorSpecification* findSupportedConnector(StandardView* view, const QString& text)
{
    ConnectorsMediaProxyModel* supported = requireObject(view->supportedConnectors());
    // The wanted text and each type name pass through the same conversion, and the catalogue
    // prints names converted that way too. A name copied from the catalogue therefore matches
    // here.
    const QString wanted = scpiAsciiText(text);
    IConnectorSpecification* found = nullptr;
    for (int row = 0; row < supported->rowCount(); ++row) {
        const ConnectorWrapper* wrapper = wrapperAt(supported, row);
        IConnectorSpecification* specification = wrapper ? wrapper->connector() : nullptr;
        // Rows without a wrapper or specification are passed over. Case does not matter in the
        // comparison.
        if (!specification || scpiAsciiText(specification->type()).compare(wanted, Qt::CaseInsensitive) != 0)
            continue;
        // The loop goes on after a hit to find out whether the name is unique. If rows 1 and 4
        // both match, row 4 raises the error, and the first match is not silently taken.
        if (found)
            throw AutomationError(kit_error::notAcceptable);
        found = specification;
    }
    // No row matched, which includes an empty list of supported connectors.
    if (!found)
        throw AutomationError(kit_error::notAcceptable);
    return found;
}

// Replaces the connector of that end, or tells why it cannot (225) without changing anything when
// apply is false.
void setStandardConnector(IStandard* standard, int index, IConnectorSpecification* specification, bool apply)
{
    // Checked for both passes and before the kinds of standard are told apart, so the branches
    // below can take any index other than 0 to mean 1.
    if (index != 0 && index != 1)
        throw AutomationError(kit_error::readOnly);
    const bool coaxial = qobject_cast<CoaxialConnectorSpecification*>(specification) != nullptr;
    auto refuse = [] { throw AutomationError(kit_error::readOnly); };
    // A thru has one call for its connector, so index 0 and index 1 lead to the same change.
    if (auto* thru = qobject_cast<ThruStandard*>(standard)) {
        if (apply)
            thru->cloneConnector(specification);
    } else if (auto* data = qobject_cast<TwoPortDataBasedStandard*>(standard)) {
        // Here the two ends are separate, and only the addressed one is replaced.
        if (apply)
            index == 0 ? data->cloneConnector1(specification) : data->cloneConnector2(specification);
    } else if (index == 1) {
        // The kinds tested from here on take a single connector, so a second end is refused. This
        // has to stay below the two-port branches, which accept index 1.
        refuse();
    } else if (auto* open = qobject_cast<OpenStandard*>(standard)) {
        // An open takes only a coaxial specification. The test stands outside the apply condition,
        // so the trial pass reports the refusal as well. The arbitrary load below follows the same
        // rule, while the other one-port kinds have no such test.
        if (!coaxial)
            refuse();
        if (apply)
            open->cloneConnector(specification);
    } else if (auto* arbitrary = qobject_cast<LoadArbitraryStandard*>(standard)) {
        if (!coaxial)
            refuse();
        if (apply)
            arbitrary->cloneConnector(specification);
    } else if (auto* shortStandard = qobject_cast<ShortStandard*>(standard)) {
        if (apply)
            shortStandard->cloneConnector(specification);
    } else if (auto* matched = qobject_cast<LoadMatchedStandard*>(standard)) {
        if (apply)
            matched->cloneConnector(specification);
    } else if (auto* sliding = qobject_cast<LoadSlidingStandard*>(standard)) {
        if (apply)
            sliding->cloneConnector(specification);
    } else if (auto* onePortData = qobject_cast<OnePortDataBasedStandard*>(standard)) {
        if (apply)
            onePortData->cloneConnector(specification);
    } else {
        // A kind of standard that no branch knows is refused. A new kind needs its own branch here
        // before its connector can be set.
        refuse();
    }
}

// Replaces the connector type but keeps the genders where it can. All that may be refused, meaning
// the lookup of the standard, the name and the trial pass, comes before the first change, so a
// refused command leaves the standard as it was.
void setStandardConnectorType(CoreCommandsHost* plugin, int standardIndex, int index, const std::string& text)
{
    StandardView* view = editableStandardViewFromSuffix(automationCalibrationOrThrow(plugin), standardIndex);
    IStandard* standard = standardOrThrow(view);
    IConnectorSpecification* specification =
        findSupportedConnector(view, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    // Trial pass: runs the same checks as the real one and throws if the change is not possible,
    // before the genders are noted and the connector is replaced.
    setStandardConnector(standard, index, specification, false);
    const int ends = qobject_cast<ITwoPortStandard*>(standard) ? 2 : 1;
    // An end without a connector leaves its entry empty, which is not the same as Gender::None.
    std::array<std::optional<Gender>, 2> genders;
    // Notes the genders of both ends, not just the addressed one, because for a thru the
    // replacement is not limited to one index.
    for (int end = 0; end < ends; ++end)
        if (const GenderedSpecBasedConnector* connector = standardConnector(standard, end))
            genders[end] = connector->gender();
    setStandardConnector(standard, index, specification, true);
    for (int end = 0; end < ends; ++end) {
        // The connector is fetched again after the replacement. A pointer from before it could
        // refer to the old connector.
        GenderedSpecBasedConnector* connector = standardConnector(standard, end);
        // The old gender returns only if the new connector offers it. If the end was Female and
        // the new type offers only None, the connector keeps the gender it has after the
        // replacement. The entry is tested before it is dereferenced.
        if (connector && genders[end] && connector->availableGenders().contains(*genders[end]))
            connector->setGender(*genders[end]);
    }
}

// Queries look the standard up in the selected kit and do not ask for an editable view, as the
// setters do. A missing connector, or one without a specification, is an error, so callers can
// follow both pointers unchecked.
GenderedSpecBasedConnector* readableConnector(CoreCommandsHost* plugin, int standardIndex, int index)
{
    StandardView* view =
        standardViewFromSuffix(selectedKitOrThrow(automationCalibrationOrThrow(plugin)), standardIndex);
    GenderedSpecBasedConnector* connector = standardConnector(standardOrThrow(view), index);
    if (!connector || !connector->specification())
        throw AutomationError(kit_error::readOnly);
    return connector;
}

void replyStandardConnectorType(IScpiClient* client, CoreCommandsHost* plugin, int standardIndex, int index)
{
    client->reply(quotedScpiString(
        scpiAsciiText(readableConnector(plugin, standardIndex, index)->specification()->type())));
}

// Looks the standard up as editable and changes the gender only if the connector offers it. Asking
// for Male where only None is available ends in the error with the gender unchanged.
void setStandardConnectorGender(CoreCommandsHost* plugin, int standardIndex, int index, Gender gender)
{
    StandardView* view = editableStandardViewFromSuffix(automationCalibrationOrThrow(plugin), standardIndex);
    GenderedSpecBasedConnector* connector = standardConnector(standardOrThrow(view), index);
    if (!connector || !connector->availableGenders().contains(gender))
        throw AutomationError(kit_error::readOnly);
    connector->setGender(gender);
}

void replyStandardConnectorGender(IScpiClient* client, CoreCommandsHost* plugin, int standardIndex, int index)
{
    // Shares the lookup of the type query, so the gender of a connector without a specification is
    // refused too, although the specification is not read here.
    client->reply(scpiEnumKeyword(readableConnector(plugin, standardIndex, index)->gender()));
}

} // namespace

// Each setting and query of type and gender is registered twice: without a connector suffix it
// works on index 0, with one it passes the suffix on. Both forms call the same helper, so a rule
// changed there holds for both.
void registerStandardConnectorCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    using One = Types<IndexSuffix>;
    using Two = Types<IndexSuffix, IndexSuffix>;
    commands.registerCommand(
        "SENSe:CORRection:COLLect:CKIT:STAN#:CONNector[:TYPE]",
        makeHandler<WithoutClient, One, Types<std::string>>([plugin](int standard, const std::string& text) {
            setStandardConnectorType(plugin, standard, 0, text);
        }));
    commands.registerCommand(
        "SENSe:CORRection:COLLect:CKIT:STAN#:CONNector[:TYPE]?",
        makeHandler<WithClient, One, Types<>>([plugin](IScpiClient* client, int standard) {
            replyStandardConnectorType(client, plugin, standard, 0);
        }));
    // An index that the standard does not have is not caught here but in setStandardConnector,
    // during its trial pass.
    commands.registerCommand("SENSe:CORRection:COLLect:CKIT:STAN#:CONNector#[:TYPE]",
                             makeHandler<WithoutClient, Two, Types<std::string>>(
                                 [plugin](int standard, int connector, const std::string& text) {
                                     setStandardConnectorType(plugin, standard, connector, text);
                                 }));
    commands.registerCommand(
        "SENSe:CORRection:COLLect:CKIT:STAN#:CONNector#[:TYPE]?",
        makeHandler<WithClient, Two, Types<>>([plugin](IScpiClient* client, int standard, int connector) {
            replyStandardConnectorType(client, plugin, standard, connector);
        }));
    // The parameter arrives as a Gender already, with ScpiEnumTraits above supplying the keywords
    // for it.
    commands.registerCommand(
        "SENSe:CORRection:COLLect:CKIT:STAN#:CONNector:GENDer",
        makeHandler<WithoutClient, One, Types<Gender>>([plugin](int standard, Gender gender) {
            setStandardConnectorGender(plugin, standard, 0, gender);
        }));
    commands.registerCommand(
        "SENSe:CORRection:COLLect:CKIT:STAN#:CONNector:GENDer?",
        makeHandler<WithClient, One, Types<>>([plugin](IScpiClient* client, int standard) {
            replyStandardConnectorGender(client, plugin, standard, 0);
        }));
    commands.registerCommand(
        "SENSe:CORRection:COLLect:CKIT:STAN#:CONNector#:GENDer",
        makeHandler<WithoutClient, Two, Types<Gender>>([plugin](int standard, int connector, Gender gender) {
            setStandardConnectorGender(plugin, standard, connector, gender);
        }));
    commands.registerCommand(
        "SENSe:CORRection:COLLect:CKIT:STAN#:CONNector#:GENDer?",
        makeHandler<WithClient, Two, Types<>>([plugin](IScpiClient* client, int standard, int connector) {
            replyStandardConnectorGender(client, plugin, standard, connector);
        }));
    // Lists the connectors from which findSupportedConnector chooses, so its answer shows which
    // names the type command can take. A name that appears twice in the list is refused there as
    // ambiguous.
    commands.registerCommand(
        "SENSe:CORRection:COLLect:CKIT:STAN#:CONNector:CATalog?",
        makeHandler<WithClient, One, Types<>>([plugin](IScpiClient* client, int standard) {
            StandardView* view =
                standardViewFromSuffix(selectedKitOrThrow(automationCalibrationOrThrow(plugin)), standard);
            ConnectorsMediaProxyModel* supported = requireObject(view->supportedConnectors());
            std::string reply;
            for (int row = 0; row < supported->rowCount(); ++row) {
                const ConnectorWrapper* wrapper = wrapperAt(supported, row);
                // Leaves out the same rows that the search by name passes over.
                if (!wrapper || !wrapper->connector())
                    continue;
                // The test is on the text and not on the row number, because rows can be skipped.
                // If row 0 is left out and rows 1 and 2 are listed, a test for row > 0 would put a
                // comma in front of the first name.
                if (!reply.empty())
                    reply += ',';
                reply += quotedScpiString(scpiAsciiText(wrapper->connector()->type()));
            }
            // With no usable connector the reply is an empty text and not an error.
            client->reply(reply);
        }));
}

} // namespace dud::core
