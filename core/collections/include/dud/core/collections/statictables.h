// Constant tables, name patterns and message texts built once when the core library loads.
#pragma once

#include <dud/core/collections/connectorkeys.h>
#include <dud/core/collections/tracetype.h>
#include <dud/id.h>

#include <netcalc/calibration/scanports.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <string>

namespace dud::core::tables {

// Default names and name patterns; the translated ones are translated when the library loads.
struct DefaultNames
{
    QString channel;          // "Channel %1"
    QString channelLabelled;  // "Channel %1 (%2)"
    QString trace;            // "Trace %1"
    QString memoryTrace;      // "Memory Trace %1"
    QString marker;           // "Marker %1"
    QString referenceMarker;  // "Marker %1 (R)"
    QString referenceShort;   // "R%1"
    QString plainShort;       // "%1"
    QString deltaShort;       // "Δ%1"
    QString conversionSuffix; // " [%1]"
};
const DefaultNames& defaultNames();

// Display and short names of marker row (zero-based), with or without a reference marker in the list.
QString markerDisplayName(int row, bool isReference);
QString markerShortName(int row, bool isReference, bool listHasReference);

// Measure-type lists.
const QList<dud::id>& calibrationTermTypes();
const QList<dud::id>& publishedMeasureTypes();
const QList<dud::id>& reflectionTermTypes();
const QList<dud::id>& transmissionTermTypes();

// Tags written first into serialized corrector records.
inline constexpr const char* userReceiverCorrectionTag = "UserReceiverCorrectionData";
inline constexpr const char* userPowerCorrectionTag = "UserPowerCorrectionData";

// Report messages, translated at load time, in this order.
enum class ReportMessage
{
    FailedToOpenFile,         // "Failed to open file %1: %2"
    IncorrectFileStructure,   // "Incorrect file structure %1"
    FailedToOpenTemplateFile, // "Failed to open report template file: %1"
    UnableToOpenTemplate,     // "Unable to open report template"
    UnableToCreateReport,     // "Unable to create report file"
    ZipReadError,             // "Error opening ZIP file for reading"
    ZipWriteError,            // "Error opening ZIP file for writing"
    UnsupportedValueType,     // "The value being replaced is of an unsupported type"
    KeyNotFound,              // "Parameter with key %1 not found in template"
    KeysNotFound,             // "Parameters with keys not found in template"
};
const QStringList& reportMessages();
const QString& reportMessage(ReportMessage message);
// The prefix of the Office Open XML schema namespaces.
inline constexpr const char* officeSchemaPrefix = "http://schemas.openxmlformats.org/";

// CSV frequency unit names by index ("Hz" 0 ... "GHz" 3).
const std::map<QString, int>& frequencyUnitNames();
// The name of a unit index; empty for an unknown index.
QString frequencyUnitName(int index);

// The trace configuration a new trace starts from: "S" on scan ports (0, 0).
struct DefaultTraceConfiguration
{
    TraceType type;
    vna::ScanPorts ports;
};
const DefaultTraceConfiguration& defaultTraceConfiguration();

// The default CSV number formatter: scientific notation with a capital E and the given digits
// after the point; "+" before zero and positive values when asked.
std::string formatCsvNumber(double value, int digits, bool showSign);

} // namespace dud::core::tables
