#pragma once
// What the CSV generator writes: the columns, how numbers are spelled and the optional
// comment header.

#include <netcalc/csv/csvenums.h>
#include <netcalc/network/fileconstants.h>

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace dud::vna::csv {

// (value, precision, plusSign) -> the cell text.
using ValueFormatter = std::function<QString(double value, int precision, bool plusSign)>;

// QString::number(value, 'E', precision), with "+" in front of a value that is not negative
// when plusSign is set.
QString formatValue(double value, int precision, bool plusSign);

// The default formatter, for callers to copy into the options.
inline const ValueFormatter defaultValueFormatter = formatValue;

struct Header
{
    // Not written when null or invalid.
    QDateTime date;
    // One title per column.
    QList<QString> parameterDescriptions;
};

struct WriteOptions
{
    Format format = Format::Displayed;  // for the caller building the columns
    Scope scope = Scope::ActiveTrace;   // for the caller building the columns
    bool showHeader = true;
    // Column 0 is the abscissa column.
    bool showStimulus = true;
    // Abscissa values are divided by the unit's scale before writing.
    files::constants::AbscissasFrequencyUnit frequencyUnit = files::constants::AbscissasFrequencyUnit::Hz;
    // Written after every cell but the last of a row.
    QString separator = QStringLiteral(",");
    ValueFormatter valueFormatter = formatValue;
    // Columns of one value per row.
    std::vector<std::vector<double>> data;
    std::optional<Header> header;
};

} // namespace dud::vna::csv
