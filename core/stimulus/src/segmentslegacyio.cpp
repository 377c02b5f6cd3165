/*
 * Reads and writes a segment table as an INI section, turning it into a controller snapshot and
 * back. The file functions wrap the stream functions and add the file access and the message for
 * the user; the stream functions do the parsing and formatting and report failure only by their
 * result and the log. Reading takes the whole table or nothing, so a caller never gets part of the
 * rows.
 */
#include <dud/core/stimulus/segmentslegacyio.h>
#include <dud/utils/namedfile.h>
#include <dud/utils/savefile.h>

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <fmt/format.h>

#include <QCoreApplication>
#include <QDebug>
#include <QString>

#include <fstream>
#include <sstream>

namespace dud::core {

namespace pt = boost::property_tree;

namespace {

const char* const SectionName = "Segment Sweep Data";

QString pathText(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
}

// Seventeen significant digits are enough for a double to be read back as the same value: 0.1 is
// written as 0.10000000000000001. Fewer digits could shift a frequency on each export and import.
std::string formatDouble(double value)
{
    return fmt::format("{:.17g}", value);
}

std::string key(const char* pattern, std::size_t index)
{
    // The pattern arrives as a function argument, so it cannot be checked at compile time and has
    // to be passed as a runtime format. Index 2 turns "SegmentStop[{}]" into "SegmentStop[2]".
    return fmt::format(fmt::runtime(pattern), index);
}

} // namespace

std::optional<SegmentController::Snapshot>
SegmentsLegacyIO::readFromFile(const std::filesystem::path& path,
                               const devices::DeviceConstraints& constraints, std::string* reason)
{
    const auto content = utils::readNamedFile(pathText(path), utils::fileLimits::textTable);
    if (!content) {
        const QString text = utils::namedFileErrorText(content.error(), pathText(path));
        qWarning().noquote() << text;
        if (reason)
            *reason = text.toStdString();
        return std::nullopt;
    }
    std::istringstream file(content->toStdString());
    auto snapshot = read(file, path.string(), constraints);
    // The stream reader gives no reason of its own, so one general text stands for a missing
    // section, a bad count and an unreadable row alike. The details that are known go to the log.
    if (!snapshot && reason)
        *reason = QCoreApplication::translate("dud::core::SegmentsLegacyIO",
                                              "\"%1\" is not a segment table, or one whose rows cannot be read.")
                      .arg(QString::fromStdString(path.filename().string()))
                      .toStdString();
    return snapshot;
}

std::optional<SegmentController::Snapshot>
SegmentsLegacyIO::read(std::istream& stream, const std::string& name,
                       const devices::DeviceConstraints& constraints)
{
    // A UTF-8 byte order mark is skipped here, since the parser would take it as part of the first
    // line.
    char bom[3] = {};
    stream.read(bom, 3);
    if (!(stream.gcount() == 3 && static_cast<unsigned char>(bom[0]) == 0xEF &&
          static_cast<unsigned char>(bom[1]) == 0xBB && static_cast<unsigned char>(bom[2]) == 0xBF)) {
        // Without a mark the three bytes belong to the text and are read again. An input shorter
        // than three bytes sets the fail state, in which seekg does nothing, so the state is
        // cleared first. The stream must therefore be able to seek.
        stream.clear();
        stream.seekg(0);
    }

    pt::ptree tree;
    try {
        pt::read_ini(stream, tree);
    } catch (const pt::ini_parser_error& error) {
        qWarning().noquote() << "Failed to read INI file:" << QString::fromStdString(error.message())
                             << "at line" << error.line() << "in file"
                             << QString::fromStdString(error.filename().empty() ? name : error.filename());
        return std::nullopt;
    } catch (const std::exception& error) {
        qWarning().noquote() << "Failed to read INI file:" << error.what() << "in file"
                             << QString::fromStdString(name);
        return std::nullopt;
    }

    // A property tree path is split at dots by default. With '\0' as separator the name is looked
    // up as one key, whatever characters it holds.
    const auto section = tree.get_child_optional(pt::ptree::path_type(SectionName, '\0'));
    if (!section)
        return std::nullopt;
    // A count that is missing or not an integer gives no value and is refused like one below 1.
    // From here on the count is positive, so the casts to size_t keep its value.
    const auto count = section->get_optional<int>(pt::ptree::path_type("SegmentCount", '\0'));
    if (!count || *count < 1)
        return std::nullopt;
    // Every segment needs three keys of its own and at least one point: a count beyond either
    // cannot be read and must not drive the loop or the allocation.
    if (static_cast<std::size_t>(*count) > section->size() || *count > constraints.pointsRange().max) {
        qWarning() << "Segment table file: segment count" << *count
                   << "does not fit the file or the analyzer";
        return std::nullopt;
    }

    // The file's flags have the opposite sense to the snapshot's: 1 means that each row has its
    // own value. ListPower=1 gives powerSharingEnabled false; 0, a missing key or an unreadable
    // one gives true.
    auto shared = [&](const char* name) {
        const auto value = section->get_optional<int>(pt::ptree::path_type(name, '\0'));
        return !(value && *value == 1);
    };
    // Only the three flags and the rows are filled from the file. The shared values and the power
    // configuration stay as a new snapshot has them.
    SegmentController::Snapshot snapshot;
    snapshot.powerSharingEnabled = shared("ListPower");
    snapshot.ifbwSharingEnabled = shared("ListIFBW");
    snapshot.delaySharingEnabled = shared("ListDelay");

    // The pointer argument is never read; its type alone tells the lambda which T to parse.
    auto get = [&]<class T>(const std::string& k, T*) {
        return section->get_optional<T>(pt::ptree::path_type(k, '\0'));
    };
    snapshot.segments.reserve(static_cast<std::size_t>(*count));
    for (std::size_t i = 0; i < static_cast<std::size_t>(*count); ++i) {
        const auto points = get(key("SegmentPoints[{}]", i), static_cast<int*>(nullptr));
        const auto start = get(key("SegmentStart[{}]", i), static_cast<double*>(nullptr));
        const auto stop = get(key("SegmentStop[{}]", i), static_cast<double*>(nullptr));
        // Points, start and stop have no sensible default, so one of them missing refuses the
        // whole table. Power, IF bandwidth and delay below fall back to a default instead.
        if (!points || !start || !stop)
            return std::nullopt;
        SegmentData row;
        row.points = *points;
        row.start = *start;
        row.stop = *stop;
        row.power = get(key("SegmentPower[{}]", i), static_cast<double*>(nullptr))
                        .value_or(constraints.defaultPower());
        row.ifbw =
            get(key("SegmentIFBW[{}]", i), static_cast<double*>(nullptr)).value_or(constraints.defaultIfbw());
        row.delay = get(key("SegmentDelay[{}]", i), static_cast<double*>(nullptr)).value_or(0.0);
        snapshot.segments.push_back(row);
    }
    if (snapshot.segments.size() != static_cast<std::size_t>(*count))
        return std::nullopt;
    return snapshot;
}

bool SegmentsLegacyIO::write(std::ostream& stream, const std::string& name,
                             const SegmentController::Snapshot& snapshot)
{
    pt::ptree section;
    // Appending keeps the keys in the order of the calls and takes each name literally, without
    // splitting it as a path.
    auto put = [&section](const std::string& k, const std::string& value) {
        section.push_back({k, pt::ptree(value)});
    };
    // Inverted in the same way as on reading: sharing enabled is written as 0. Both sides must
    // change together.
    put("ListPower", snapshot.powerSharingEnabled ? "0" : "1");
    put("ListIFBW", snapshot.ifbwSharingEnabled ? "0" : "1");
    put("ListDelay", snapshot.delaySharingEnabled ? "0" : "1");
    put("SegmentCount", std::to_string(snapshot.segments.size()));
    for (std::size_t i = 0; i < snapshot.segments.size(); ++i) {
        const auto& row = snapshot.segments[i];
        put(key("SegmentPoints[{}]", i), std::to_string(row.points));
        put(key("SegmentStart[{}]", i), formatDouble(row.start));
        put(key("SegmentStop[{}]", i), formatDouble(row.stop));
        put(key("SegmentPower[{}]", i), formatDouble(row.power));
        put(key("SegmentIFBW[{}]", i), formatDouble(row.ifbw));
        put(key("SegmentDelay[{}]", i), formatDouble(row.delay));
    }
    pt::ptree tree;
    tree.push_back({SectionName, section});
    try {
        pt::write_ini(stream, tree);
    } catch (const pt::ini_parser_error& error) {
        qWarning().noquote() << "Failed to write INI file:" << QString::fromStdString(error.message())
                             << "at line" << error.line() << "in file"
                             << QString::fromStdString(error.filename().empty() ? name : error.filename());
        return false;
    }
    return true;
}

bool SegmentsLegacyIO::writeToFile(const std::filesystem::path& path,
                                   const SegmentController::Snapshot& snapshot, std::string* reason)
{
    // The text is built first and the file replaced only when it is complete, so that a failed
    // write never leaves a truncated table behind.
    std::ostringstream text;
    if (!write(text, path.string(), snapshot)) {
        if (reason)
            *reason = QCoreApplication::translate("dud::core::SegmentsLegacyIO",
                                                  "The table could not be put into the file's form.")
                          .toStdString();
        return false;
    }
    const std::string bytes = text.str();
    // The view does not own its data, so the string has to be a named variable that lives until
    // the save returns.
    if (const auto saved = utils::saveFile(pathText(path), QByteArrayView(bytes.data(), qsizetype(bytes.size())));
        !saved) {
        const QString why = utils::fileSaveErrorText(saved.error(), pathText(path));
        qWarning().noquote() << why;
        if (reason)
            *reason = why.toStdString();
        return false;
    }
    return true;
}

} // namespace dud::core
