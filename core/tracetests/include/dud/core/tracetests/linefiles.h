// Limit-line (".lim") and ripple-line (".rlm") files: a section line, a count line and one
// "key[index]=value" line per field of each line of the table.
#pragma once

#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace dud::core {

class TraceLimitLine;
class TraceLimitLineCollection;
class TraceRippleLine;
class TraceRippleLineCollection;

enum class LineFileError
{
    CannotOpen = 1,
    NotALineFile,
    NoLines,
    CannotWrite,
    NoAbscissa,
    DiskFull,
};

// The text shown to the user for a failed save or load.
QString lineFileErrorText(LineFileError error);

// Logs a failed save or load of a table ("Limit", "Ripple") and gives the text the user sees;
// empty on success.
QString lineFileOutcome(const char* table, bool saving, const QString& path,
                        std::optional<LineFileError> error);

inline constexpr int MaxLimitLinesInFile = 100;
inline constexpr int MaxRippleLinesInFile = 12;

using LimitLineFactory = std::function<std::unique_ptr<TraceLimitLine>()>;
using RippleLineFactory = std::function<std::unique_ptr<TraceRippleLine>()>;

// Written through a temporary file that replaces the target only when complete.
std::expected<void, LineFileError> writeLimitLineFile(const QString& fileName,
                                                      const TraceLimitLineCollection& lines);
std::expected<void, LineFileError> writeRippleLineFile(const QString& fileName,
                                                       const TraceRippleLineCollection& lines);

// The lines read, in index order (at most 100 or 12), each made by the factory and changed only
// through its setters; an error when the file cannot be opened or fails the section or count check.
std::expected<std::vector<std::unique_ptr<TraceLimitLine>>, LineFileError>
readLimitLineFile(const QString& fileName, const LimitLineFactory& factory);
std::expected<std::vector<std::unique_ptr<TraceRippleLine>>, LineFileError>
readRippleLineFile(const QString& fileName, const RippleLineFactory& factory);

} // namespace dud::core
