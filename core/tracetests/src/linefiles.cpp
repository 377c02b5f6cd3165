/*
 * Saves limit and ripple line tables as small text files and reads them back. A file has a section
 * line, a count line and then one "key[index]=value" line per property, with the row number as
 * index. Writers share one routine that handles the file and its errors and take a callback for
 * the rows. Readers check the head, create that many rows through a factory and then overlay the
 * values found. Keys appear as literals in the writer and again in the reader, so both must change
 * together.
 */
#include <dud/core/tracetests/linefiles.h>

#include <dud/core/tracetests/tracelimitline.h>
#include <dud/core/tracetests/tracerippleline.h>
#include <dud/utils/namedfile.h>
#include <dud/utils/savefile.h>

#include <QCoreApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTextStream>

#include <cmath>

namespace dud::core {

namespace {

Q_LOGGING_CATEGORY(lineFiles, "dud.core.trace_tests.files")

const QString LimitSection = QStringLiteral("limit_line_data");
const QString LimitCount = QStringLiteral("limit_count");
const QString RippleSection = QStringLiteral("ripple_line_data");
const QString RippleCount = QStringLiteral("ripple_count");

QString number(double value)
{
    // Six significant digits, exponent form outside 1e-4..1e5, whatever the locale.
    return QString::number(value, 'g', 6);
}

// Opens the file, writes the head, lets writeLines emit the rows through the data callback, and
// commits at the end. An error on the way returns before the commit. The count goes out ahead of
// the rows, so it must equal the number of rows writeLines produces.
template <class Write>
std::expected<void, LineFileError> writeFile(const QString& fileName, const QString& section,
                                             const QString& countKey, int count, Write&& writeLines)
{
    const auto failure = [](std::optional<utils::FileSaveError> error) {
        // An empty optional compares unequal to DiskFull, so a failure without a known cause is
        // reported as CannotWrite.
        return std::unexpected(error == utils::FileSaveError::DiskFull ? LineFileError::DiskFull
                                                                       : LineFileError::CannotWrite);
    };
    utils::SaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return std::unexpected(file.saveError() == utils::FileSaveError::DiskFull ? LineFileError::DiskFull
                                                                                 : LineFileError::CannotOpen);
    {
        // The inner block ends the stream's life before the commit, so nothing is left in its
        // buffer when the file is finished.
        QTextStream stream(&file);
        stream.setEncoding(QStringConverter::Utf8);
        stream << '[' << section << "]\n";
        stream << countKey << '=' << count << '\n';
        const auto data = [&stream](const QString& key, int index, double value) {
            // Row 0 with type 1 gives "limit_type[0]=1", the form that readDataLines matches.
            stream << QStringLiteral("%1[%2]=%3").arg(key).arg(index).arg(number(value)) << '\n';
        };
        writeLines(data);
        // The stream buffers its output, so its status tells about the last lines only after a
        // flush.
        stream.flush();
        if (stream.status() != QTextStream::Ok)
            return failure(file.saveError());
    }
    if (const auto committed = file.commit(); !committed)
        return failure(committed.error());
    return {};
}

// The checked head of a file: the stream positioned on the first data line and the number of
// rows to create.
struct Head
{
    int rows = 0;
};

// Reads the first two lines and leaves the stream at the third. The section name must match
// exactly once brackets are removed. An empty file gives an empty first line and so fails as
// NotALineFile.
std::expected<Head, LineFileError> readHead(QTextStream& stream, const QString& section,
                                            const QString& countKey, int cap)
{
    static const QRegularExpression brackets(QStringLiteral("[\\[\\]]"));
    static const QRegularExpression countLine(QStringLiteral("(?<name>[A-Za-z_]+)=(?<value>\\d+)"));
    QString first = stream.readLine();
    first.remove(brackets);
    if (first != section)
        return std::unexpected(LineFileError::NotALineFile);
    const QString second = stream.readLine();
    const auto match = countLine.match(second);
    QString name;
    // Stays -1 when the line has no "name=digits" part. A line such as "limit_count=-3" does not
    // match, since a digit must follow the equals sign, and ends as NoLines.
    int count = -1;
    if (match.hasMatch()) {
        name = match.captured(QStringLiteral("name"));
        bool ok = false;
        count = match.captured(QStringLiteral("value")).toInt(&ok, 10);
        // A count too large for an int reads as 0, which rejects the file.
        if (!ok)
            count = 0;
    }
    if (name != countKey || count < 1)
        return std::unexpected(LineFileError::NoLines);
    // The cap limits how many rows a file can make the program create: a count of 80 with a cap of
    // 50 gives 50 rows, and data lines for index 50 and above are skipped later.
    return Head{std::min(count, cap)};
}

// Calls apply(key, index, value) for every usable data line whose index names a created row.
template <class Apply> void readDataLines(QTextStream& stream, int rows, Apply&& apply)
{
    static const QRegularExpression dataLine(
        QStringLiteral("^(?<name>\\w*)\\[(?<index>\\d*)\\]=(?<value>.*)$"));
    while (!stream.atEnd()) {
        const QString line = stream.readLine();
        const auto match = dataLine.match(line);
        // Lines that do not fit are skipped one by one instead of failing the file, so blank lines
        // or remarks between the data do no harm.
        if (!match.hasMatch())
            continue;
        bool indexOk = false;
        // The pattern allows an empty index, as in "limit_type[]=1"; the conversion then fails and
        // the line is dropped.
        const int index = match.captured(QStringLiteral("index")).toInt(&indexOk, 10);
        bool valueOk = false;
        const double value = match.captured(QStringLiteral("value")).toDouble(&valueOk);
        // "inf" and "nan" are no limits.
        if (!indexOk || !valueOk || !std::isfinite(value))
            continue;
        if (index < 0 || index >= rows)
            continue;
        apply(match.captured(QStringLiteral("name")), index, value);
    }
}

// The enumerator that the value rounds to (halves away from zero), when it names one.
std::optional<int> roundedType(double value, int last)
{
    // With last 3, a value of 2.5 gives 3 and 3.5 gives 4, which is refused. At the low end -0.4
    // rounds to zero and is accepted, while -0.5 gives -1 and is not.
    const double rounded = std::round(value);
    if (rounded < 0.0 || rounded > last)
        return std::nullopt;
    return static_cast<int>(rounded);
}

// Builds all rows or none: if the factory yields a null line, the rows made so far are destroyed
// and the vector comes back empty. The readers therefore take their row limit from the vector's
// size, not from the head.
template <class Line, class Factory>
std::vector<std::unique_ptr<Line>> createRows(int rows, const Factory& factory)
{
    std::vector<std::unique_ptr<Line>> lines;
    lines.reserve(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) {
        auto line = factory();
        if (!line)
            return {};
        lines.push_back(std::move(line));
    }
    return lines;
}

} // namespace

QString lineFileErrorText(LineFileError error)
{
    switch (error) {
    case LineFileError::CannotOpen:
        return QCoreApplication::translate("dud::core::LineFiles", "The file cannot be opened.");
    case LineFileError::NotALineFile:
        return QCoreApplication::translate("dud::core::LineFiles", "The file is not a table of this kind.");
    case LineFileError::NoLines:
        return QCoreApplication::translate("dud::core::LineFiles", "The file holds no lines.");
    case LineFileError::CannotWrite:
        return QCoreApplication::translate("dud::core::LineFiles", "The file cannot be written.");
    case LineFileError::NoAbscissa:
        return QCoreApplication::translate("dud::core::LineFiles", "The trace has no stimulus values yet.");
    case LineFileError::DiskFull:
        return QCoreApplication::translate("dud::core::LineFiles",
                                           "The disk is full: the file was not written; the previous file is kept.");
    }
    // Reached only for a value outside the enumerators; leaving out a default label lets compilers
    // warn when a new error has no text.
    return {};
}

// Turns the outcome of a save or recall into text for the caller: an empty string means success,
// and a failure is also logged with the table name and path.
QString lineFileOutcome(const char* table, bool saving, const QString& path,
                        std::optional<LineFileError> error)
{
    if (!error)
        return {};
    qCWarning(lineFiles).noquote() << table << (saving ? "table not saved to" : "table not recalled from")
                                   << path << ":" << lineFileErrorText(*error);
    return lineFileErrorText(*error);
}

std::expected<void, LineFileError> writeLimitLineFile(const QString& fileName,
                                                      const TraceLimitLineCollection& lines)
{
    return writeFile(fileName, LimitSection, LimitCount, lines.size(), [&lines](const auto& data) {
        int index = 0;
        for (const TraceLimitLine* line : lines) {
            // The type is stored as its number, so renumbering the enumerators changes the meaning
            // of files already saved.
            data(QStringLiteral("limit_type"), index, static_cast<int>(line->type()));
            data(QStringLiteral("limit_stimulus_start"), index, line->stimulusStart());
            data(QStringLiteral("limit_stimulus_stop"), index, line->stimulusStop());
            data(QStringLiteral("limit_response_start"), index, line->responseStart());
            data(QStringLiteral("limit_response_stop"), index, line->responseStop());
            ++index;
        }
    });
}

std::expected<void, LineFileError> writeRippleLineFile(const QString& fileName,
                                                       const TraceRippleLineCollection& lines)
{
    return writeFile(fileName, RippleSection, RippleCount, lines.size(), [&lines](const auto& data) {
        int index = 0;
        for (const TraceRippleLine* line : lines) {
            data(QStringLiteral("ripple_type"), index, static_cast<int>(line->type()));
            data(QStringLiteral("ripple_stimulus_start"), index, line->stimulusStart());
            data(QStringLiteral("ripple_stimulus_stop"), index, line->stimulusStop());
            data(QStringLiteral("ripple_limit"), index, line->rippleLimit());
            ++index;
        }
    });
}

std::expected<std::vector<std::unique_ptr<TraceLimitLine>>, LineFileError>
readLimitLineFile(const QString& fileName, const LimitLineFactory& factory)
{
    // The stream works on this device without owning it, so the file must be declared first and
    // thereby outlive the stream.
    const auto file = utils::openNamedFile(fileName, utils::fileLimits::textTable);
    if (!file)
        return std::unexpected(LineFileError::CannotOpen);
    QTextStream stream(file->get());
    stream.setEncoding(QStringConverter::Utf8);
    const auto head = readHead(stream, LimitSection, LimitCount, MaxLimitLinesInFile);
    if (!head)
        return std::unexpected(head.error());
    auto lines = createRows<TraceLimitLine>(head->rows, factory);
    // The two ends of a range arrive on separate lines in any order, so they are collected here
    // and set together after the last line. The collection starts from the factory's values: if a
    // new row spans 0 to 10 and the file gives only a start of 3, the row ends up with 3 to 10.
    std::vector<utils::Range<double>> stimulus;
    std::vector<utils::Range<double>> response;
    for (const auto& line : lines) {
        stimulus.push_back({line->stimulusStart(), line->stimulusStop()});
        response.push_back({line->responseStart(), line->responseStop()});
    }
    readDataLines(stream, static_cast<int>(lines.size()), [&](const QString& key, int i, double value) {
        const auto row = static_cast<std::size_t>(i);
        if (key == QLatin1String("limit_type")) {
            // A type out of range is ignored and the row keeps the one its factory gave it; the
            // row's other values still apply.
            if (const auto type = roundedType(value, static_cast<int>(TraceLimitLine::Type::Single)))
                lines[row]->setType(static_cast<TraceLimitLine::Type>(*type));
        } else if (key == QLatin1String("limit_stimulus_start")) {
            stimulus[row].min = value;
        } else if (key == QLatin1String("limit_stimulus_stop")) {
            stimulus[row].max = value;
        } else if (key == QLatin1String("limit_response_start")) {
            response[row].min = value;
        } else if (key == QLatin1String("limit_response_stop")) {
            response[row].max = value;
        }
    });
    // Setting both ends in one call means the line is never given a half-updated range, such as a
    // new start with the old stop.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        lines[i]->setStimulusRange(stimulus[i]);
        lines[i]->setResponseRange(response[i]);
    }
    return lines;
}

// Works like the limit line reader, with the ripple keys and without a response range.
std::expected<std::vector<std::unique_ptr<TraceRippleLine>>, LineFileError>
readRippleLineFile(const QString& fileName, const RippleLineFactory& factory)
{
    const auto file = utils::openNamedFile(fileName, utils::fileLimits::textTable);
    if (!file)
        return std::unexpected(LineFileError::CannotOpen);
    QTextStream stream(file->get());
    stream.setEncoding(QStringConverter::Utf8);
    const auto head = readHead(stream, RippleSection, RippleCount, MaxRippleLinesInFile);
    if (!head)
        return std::unexpected(head.error());
    auto lines = createRows<TraceRippleLine>(head->rows, factory);
    std::vector<utils::Range<double>> stimulus;
    // Rows start with the ranges the factory set, which hold for each end the file does not
    // mention.
    for (const auto& line : lines)
        stimulus.push_back({line->stimulusStart(), line->stimulusStop()});
    readDataLines(stream, static_cast<int>(lines.size()), [&](const QString& key, int i, double value) {
        const auto row = static_cast<std::size_t>(i);
        if (key == QLatin1String("ripple_type")) {
            if (const auto type = roundedType(value, static_cast<int>(TraceRippleLine::Type::On)))
                lines[row]->setType(static_cast<TraceRippleLine::Type>(*type));
        } else if (key == QLatin1String("ripple_stimulus_start")) {
            stimulus[row].min = value;
        } else if (key == QLatin1String("ripple_stimulus_stop")) {
            stimulus[row].max = value;
        } else if (key == QLatin1String("ripple_limit")) {
            // A single value with no partner, so it can go to the line at once; if the key occurs
            // twice for a row, the later line wins.
            lines[row]->setRippleLimit(value);
        }
    });
    for (std::size_t i = 0; i < lines.size(); ++i)
        lines[i]->setStimulusRange(stimulus[i]);
    return lines;
}

} // namespace dud::core
