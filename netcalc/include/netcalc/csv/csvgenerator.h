#pragma once
// Writes a table of numbers as delimited text with an optional comment header, reporting
// progress cell by cell.

#include <netcalc/csv/csvoptions.h>

#include <dud/utils/progress.h>

class QTextStream;

namespace dud::vna::csv {

class CsvGenerator : public utils::Progress
{
public:
    void setProgressReporter(utils::IProgressReporter* reporter);
    // False when the columns differ in length: the data part is then left out (the header is
    // still written). Raises std::bad_function_call for an empty value formatter.
    bool write(QTextStream& stream, const WriteOptions& options);

private:
    void initProgress(const WriteOptions& options);
    void writeHeader(QTextStream& stream, const WriteOptions& options);
    void writeParameterDescriptions(QTextStream& stream, const WriteOptions& options);
    bool writeData(QTextStream& stream, const WriteOptions& options);
    void writeAbscissaValue(QTextStream& stream, const WriteOptions& options, double value, bool lastCell);
};

} // namespace dud::vna::csv
