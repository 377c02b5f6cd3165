#include <netcalc/csv/csv.h>

#include <netcalc/csv/csvgenerator.h>

#include <QSaveFile>
#include <QTextStream>

namespace dud::vna {

bool CSV::write(const QString& path, const csv::WriteOptions& options, utils::IProgressReporter* reporter)
{
    // Written beside the target and renamed over it at the end, so a failed write never
    // leaves a half-written file in place of a good one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream stream(&file);
    csv::CsvGenerator generator;
    generator.setProgressReporter(reporter);
    if (!generator.write(stream, options)) {
        // Columns of unequal length: a failed save, not a file without its data.
        file.cancelWriting();
        return false;
    }
    stream.flush();
    return file.commit();
}

} // namespace dud::vna
