// The definition of one standard of the selected kit: name, type keyword, frequency limits,
// offset and model coefficients. Every value is read and written in SI units.
#include "calibration_kit_support.h"

#include <dud/core/calibrationworkflow/automationcalibration.h>
#include <dud/core/calkits/calibrationkit.h>
#include <dud/core/calkits/standards.h>
#include <dud/core/calkits/standardview.h>
#include <dud/core/calkits/tractviews.h>
#include <dud/core/remote/core_commands_host.h>
#include <dud/core/remote/handler.h>
#include <dud/core/remote/lookups.h>
#include <dud/core/remote/reply_formats.h>

#include <optional>
#include <string_view>

namespace dud::core {

namespace {

using automation::AutomationError;
using automation::IndexSuffix;
using automation::IScpiClient;
using automation::details::makeHandler;
using automation::details::Types;
using automation::details::WithClient;
using automation::details::WithoutClient;
using StandardType = StandardViewEnums::StandardType;
using DefinitionType = StandardViewEnums::DefinitionType;

// Thrown by parseStandardTypeKeyword for a word it has no row for. It differs from the 220 that
// the TYPE setter gives for NONE.
constexpr short standardTypeRefused = 216;

// Gives the view's standard as the class that owns the wanted coefficient. A view without a
// standard and a standard of another class both end in 225: asking a short standard for C0, for
// instance, fails at the cast.
template <class T> T* standardAs(StandardView* view)
{
    auto* standard = qobject_cast<T*>(standardOrThrow(view));
    if (!standard)
        throw AutomationError(kit_error::readOnly);
    return standard;
}

// Finds the offset line of a standard. Each class has its own tract() accessor, so the classes are
// tried one after another. A class not tried here leaves the pointer null and ends in the same 225
// as a standard that has no tract.
ITractView* standardTract(StandardView* view)
{
    IStandard* standard = standardOrThrow(view);
    ITractView* tract = nullptr;
    if (auto* open = qobject_cast<OpenStandard*>(standard))
        tract = open->tract();
    else if (auto* shortStandard = qobject_cast<ShortStandard*>(standard))
        tract = shortStandard->tract();
    else if (auto* load = qobject_cast<LoadArbitraryStandard*>(standard))
        tract = load->tract();
    else if (auto* thru = qobject_cast<ThruStandard*>(standard))
        tract = thru->tract();
    if (!tract)
        throw AutomationError(kit_error::readOnly);
    return tract;
}

// The impedance commands need a coaxial tract, whereas delay and loss are satisfied with any
// ITractView. On another kind of tract, Z0 is therefore refused while DELay and LOSS still work.
CoaxialTractView* coaxialStandardTract(StandardView* view)
{
    auto* coaxial = qobject_cast<CoaxialTractView*>(standardTract(view));
    if (!coaxial)
        throw AutomationError(kit_error::readOnly);
    return coaxial;
}

// Writes one frequency limit, the lower one when minimum is true. The limits are read through
// IStandard for any standard, but written only through these two classes, so a standard of another
// class can answer FMIN? and still refuse FMIN with 225.
void setStandardFrequency(StandardView* view, double hertz, bool minimum)
{
    IStandard* standard = standardOrThrow(view);
    if (auto* model = qobject_cast<IOnePortModelBasedStandard*>(standard))
        minimum ? model->setMinimumFrequency(hertz) : model->setMaximumFrequency(hertz);
    else if (auto* thru = qobject_cast<ThruStandard*>(standard))
        minimum ? thru->setMinimumFrequency(hertz) : thru->setMaximumFrequency(hertz);
    else
        throw AutomationError(kit_error::readOnly);
}

// The inverse of parseStandardTypeKeyword, built from two properties of the view. The definition
// type is examined first because it is the more specific: a sliding load also has the type Load
// and would otherwise be reported as LOAD.
std::string_view standardTypeKeyword(const StandardView* view)
{
    const StandardType type = view->standardType();
    switch (view->definitionType()) {
    case DefinitionType::LoadSlidingModel:
        return "SLID";
    case DefinitionType::LoadArbitraryModel:
        return "ARBI";
    case DefinitionType::DataBased:
        // For data-based standards the type only separates UTHR from DATA. A data-based line
        // therefore reads as UTHR, just as a data-based thru does.
        return type == StandardType::Thru || type == StandardType::Line ? "UTHR" : "DATA";
    default:
        break;
    }
    // Reached for the remaining definition types, where the standard type alone settles the word.
    switch (type) {
    case StandardType::Open:
        return "OPEN";
    case StandardType::Short:
        return "SHOR";
    case StandardType::Load:
        return "LOAD";
    case StandardType::Thru:
        return "THRU";
    case StandardType::Line:
        return "LINE";
    }
    // The switch has no default, so a type that matches none of its cases arrives here.
    return "NONE";
}

// What one keyword sets on a view: the standard type, if it names one, and the definition type in
// every case.
struct StandardTypeRow
{
    std::optional<StandardType> type; // none: the type stays
    DefinitionType definition;
};

// Compared byte for byte: no abbreviation, letter case counts (but for SHORt/SHORT).
StandardTypeRow parseStandardTypeKeyword(std::string_view text)
{
    if (text == "OPEN")
        return {StandardType::Open, DefinitionType::OpenModel};
    if (text == "SHOR" || text == "SHORT" || text == "SHORt")
        return {StandardType::Short, DefinitionType::ShortModel};
    if (text == "LOAD")
        return {StandardType::Load, DefinitionType::LoadMatchedModel};
    if (text == "THRU")
        return {StandardType::Thru, DefinitionType::ThruModel};
    // LOAD, SLID and ARBI share the type Load and differ only in the definition, which is why
    // standardTypeKeyword has to look at the definition first.
    if (text == "SLID")
        return {StandardType::Load, DefinitionType::LoadSlidingModel};
    if (text == "ARBI")
        return {StandardType::Load, DefinitionType::LoadArbitraryModel};
    if (text == "UTHR")
        return {StandardType::Thru, DefinitionType::DataBased};
    // DATA changes only the definition. An open standard stays an open one described by data and
    // reads back as DATA; a thru set to DATA reads back as UTHR.
    if (text == "DATA")
        return {std::nullopt, DefinitionType::DataBased};
    // Any other word ends here, among them LINE, which standardTypeKeyword can reply but which has
    // no row above.
    throw AutomationError(standardTypeRefused);
}

// One real value of a standard: the object lookup is part of both operations.
struct StandardValue
{
    const char* query;
    const char* setter;
    // Plain function pointers, so the lambdas in the table cannot capture anything. Everything
    // they need comes in through the view, and the plugin stays with the handler that calls them.
    double (*get)(StandardView*);
    void (*set)(StandardView*, double);
};

// clang-format off
const StandardValue standardValues[] = {
    {"SENSe:CORRection:COLLect:CKIT:STAN#:FMINimum?", "SENSe:CORRection:COLLect:CKIT:STAN#:FMINimum",
     [](StandardView* v) { return standardOrThrow(v)->minimumFrequency(); },
     [](StandardView* v, double x) { setStandardFrequency(v, x, true); }},
    {"SENSe:CORRection:COLLect:CKIT:STAN#:FMAXimum?", "SENSe:CORRection:COLLect:CKIT:STAN#:FMAXimum",
     [](StandardView* v) { return standardOrThrow(v)->maximumFrequency(); },
     [](StandardView* v, double x) { setStandardFrequency(v, x, false); }},
    {"SENSe:CORRection:COLLect:CKIT:STAN#:DELay?", "SENSe:CORRection:COLLect:CKIT:STAN#:DELay",
     [](StandardView* v) { return standardTract(v)->offsetDelay(); },
     [](StandardView* v, double x) { standardTract(v)->setOffsetDelay(x); }},
    {"SENSe:CORRection:COLLect:CKIT:STAN#:Z0?", "SENSe:CORRection:COLLect:CKIT:STAN#:Z0",
     [](StandardView* v) { return coaxialStandardTract(v)->offsetZ0(); },
     [](StandardView* v, double x) { coaxialStandardTract(v)->setOffsetZ0(x); }},
    {"SENSe:CORRection:COLLect:CKIT:STAN#:LOSS?", "SENSe:CORRection:COLLect:CKIT:STAN#:LOSS",
     [](StandardView* v) { return standardTract(v)->offsetLoss(); },
     [](StandardView* v, double x) { standardTract(v)->setOffsetLoss(x); }},
    {"SENSe:CORRection:COLLect:CKIT:STAN#:C0?", "SENSe:CORRection:COLLect:CKIT:STAN#:C0",
     [](StandardView* v) { return standardAs<OpenStandard>(v)->c0(); },
     [](StandardView* v, double x) { standardAs<OpenStandard>(v)->setC0(x); }},
    {"SENSe:CORRection:COLLect:CKIT:STAN#:C1?", "SENSe:CORRection:COLLect:CKIT:STAN#:C1",
     [](StandardView* v) { return standardAs<OpenStandard>(v)->c1(); },
     [](StandardView* v, double x) { standardAs<OpenStandard>(v)->setC1(x); }},
    {"SENSe:CORRection:COLLect:CKIT:STAN#:C2?", "SENSe:CORRection:COLLect:CKIT:STAN#:C2",
     [](StandardView* v) { return standardAs<OpenStandard>(v)->c2(); },
     [](StandardView* v, double x) { standardAs<OpenStandard>(v)->setC2(x); }},
    {"SENSe:CORRection:COLLect:CKIT:STAN#:C3?", "SENSe:CORRection:COLLect:CKIT:STAN#:C3",
     [](StandardView* v) { return standardAs<OpenStandard>(v)->c3(); },
     [](StandardView* v, double x) { standardAs<OpenStandard>(v)->setC3(x); }},
    {"SENSe:CORRection:COLLect:CKIT:STAN#:L0?", "SENSe:CORRection:COLLect:CKIT:STAN#:L0",
     [](StandardView* v) { return standardAs<ShortStandard>(v)->l0(); },
     [](StandardView* v, double x) { standardAs<ShortStandard>(v)->setL0(x); }},
    {"SENSe:CORRection:COLLect:CKIT:STAN#:L1?", "SENSe:CORRection:COLLect:CKIT:STAN#:L1",
     [](StandardView* v) { return standardAs<ShortStandard>(v)->l1(); },
     [](StandardView* v, double x) { standardAs<ShortStandard>(v)->setL1(x); }},
    {"SENSe:CORRection:COLLect:CKIT:STAN#:L2?", "SENSe:CORRection:COLLect:CKIT:STAN#:L2",
     [](StandardView* v) { return standardAs<ShortStandard>(v)->l2(); },
     [](StandardView* v, double x) { standardAs<ShortStandard>(v)->setL2(x); }},
    {"SENSe:CORRection:COLLect:CKIT:STAN#:L3?", "SENSe:CORRection:COLLect:CKIT:STAN#:L3",
     [](StandardView* v) { return standardAs<ShortStandard>(v)->l3(); },
     [](StandardView* v, double x) { standardAs<ShortStandard>(v)->setL3(x); }},
    {"SENSe:CORRection:COLLect:CKIT:STAN#:ARBitrary?", "SENSe:CORRection:COLLect:CKIT:STAN#:ARBitrary",
     [](StandardView* v) { return standardAs<LoadArbitraryStandard>(v)->resistance(); },
     [](StandardView* v, double x) { standardAs<LoadArbitraryStandard>(v)->setResistance(x); }},
};
// clang-format on

StandardView* readableView(CoreCommandsHost* plugin, int standard)
{
    // The standard number is zero-based by now and is passed on unchanged. A predefined kit is
    // accepted, since nothing is written through this path.
    return standardViewFromSuffix(selectedKitOrThrow(automationCalibrationOrThrow(plugin)), standard);
}

// Every setter of this group gets its view here, which puts the refusal of predefined kits in one
// place. The lookup runs for each command, so no view is kept between two of them.
StandardView* editableView(CoreCommandsHost* plugin, int standard)
{
    return editableStandardViewFromSuffix(automationCalibrationOrThrow(plugin), standard);
}

} // namespace

// The label and type commands are written out, as their values are texts. The numeric ones all
// come from the standardValues table, so a new coefficient needs a new row and no new handler.
void registerStandardDefinitionCommands(CoreCommandsHost* plugin, automation::ScpiCommands& commands)
{
    commands.registerCommand(
        "SENSe:CORRection:COLLect:CKIT:STAN#:LABel?",
        makeHandler<WithClient, Types<IndexSuffix>, Types<>>([plugin](IScpiClient* client, int standard) {
            client->reply(quotedScpiString(readableView(plugin, standard)->name()));
        }));
    commands.registerCommand(
        "SENSe:CORRection:COLLect:CKIT:STAN#:LABel",
        makeHandler<WithoutClient, Types<IndexSuffix>, Types<QString>>(
            [plugin](int standard, const QString& name) { editableView(plugin, standard)->setName(name); }));
    commands.registerCommand(
        "SENSe:CORRection:COLLect:CKIT:STAN#:TYPE?",
        makeHandler<WithClient, Types<IndexSuffix>, Types<>>([plugin](IScpiClient* client, int standard) {
            // Does not use readableView, because that throws 220 for an index outside the list.
            // This query answers NONE there instead: with three standards, the fourth gives NONE,
            // and a client can walk the list until it sees that word.
            ICalibrationKit* kit = selectedKitOrThrow(automationCalibrationOrThrow(plugin));
            const StandardViewCollection* standards = requireObject(kit->standards());
            if (standard < 0 || standard >= standards->size()) {
                client->reply("NONE");
                return;
            }
            client->reply(std::string(standardTypeKeyword(requireObject((*standards)[standard]))));
        }));
    commands.registerCommand("SENSe:CORRection:COLLect:CKIT:STAN#:TYPE",
                             makeHandler<WithoutClient, Types<IndexSuffix>, Types<std::string>>(
                                 [plugin](int standard, const std::string& text) {
                                     // NONE is a reply and not a type that can be set. It is
                                     // caught here, before any lookup, to give 220; the keyword
                                     // parser would answer 216.
                                     if (text == "NONE")
                                         throw AutomationError(kit_error::notAcceptable);
                                     // The lookup precedes the parsing, so a predefined kit
                                     // answers 225 and a bad index 220 even when the keyword is
                                     // wrong as well.
                                     StandardView* view = editableView(plugin, standard);
                                     // The whole keyword is resolved before the first setter runs,
                                     // so an unknown word leaves the standard as it was.
                                     const StandardTypeRow row = parseStandardTypeKeyword(text);
                                     // The type is written first and the definition last, so the
                                     // definition that belongs to the keyword is the final change
                                     // made to the view. For DATA the type is skipped.
                                     if (row.type)
                                         view->setStandardType(*row.type);
                                     view->setDefinitionType(row.definition);
                                 }));
    for (const StandardValue& value : standardValues) {
        commands.registerCommand(value.query,
                                 makeHandler<WithClient, Types<IndexSuffix>, Types<>>(
                                     [plugin, get = value.get](IScpiClient* client, int standard) {
                                         // The getter throws when the standard has no such value,
                                         // so the client gets an error and no number in that case.
                                         client->reply(formatReal(get(readableView(plugin, standard))));
                                     }));
        commands.registerCommand(value.setter, makeHandler<WithoutClient, Types<IndexSuffix>, Types<double>>(
                                                   [plugin, set = value.set](int standard, double x) {
                                                       // The number is checked before the kit is looked up,
                                                       // so a refused value never reaches the standard.
                                                       finiteOrThrow(x);
                                                       set(editableView(plugin, standard), x);
                                                   }));
    }
}

} // namespace dud::core
