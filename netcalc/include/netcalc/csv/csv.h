#pragma once
// Writes a CSV file from the columns the caller built.

#include <netcalc/csv/csvoptions.h>

#include <dud/utils/savefile.h>

#include <QString>

#include <expected>

namespace dud::utils {
class IProgressReporter;
} // namespace dud::utils

namespace dud::vna {

class CSV
{
public:
    // Fails when the file cannot be written (why: the disk is full, or another failure) or the
    // columns differ in length (CannotWrite); the file is replaced only once every byte of the new
    // one is on the disk. `reporter` may be null.
    static std::expected<void, utils::FileSaveError> write(const QString& path, const csv::WriteOptions& options, utils::IProgressReporter* reporter);
};

} // namespace dud::vna
