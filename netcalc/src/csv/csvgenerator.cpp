/*
 * Writes columns of numbers as aligned, separated text with an optional commented header. Progress
 * is sized first, then the header and the rows are streamed, each step counting what it wrote. The
 * stream's field width is shared state that the writing methods change before each kind of cell
 * and put back to zero at the end.
 */
#include <netcalc/csv/csvgenerator.h>

#include <QTextStream>

#include <algorithm>
#include <limits>

namespace dud::vna::csv {

namespace {

// The column widths depend on this: sign, digit, point, 11 decimals and a four-character exponent
// make 18, as in +1.50000000000E+00. An abscissa has no plus sign and takes 17.
constexpr int valuePrecision = 11;

bool columnsAgree(const std::vector<std::vector<double>>& data)
{
    for (const auto& column : data) {
        if (column.size() != data.front().size())
            return false;
    }
    return true;
}

} // namespace

QString formatValue(double value, int precision, bool plusSign)
{
    QString text = QString::number(value, 'E', precision);
    // Zero gets a plus sign too, which keeps it as wide as a negative value.
    if (plusSign && !(value < 0))
        text.prepend(QLatin1Char('+'));
    return text;
}

void CsvGenerator::setProgressReporter(utils::IProgressReporter* reporter)
{
    utils::Progress::setProgressReporter(reporter);
}

// A false result comes after the header may have been streamed, so the caller has to discard the
// output.
bool CsvGenerator::write(QTextStream& stream, const WriteOptions& options)
{
    initProgress(options);
    stream.setFieldAlignment(QTextStream::AlignLeft);
    stream.setFieldWidth(0);
    start();
    if (options.header && options.showHeader)
        writeHeader(stream, options);
    const bool written = writeData(stream, options);
    finish();
    return written;
}

// Must match the increment calls: one for the date line, one per title, one per cell. Three titles
// over three columns of 201 rows give 3 + 1 + 603 = 607.
void CsvGenerator::initProgress(const WriteOptions& options)
{
    qsizetype total = 0;
    if (options.header && options.showHeader)
        total += options.header->parameterDescriptions.size() + 1;
    if (!options.data.empty())
        total += static_cast<qsizetype>(options.data.size() * options.data.front().size());
    init(static_cast<int>(std::min<qsizetype>(total, std::numeric_limits<int>::max())));
}

void CsvGenerator::writeHeader(QTextStream& stream, const WriteOptions& options)
{
    const Header& header = *options.header;
    stream.setFieldWidth(0);
    if (header.date.isValid())
        stream << QStringLiteral("! ") + QStringLiteral("Date: ") +
                      header.date.toString(QStringLiteral("dd/MM/yyyy h:mm:ss ap")) + QLatin1Char('\n');
    // Counted even without a valid date, because the total includes this step regardless.
    increment();
    if (!header.parameterDescriptions.isEmpty())
        writeParameterDescriptions(stream, options);
}

// The widths make "! " and the first title as wide as an abscissa cell, or as a value cell
// without abscissa, and every other title as wide as a value cell.
void CsvGenerator::writeParameterDescriptions(QTextStream& stream, const WriteOptions& options)
{
    const QList<QString>& descriptions = options.header->parameterDescriptions;
    const int separatorLength = static_cast<int>(options.separator.size());
    stream.setFieldWidth(0);
    stream << QStringLiteral("! ");
    if (descriptions.size() == 1) {
        stream << descriptions.front() + QLatin1Char('\n');
        increment();
        return;
    }
    // With an abscissa and a one-character separator, 2 + 16 = 18 equals the 17 + 1 of the cell
    // below.
    stream.setFieldWidth((options.showStimulus ? 0 : 1) + separatorLength + 15);
    stream << descriptions.front() + options.separator;
    increment();
    stream.setFieldWidth(separatorLength + 18);
    for (qsizetype i = 1; i + 1 < descriptions.size(); ++i) {
        // Title and separator go out as one string, since the width pads each streamed item; the
        // blanks thus follow the separator.
        stream << descriptions[i] + options.separator;
        increment();
    }
    stream.setFieldWidth(18);
    stream << descriptions.back();
    increment();
    // At the old width the newline would be padded, and the blanks would start the next line.
    stream.setFieldWidth(0);
    stream << QLatin1Char('\n');
}

bool CsvGenerator::writeData(QTextStream& stream, const WriteOptions& options)
{
    const auto& data = options.data;
    // No data counts as success and leaves a file with at most a header.
    if (data.empty() || data.front().empty())
        return true;
    // The row loop indexes every column by the first one's length, so a shorter column would be
    // read past its end.
    if (!columnsAgree(data))
        return false;
    const int separatorLength = static_cast<int>(options.separator.size());
    // Without the abscissa option, column 0 is written as an ordinary value column.
    const std::size_t firstValueColumn = options.showStimulus ? 1 : 0;
    const std::size_t rows = data.front().size();
    stream.setFieldWidth(separatorLength + 18);
    for (std::size_t row = 0; row < rows; ++row) {
        if (options.showStimulus) {
            stream.setFieldWidth(separatorLength + 17);
            // Only an abscissa column: the abscissa ends the row.
            writeAbscissaValue(stream, options, data.front()[row], data.size() == 1);
            increment();
            stream.setFieldWidth(separatorLength + 18);
        }
        for (std::size_t column = firstValueColumn; column < data.size(); ++column) {
            const bool last = column + 1 == data.size();
            stream << options.valueFormatter(data[column][row], valuePrecision, true) +
                          (last ? QStringLiteral("\n") : options.separator);
            increment();
        }
    }
    stream.setFieldWidth(0);
    return true;
}

void CsvGenerator::writeAbscissaValue(QTextStream& stream, const WriteOptions& options, double value, bool lastCell)
{
    // A scale factor of 1e9 turns 1.5e9 into 1.5.
    const double scaled = value / files::constants::scaleFactor(options.frequencyUnit);
    stream << options.valueFormatter(scaled, valuePrecision, false) +
                  (lastCell ? QStringLiteral("\n") : options.separator);
}

} // namespace dud::vna::csv
