#include <netcalc/csv/csv.h>

#include <netcalc/csv/csvgenerator.h>

#include <QTextStream>

namespace dud::vna {

std::expected<void, utils::FileSaveError> CSV::write(const QString& path, const csv::WriteOptions& options,
                                                     utils::IProgressReporter* reporter)
{
    // Written beside the target and renamed over it once complete, so a failed write never
    // leaves a half-written file in place of a good one.
    utils::SaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return std::unexpected(file.saveError().value_or(utils::FileSaveError::CannotCreate));
    QTextStream stream(&file);
    csv::CsvGenerator generator;
    generator.setProgressReporter(reporter);
    const bool complete = generator.write(stream, options);
    stream.flush();
    if (!complete || stream.status() != QTextStream::Ok) {
        // Columns of unequal length or a failed write: a failed save, not a file without its data.
        const utils::FileSaveError error = file.saveError().value_or(utils::FileSaveError::CannotWrite);
        file.cancelWriting();
        return std::unexpected(error);
    }
    return file.commit();
}

} // namespace dud::vna
