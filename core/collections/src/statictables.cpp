/*
 * Supplies the core's shared constants and builds marker names, unit names and CSV numbers from
 * them. The name patterns and report texts are filled when the library loads, because translation
 * happens there; the lists, the unit map and the default trace configuration are built by the
 * first call that asks for them. The accessors return references to these single objects, so
 * callers share them and nothing is copied.
 */
#include <dud/core/collections/statictables.h>

#include <QCoreApplication>

#include <fmt/format.h>

namespace dud::core::tables {

namespace {

// The context and the source text together form the lookup key in a translation; changing either
// one loses the translated text, and Qt then returns the source text.
QString translated(const char* context, const char* text)
{
    return QCoreApplication::translate(context, text);
}

// Built when the library is loaded: a translator installed later does not change them.
const DefaultNames names = {
    translated("dud::core::ChannelCollection", "Channel %1"),
    translated("dud::core::ChannelCollection", "Channel %1 (%2)"),
    translated("dud::core::DiagramController", "Trace %1"),
    translated("dud::core::MemoryTraceCollection", "Memory Trace %1"),
    translated("dud::core::MarkerCollection", "Marker %1"),
    translated("dud::core::MarkerCollection", "Marker %1 (R)"),
    translated("dud::core::MarkerCollection", "R%1"),
    QStringLiteral("%1"),
    QString::fromUtf8("\u0394%1"),
    QStringLiteral(" [%1]"),
};

// The position is the key: reportMessage() uses the enumerator's number as an index, so a new text
// must go in at the same place as its enumerator. KeyNotFound, for example, is 8 and reads the
// ninth entry.
const QStringList reports = {
    translated("dud::core::DocxTemplate", "Failed to open file %1: %2"),
    translated("dud::core::DocxTemplate", "Incorrect file structure %1"),
    translated("dud::core::DocxTemplate", "Failed to open report template file: %1"),
    translated("dud::core::DocxTemplate", "Unable to open report template"),
    translated("dud::core::DocxTemplate", "Unable to create report file"),
    translated("dud::core::DocxTemplate", "Error opening ZIP file for reading"),
    translated("dud::core::DocxTemplate", "Error opening ZIP file for writing"),
    translated("dud::core::DocxTemplate", "The value being replaced is of an unsupported type"),
    translated("dud::core::DocxTemplate", "Parameter with key %1 not found in template"),
    translated("dud::core::DocxTemplate", "Parameters with keys not found in template"),
};

dud::id measureType(const char* name)
{
    return dud::id(QStringLiteral("Core.MeasureType.") + QLatin1String(name));
}

} // namespace

const DefaultNames& defaultNames()
{
    return names;
}

// Rows count from zero and names from one: row 0 gives "Marker 1", or "Marker 1 (R)" for the
// reference, before translation.
QString markerDisplayName(int row, bool isReference)
{
    return (isReference ? names.referenceMarker : names.marker).arg(row + 1);
}

QString markerShortName(int row, bool isReference, bool listHasReference)
{
    // Without a reference in the list there is nothing to take a delta from, so row 2 is plain
    // "3"; with one, it is "R3" for the reference itself and "Δ3" for another marker.
    if (!listHasReference)
        return names.plainShort.arg(row + 1);
    return (isReference ? names.referenceShort : names.deltaShort).arg(row + 1);
}

const QList<dud::id>& calibrationTermTypes()
{
    static const QList<dud::id> list = {measureType("TermsEd"), measureType("TermsEs"), measureType("TermsEr"),
                                        measureType("TermsEx"), measureType("TermsEt"), measureType("TermsEl")};
    return list;
}

const QList<dud::id>& publishedMeasureTypes()
{
    static const QList<dud::id> list = {
        measureType("Scattering"), measureType("ScatteringRaw"), measureType("TestRaw"), measureType("ReferenceRaw"),
        measureType("TermsEd"),    measureType("TermsEs"),       measureType("TermsEr"), measureType("TermsEx"),
        measureType("TermsEt"),    measureType("TermsEl"),       measureType("StaticData")};
    return list;
}

const QList<dud::id>& reflectionTermTypes()
{
    static const QList<dud::id> list = {measureType("TermsEd"), measureType("TermsEs"), measureType("TermsEr")};
    return list;
}

const QList<dud::id>& transmissionTermTypes()
{
    static const QList<dud::id> list = {measureType("TermsEx"), measureType("TermsEt"), measureType("TermsEl")};
    return list;
}

const QStringList& reportMessages()
{
    return reports;
}

// The message must be one of the enumerators, since the index is not checked here.
const QString& reportMessage(ReportMessage message)
{
    return reports.at(static_cast<qsizetype>(message));
}

const std::map<QString, int>& frequencyUnitNames()
{
    static const std::map<QString, int> units = {
        {QStringLiteral("Hz"), 0}, {QStringLiteral("kHz"), 1}, {QStringLiteral("MHz"), 2}, {QStringLiteral("GHz"), 3}};
    return units;
}

QString frequencyUnitName(int index)
{
    // The map is keyed by name, so finding a name by index needs a walk through it; index 2 gives
    // "MHz".
    for (const auto& [name, unitIndex] : frequencyUnitNames()) {
        if (unitIndex == index)
            return name;
    }
    return {};
}

const DefaultTraceConfiguration& defaultTraceConfiguration()
{
    static const DefaultTraceConfiguration configuration{constants::scatteringTrace(), vna::ScanPorts{0, 0}};
    return configuration;
}

std::string formatCsvNumber(double value, int digits, bool showSign)
{
    // Limits the digits to 0 through 17: -3 becomes 0 and 20 becomes 17.
    const int precision = digits < 0 ? 0 : (digits > 17 ? 17 : digits);
    // Zero and NaN are not below zero, so they take the signed form too. With two digits, 1234.5
    // becomes "+1.23E+03"; a negative number has its minus in either form.
    if (showSign && !(value < 0))
        return fmt::format("{:+.{}E}", value, precision);
    return fmt::format("{:.{}E}", value, precision);
}

} // namespace dud::core::tables
