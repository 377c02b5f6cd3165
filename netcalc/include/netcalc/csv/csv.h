#pragma once
// Writes a CSV file from the columns the caller built.

#include <netcalc/csv/csvoptions.h>

#include <QString>

namespace dud::utils {
class IProgressReporter;
} // namespace dud::utils

namespace dud::vna {

class CSV
{
public:
    // False when the file cannot be written or the columns differ in length; the file is
    // replaced only once it has been written completely. `reporter` may be null.
    static bool write(const QString& path, const csv::WriteOptions& options, utils::IProgressReporter* reporter);
};

} // namespace dud::vna
