// The legacy segment-table file: an INI text with the section "Segment Sweep Data".
#pragma once

#include <dud/core/stimulus/segmentcontroller.h>

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

namespace dud::core {

class SegmentsLegacyIO
{
public:
    // Empty on any failure (a warning says why, and so does `reason` when given, as a sentence for the
    // user); the analyzer gives the defaults of optional keys.
    static std::optional<SegmentController::Snapshot>
    readFromFile(const std::filesystem::path& path, const devices::DeviceConstraints& constraints,
                 std::string* reason = nullptr);
    // True when the file was written; an existing file is replaced only by a complete one. On a
    // failure `reason`, when given, says why as a sentence for the user.
    static bool writeToFile(const std::filesystem::path& path, const SegmentController::Snapshot& snapshot,
                            std::string* reason = nullptr);

    // The same on streams; `name` is the file name the messages report.
    static std::optional<SegmentController::Snapshot> read(std::istream& stream, const std::string& name,
                                                           const devices::DeviceConstraints& constraints);
    static bool write(std::ostream& stream, const std::string& name,
                      const SegmentController::Snapshot& snapshot);
};

} // namespace dud::core
