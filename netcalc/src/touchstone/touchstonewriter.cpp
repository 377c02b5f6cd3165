/*
 * Turns network data into Touchstone text: an option line, optional comment lines with date and
 * parameter names, then a frequency and its number pairs per point. Both public overloads run the
 * same TouchstoneWriter template and differ only in the sink that takes the bytes: one feeds a
 * save file that is committed at the end, the other a text stream. The writer formats into one
 * buffer and hands it over whenever it passes 1 MiB, so memory for the text stays bounded during
 * the data lines.
 */
#include <netcalc/touchstone/touchstone.h>

#include "touchstonenumbers.h"
#include "touchstoneparser.h"

#include <dud/utils/progress.h>

#include <QDateTime>
#include <QTextStream>

#include <span>
#include <string>
#include <vector>

namespace dud {

namespace {

using touchstone::Format;
using touchstone::ParameterType;
using touchstone::Separator;

const char* parameterToken(ParameterType type)
{
    switch (type) {
    case ParameterType::S:
        return "S";
    case ParameterType::Y:
        return "Y";
    case ParameterType::Z:
        return "Z";
    case ParameterType::H:
        return "H";
    case ParameterType::G:
        return "G";
    }
    // Reached only by a value outside the enumerators; the option line then still gets a token.
    return "S";
}

const char* formatToken(Format format)
{
    switch (format) {
    case Format::Real_Imaginary:
        return "RI";
    case Format::Magnitude_Angle:
        return "MA";
    case Format::Decibel_Angle:
        return "DB";
    }
    return "RI";
}

// Parameters in the order of a data line: column by column for two ports, row by row otherwise.
std::pair<int, int> dataOrder(int n, int index)
{
    // With two ports, index 1 gives row 1, column 0, so the 21 parameter precedes 12. With three
    // ports, index 5 gives row 1, column 2.
    if (n == 2)
        return {index % 2, index / 2};
    return {index / n, index % n};
}

// Builds the file text in a byte buffer and hands it on in large pieces.
class TouchstoneWriter : public utils::Progress
{
public:
    // The sink gets a std::string_view into the buffer, valid only during the call because the
    // next piece overwrites the same bytes.
    template <typename Sink>
    void write(const INetworkData& data, const touchstone::WriteOptions& options, Sink&& sink);

private:
    // Grows as a string while the header is built, then serves as raw storage of fixed size for
    // the data lines. It must be empty when write starts, since the header is appended.
    std::string m_buffer;
};

template <typename Sink>
void TouchstoneWriter::write(const INetworkData& data, const touchstone::WriteOptions& options, Sink&& sink)
{
    constexpr std::size_t flushSize = 1 << 20;
    const int n = data.portCount();
    // Each parameter's values once, in data order. A list shorter than the frequencies (the
    // caller's counts out of step) limits the points written rather than being read past.
    std::vector<std::span<const std::complex<double>>> values;
    values.reserve(static_cast<std::size_t>(std::max(0, n * n)));
    int points = std::max(0, data.pointsCount());
    for (int i = 0; i < n * n; ++i) {
        const auto [row, col] = dataOrder(n, i);
        values.push_back(data.data(row, col));
        points =
            static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(points), values.back().size()));
    }
    const int parameterCount = n * n;
    const bool space = options.separator == Separator::Space;
    const std::string_view rowIndent =
        space ? std::string_view("                 ") : std::string_view("\t\t");
    // The cast goes by number, so both enums must give the same format the same value.
    const auto requested = static_cast<touchstone::parser::PairFormat>(options.format);

    // The total must match the increment() calls below: one for the option line, one for the date,
    // one per label and one per value pair. Two ports, 201 points and a header give 804 + 6 = 810.
    init(points * parameterCount + (options.writeHeader ? parameterCount + 2 : 1));
    start();

    m_buffer += "# ";
    m_buffer += QStringLiteral("%1 %2 %3 R %4")
                    .arg(QStringLiteral("Hz"), QLatin1StringView(parameterToken(options.parameterType)),
                         QLatin1StringView(formatToken(options.format)),
                         QString::number(options.referenceImpedance, 'g', 6))
                    .toStdString();
    m_buffer += '\n';
    increment();

    if (options.writeHeader) {
        m_buffer += "! Date: ";
        m_buffer +=
            QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy h:mm:ss ap")).toStdString();
        m_buffer += '\n';
        increment();
        m_buffer += space ? "! Freq            " : "! Freq";
        for (int i = 0; i < parameterCount; ++i) {
            const auto [row, col] = dataOrder(n, i);
            const QString label = options.parameterName(row, col);
            if (space) {
                m_buffer += "                 ";
                m_buffer += label.toStdString();
                // A label longer than 20 characters would make the difference negative, and the
                // cast would turn that into a huge count; the clamp at 0 prevents it.
                m_buffer.append(static_cast<std::size_t>(std::max<qsizetype>(0, 20 - label.size())), ' ');
                m_buffer += ' ';
            } else {
                m_buffer += '\t';
                m_buffer += label.toStdString();
            }
            increment();
            // Above two ports each matrix row gets its own line, here with a new "!" so it stays a
            // comment. For three ports the breaks follow i = 2 and i = 5, not the last label.
            if (n > 2 && (i + 1) % n == 0 && i + 1 < parameterCount) {
                m_buffer += "\n!";
                m_buffer += rowIndent;
            }
        }
        m_buffer += '\n';
    }

    // The data lines are written straight into the buffer: every value's two numbers take at
    // most 2·(2 + maximumLength) bytes, a row indent at most 18.
    constexpr std::size_t valueRoom = 2 * (2 + touchstone::writer::maximumLength) + 18;
    // Leaves fewer than flushSize bytes in use, so the resize below only grows the buffer and
    // keeps the header.
    if (m_buffer.size() >= flushSize) {
        sink(std::string_view(m_buffer));
        m_buffer.clear();
    }
    const std::size_t used = m_buffer.size();
    // After a check fewer than flushSize bytes are used. Before the next one at most a frequency
    // and one pair with its line break and indent are added, which the extra room covers. No
    // resize may follow, as begin and out point into this storage.
    m_buffer.resize(flushSize + valueRoom + touchstone::writer::maximumLength + 1);
    char* const begin = m_buffer.data();
    char* out = begin + used;
    auto flushIfFull = [&] {
        if (static_cast<std::size_t>(out - begin) >= flushSize) {
            sink(std::string_view(begin, static_cast<std::size_t>(out - begin)));
            out = begin;
        }
    };
    auto putNumber = [&](double x) {
        if (space) {
            *out++ = ' ';
            // The blank stands where a minus sign would, keeping columns aligned. The negated test
            // gives NaN the blank too.
            if (!(x < 0))
                *out++ = ' ';
        } else {
            *out++ = '\t';
        }
        out = touchstone::writer::writeScientific(out, x);
    };

    for (int point = 0; point < points; ++point) {
        out = touchstone::writer::writeScientific(out, data.frequency(point));
        for (int i = 0; i < parameterCount; ++i) {
            const std::complex<double> pair = touchstone::parser::convertPair(
                values[static_cast<std::size_t>(i)][static_cast<std::size_t>(point)],
                touchstone::parser::PairFormat::RealImaginary, requested);
            putNumber(pair.real());
            putNumber(pair.imag());
            increment();
            if (n > 2 && (i + 1) % n == 0 && i + 1 < parameterCount) {
                *out++ = '\n';
                out = std::copy(rowIndent.begin(), rowIndent.end(), out);
            }
            flushIfFull();
        }
        *out++ = '\n';
        // Checked again after the line break so that the next frequency starts with the full
        // reserve.
        flushIfFull();
    }
    if (out != begin)
        sink(std::string_view(begin, static_cast<std::size_t>(out - begin)));
    // The string still has its full resized length here; without clearing, another write would
    // append its header after stale bytes.
    m_buffer.clear();
    finish();
}

} // namespace

std::expected<void, utils::FileSaveError> Touchstone::write(const QString& path, const INetworkData& data,
                                                            const touchstone::WriteOptions& options,
                                                            utils::IProgressReporter* reporter)
{
    // Written beside the target and renamed over it once complete, so a failed write never
    // leaves a half-written file in place of a good one.
    utils::SaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return std::unexpected(file.saveError().value_or(utils::FileSaveError::CannotCreate));
    TouchstoneWriter writer;
    writer.setProgressReporter(reporter);
    // After a failed write the file refuses the rest at once; the commit reports the failure.
    writer.write(data, options, [&file](std::string_view bytes) {
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    });
    return file.commit();
}

void Touchstone::write(QTextStream& stream, const INetworkData& data, const touchstone::WriteOptions& options,
                       utils::IProgressReporter* reporter)
{
    TouchstoneWriter writer;
    writer.setProgressReporter(reporter);
    writer.write(data, options, [&stream](std::string_view bytes) {
        // Pieces end only after a whole value or line, never inside the header, so a multi-byte
        // character in a label is not split between two conversions.
        stream << QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    });
}

} // namespace dud
