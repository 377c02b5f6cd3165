// The core's static tables.
#include <dud/core/collections/traceformat.h>
#include <dud/core/collections/statictables.h>

#include <gtest/gtest.h>

using namespace dud::core;
namespace trace = dud::core::trace;

// Checks the table in both directions: each row's data format must lead back to the trace format
// it is filed under, and a few rows are then compared in full against a hand-written list.
TEST(TraceFormatTable, RowsAndReverseLookup)
{
    const auto& table = trace::traceFormatTable();
    // Fixes the row count first, so the loop below cannot pass by running over an empty or
    // shortened table.
    ASSERT_EQ(table.size(), 17u);
    for (const auto& [format, entry] : table) {
        SCOPED_TRACE(static_cast<int>(format));
        // The two enums run in step, one apart: the trace format with value 0 must carry the data
        // format with value 1. Inserting a value into only one of them breaks this.
        EXPECT_EQ(static_cast<int>(entry.dataFormat), static_cast<int>(format) + 1);
        EXPECT_EQ(trace::traceFormatOf(entry.dataFormat), format);
    }
    // The reverse lookup yields an empty result for a data format that belongs to no row.
    EXPECT_FALSE(trace::traceFormatOf(trace::DataFormat::Undefined));
    EXPECT_EQ(trace::traceFormatOf(trace::DataFormat::SmithGjB), trace::TraceFormat::SmithGjB);

    struct Row
    {
        trace::TraceFormat format;
        trace::GridType grid;
        trace::MarkerFormat marker;
    };
    // The Smith formats differ here mainly in their marker format; SmithGjB also takes the
    // admittance grid.
    const Row rows[] = {
        {trace::TraceFormat::LogMag, trace::GridType::Rectangular, trace::MarkerFormat::Real},
        {trace::TraceFormat::SmithLog, trace::GridType::Smith, trace::MarkerFormat::PhaseLogAmpl},
        {trace::TraceFormat::SmithLin, trace::GridType::Smith, trace::MarkerFormat::PhaseLinAmpl},
        {trace::TraceFormat::SmithReIm, trace::GridType::Smith, trace::MarkerFormat::RealImag},
        {trace::TraceFormat::SmithRjX, trace::GridType::Smith, trace::MarkerFormat::Rjx},
        {trace::TraceFormat::SmithGjB, trace::GridType::SmithAdmittance, trace::MarkerFormat::Gjb},
        {trace::TraceFormat::PolarLog, trace::GridType::Polar, trace::MarkerFormat::PhaseLogAmpl},
        {trace::TraceFormat::PolarReIm, trace::GridType::Polar, trace::MarkerFormat::RealImag},
        {trace::TraceFormat::CableLoss, trace::GridType::Rectangular, trace::MarkerFormat::Real},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.format));
        const auto entry = trace::traceFormatEntry(row.format);
        // The entry is dereferenced next, so a missing row ends the test here.
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->grid, row.grid);
        EXPECT_EQ(entry->markerFormat, row.marker);
    }
}

TEST(StaticTables, NamesAndPatterns)
{
    const tables::DefaultNames& names = tables::defaultNames();
    EXPECT_EQ(names.channel.arg(1), QStringLiteral("Channel 1"));
    // Each arg() fills the lowest-numbered placeholder left, so the number has to come before the
    // label.
    EXPECT_EQ(names.channelLabelled.arg(2).arg(QStringLiteral("DUT")), QStringLiteral("Channel 2 (DUT)"));
    EXPECT_EQ(names.trace.arg(3), QStringLiteral("Trace 3"));
    EXPECT_EQ(names.memoryTrace.arg(1), QStringLiteral("Memory Trace 1"));
    EXPECT_EQ(names.conversionSuffix.arg(QStringLiteral("Z")), QStringLiteral(" [Z]"));

    // With a reference marker: "Marker n (R)" / "Rn" for it, "Δn" for the others.
    EXPECT_EQ(tables::markerDisplayName(0, true), QStringLiteral("Marker 1 (R)"));
    // Marker indices count from zero, so index 0 reads as 1. The last argument tells whether a
    // reference marker exists, which decides between "Δ2" and plain "2" below.
    EXPECT_EQ(tables::markerShortName(0, true, true), QStringLiteral("R1"));
    EXPECT_EQ(tables::markerDisplayName(1, false), QStringLiteral("Marker 2"));
    // The escape takes exactly four hex digits: U+0394 is the delta, and the final 2 is the
    // marker's number.
    EXPECT_EQ(tables::markerShortName(1, false, true), QString::fromUtf8("\u03942"));
    EXPECT_EQ(tables::markerShortName(1, false, false), QStringLiteral("2"));
}

TEST(StaticTables, ListsTagsAndUnits)
{
    EXPECT_EQ(tables::calibrationTermTypes().size(), 6);
    EXPECT_EQ(tables::calibrationTermTypes().first(), dud::id("Core.MeasureType.TermsEd"));
    EXPECT_EQ(tables::publishedMeasureTypes().size(), 11);
    EXPECT_EQ(tables::publishedMeasureTypes().last(), dud::id("Core.MeasureType.StaticData"));
    // Compares order as well as content: the reflection terms come first.
    EXPECT_EQ(tables::reflectionTermTypes() + tables::transmissionTermTypes(),
              tables::calibrationTermTypes());
    EXPECT_STREQ(tables::userReceiverCorrectionTag, "UserReceiverCorrectionData");
    EXPECT_STREQ(tables::userPowerCorrectionTag, "UserPowerCorrectionData");
    EXPECT_STREQ(tables::connectorkeys::data, "[ConnectorData]");
    EXPECT_STREQ(tables::connectorkeys::media, "[ConnectorMedia]");
    EXPECT_EQ(tables::reportMessages().size(), 10);
    EXPECT_EQ(tables::frequencyUnitName(2), QStringLiteral("MHz"));
    EXPECT_EQ(tables::frequencyUnitName(0), QStringLiteral("Hz"));
    // An index past the known units gives an empty name.
    EXPECT_TRUE(tables::frequencyUnitName(4).isEmpty());
    EXPECT_EQ(tables::defaultTraceConfiguration().type, constants::scatteringTrace());
    // The extra parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(tables::defaultTraceConfiguration().ports, (dud::vna::ScanPorts{0, 0}));
}

TEST(StaticTables, CsvNumberFormatter)
{
    // The second argument counts the digits after the decimal point; the third asks for a plus
    // sign, which zero gets too, while a negative number keeps its minus.
    EXPECT_EQ(tables::formatCsvNumber(6e9, 10, true), "+6.0000000000E+09");
    EXPECT_EQ(tables::formatCsvNumber(0.0, 3, true), "+0.000E+00");
    EXPECT_EQ(tables::formatCsvNumber(-1.5, 2, true), "-1.50E+00");
    EXPECT_EQ(tables::formatCsvNumber(1.5, 2, false), "1.50E+00");
}
